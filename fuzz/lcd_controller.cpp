// The LCD controller model fed any stream of bus writes: records of three
// bytes, (flags, word low, word high), flag bit 0 the CD line (0: index,
// 1: data), bit 1 a reset before the write. The address counter stays on the
// panel and the counters add up.
#include <cstdint>
#include <cstdlib>

#include "models/lcd/lcd_controller.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    model::LcdController lcd;
    std::uint64_t writes = 0;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::uint16_t word = static_cast<std::uint16_t>(data[i + 1] | data[i + 2] << 8);
        if ((data[i] & 2u) != 0) lcd.reset((data[i] & 4u) != 0);
        if ((data[i] & 1u) != 0) lcd.writeData(word);
        else lcd.writeIndex(word);
        ++writes;
        if (lcd.addressX() < 0 || lcd.addressX() >= model::LcdController::width || lcd.addressY() < 0 ||
            lcd.addressY() >= model::LcdController::height)
            std::abort();
    }
    if (lcd.indexWrites() + lcd.dataWrites() != writes || lcd.pixelWrites() > lcd.dataWrites() ||
        lcd.anomalies().size() > lcd.anomalyCount())
        std::abort();
    (void)lcd.report();
    return 0;
}
