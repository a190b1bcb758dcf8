#include "screen/direct.hpp"

#include <array>

#include "lcd/bus.hpp"
#include "ram_code.hpp"

std::int32_t Direct::width() const { return lcd::width; }
std::int32_t Direct::height() const { return lcd::height; }

void Direct::clear(std::int32_t colour) {
    // The address is (0, 0) between operations, and 38,720 pixels bring it
    // back there.
    lcd::writeIndex(lcd::reg::gram);
    const auto word = static_cast<std::uint32_t>(colour) & 0xFFFFu;
    lcd::writeDataRepeated(word, lcd::pixels);
}

void Direct::fillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t colour) {
    const std::int32_t x0 = x < 0 ? 0 : x;
    const std::int32_t y0 = y < 0 ? 0 : y;
    const std::int64_t x1 = std::int64_t{x} + w > lcd::width ? lcd::width : std::int64_t{x} + w;
    const std::int64_t y1 = std::int64_t{y} + h > lcd::height ? lcd::height : std::int64_t{y} + h;
    const auto word = static_cast<std::uint32_t>(colour) & 0xFFFFu;
    for (std::int32_t row = y0; row < y1; ++row) {
        lcd::setAddress(static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(row));
        lcd::writeIndex(lcd::reg::gram);
        lcd::writeDataRepeated(word, static_cast<std::int32_t>(x1 - x0));
    }
    endDrawing();
}

namespace {

// The runs of set bits of each byte value, up to four, left to right: each
// is its first bit (bits 0-3) and its length (bits 4-7); 0 ends the list.
struct ByteRuns {
    std::uint8_t run[4];
};

constexpr std::array<ByteRuns, 256> makeByteRuns() {
    std::array<ByteRuns, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        unsigned n = 0;
        for (unsigned bit = 0; bit < 8;) {
            if ((value >> bit & 1u) == 0) {
                ++bit;
                continue;
            }
            unsigned length = 0;
            while (bit + length < 8 && (value >> (bit + length) & 1u) != 0) ++length;
            table[value].run[n++] = static_cast<std::uint8_t>(bit | length << 4);
            bit += length;
        }
    }
    return table;
}

constexpr std::array<ByteRuns, 256> byteRuns = makeByteRuns();

}  // namespace

void Direct::drawRowBits(std::int32_t x, std::int32_t y, std::uint32_t bits, std::int32_t colour) {
    const auto word = static_cast<std::uint32_t>(colour) & 0xFFFFu;
    // The row address once, then one column address per run of adjacent
    // pixels (found a byte of bits at a time); the address moves right by
    // itself along a run. A run that reaches the last column is the last
    // one on the screen, so the row address still holds for every run after
    // the first.
    bool rowSet = false;
    for (std::int32_t base = x; bits != 0; bits >>= 8, base = wrap::add(base, 8)) {
        const ByteRuns& runs = byteRuns[bits & 0xFFu];
        for (int i = 0; i < 4 && runs.run[i] != 0; ++i) {
            std::int32_t start = wrap::add(base, runs.run[i] & 15);
            std::int32_t end = wrap::add(start, runs.run[i] >> 4);  // exclusive
            if (start < 0) start = 0;
            if (end > lcd::width) end = lcd::width;
            if (start >= end) continue;
            if (!rowSet) {
                lcd::writeRegister(lcd::reg::addressRow, static_cast<std::uint32_t>(y));
                rowSet = true;
            }
            lcd::writeRegister(lcd::reg::addressColumn, static_cast<std::uint32_t>(start));
            lcd::writeIndex(lcd::reg::gram);
            lcd::writeDataRepeated(word, end - start);
        }
    }
}

BOARD_RAM_CODE void Direct::drawGlyph(std::int32_t x, std::int32_t y, const std::uint8_t* rows, std::int32_t rowCount,
                       std::int32_t colour) {
    if constexpr (board::has::busGlyph) {
        // The board's own: the same pixels, each row's address set first.
        board::busGlyph(x, y, rows, rowCount, static_cast<std::uint32_t>(colour) & 0xFFFFu);
    } else {
        ScreenMode::drawGlyph(x, y, rows, rowCount, colour);
    }
}

void Direct::endDrawing() { lcd::setAddress(0, 0); }
