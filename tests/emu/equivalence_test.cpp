// The firmware on the emulator shows, frame by frame, what the desktop build
// shows: the same demo and library, two boards.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/cross_build.hpp"
#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"
#include "boards/host/host_console.hpp"
#include "sim/press_script.hpp"

int consoleMain();

namespace emu {
namespace {

constexpr int width = model::LcdController::width;
constexpr int height = model::LcdController::height;
// The status line's time text starts at this column of the bottom six rows;
// it shows each board's own clock, so it may differ.
constexpr int timeTextColumn = 188;
constexpr int statusRow = height - 6;

// Pixels that differ outside the time text, with the first one described.
std::string compare(const model::LcdController& emulated, const model::LcdController& desktop) {
    int differing = 0;
    std::ostringstream first;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < (y < statusRow ? width : timeTextColumn); ++x) {
            if (emulated.pixel(x, y) == desktop.pixel(x, y)) continue;
            if (differing++ == 0)
                first << " first at (" << x << ", " << y << "): 0x" << std::hex << emulated.pixel(x, y) << " instead of 0x"
                      << desktop.pixel(x, y);
        }
    }
    if (differing == 0) return {};
    return std::to_string(differing) + " pixels differ;" + first.str();
}

TEST(FirmwareOnTheEmulator, ShowsEveryFrameAsTheDesktopBuildDoes) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    const LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EXPECT_TRUE(loaded.warnings.empty());

    // A restarts the animation, B clears the screen, Reset opens the pause
    // menu and A chooses "Continue", Flash restarts the console; then in the
    // menu B moves to "Change Game" and A chooses it, which restarts too.
    std::string error;
    const auto script = sim::PressScript::parse("A@5,B@9,Reset@14,A@18,Flash@26,Reset@30,B@33,A@36", error);
    ASSERT_TRUE(script.has_value()) << error;

    // On each core of this build.
    std::vector<CoreKind> cores = {CoreKind::own};
    if (coreAvailable(CoreKind::unicorn)) cores.push_back(CoreKind::unicorn);
    for (CoreKind core : cores) {
        SCOPED_TRACE(std::string(nameOf(core)) + " core");
        EmuConsole::Options options;
        options.machine.core = core;
        std::string log;
        options.machine.logOut = [&log](const std::string& line) { log += line + "\n"; };
        EmuConsole emulated(*loaded.image, options);
        host::HostConsole desktop(&consoleMain, {});

        for (std::uint64_t pass = 1; pass <= EMU_EQUIVALENCE_FRAMES; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            const sim::Buttons buttons = script->at(pass);
            ASSERT_TRUE(desktop.runPass(buttons));
            ASSERT_TRUE(emulated.runPass(buttons)) << emulated.stopMessage();
            const std::string difference = compare(emulated.lcd(), desktop.lcd());
            ASSERT_EQ(difference, "");
        }
        EXPECT_EQ(emulated.passes(), desktop.passes());
        EXPECT_EQ(emulated.serial(), "") << "the firmware reported a fault";
        EXPECT_EQ(emulated.machine().systemResets(), 2u) << "Flash and \"Change Game\" restart the chip";
        EXPECT_TRUE(emulated.machine().hardFaults().empty());
        EXPECT_EQ(emulated.machine().lcdBus().violations().total(), 0u) << emulated.machine().lcdBus().report();
        EXPECT_EQ(emulated.lcd().anomalyCount(), 0u) << emulated.lcd().report();
        EXPECT_EQ(log, "");
    }
}

}  // namespace
}  // namespace emu

