// The emulator's loader fed any file as a firmware image (ELF or raw); an
// image it accepts runs for 2 ms of device time.
#include <cstdlib>
#include <string>
#include <vector>

#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const emu::LoadResult loaded = emu::loadFirmware(bytes, "image", {false});
    if (!loaded.image) {
        if (loaded.error.rfind("image: ", 0) != 0) std::abort();
        return 0;
    }
    emu::EmuConsole::Options options;
    options.machine.serialOut = [](char) {};
    options.machine.logOut = [](const std::string&) {};
    options.machine.traceOut = nullptr;
    emu::EmuConsole console(*loaded.image, options);
    if (!console.machine().setupError().empty()) return 0;
    console.runUntilMs(2, {});
    return 0;
}
