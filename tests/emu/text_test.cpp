// Text through the chip's own glyph drawing (in assembly) against the
// desktop build's portable drawing: the same calls, the same panel, with
// glyphs cut by every edge of the screen.
#include <gtest/gtest.h>

#include <sstream>

#include "board_bus.hpp"
#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"
#include "boards/host/host_board.hpp"
#include "platform/interrupts.hpp"
#include "models/lcd/lcd_controller.hpp"
#include "boards/common/memory_budget.hpp"
#include "screen/direct.hpp"
#include "tests/emu/fault_firmware/text_cases.hpp"

namespace emu {
namespace {

// Runs the firmware image for one pass on the emulated chip, then makes the desktop build draw the
// same cases into a second LCD model, and compares the two panels pixel by pixel. The chip's own
// panel must also end with its address at the origin and no anomalies or bus violations.
TEST(ChipGlyphs, DrawTextAtTheScreensEdgesAsTheDesktopBuildDoes) {
    if (std::string(EMU_TEXT_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no test firmware: arm-none-eabi-gcc was not found";
    const LoadResult loaded = loadFirmware(EMU_TEXT_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EmuConsole chip(*loaded.image, {});
    ASSERT_TRUE(chip.runPass({})) << chip.stopMessage();

    model::LcdController desktop;
    host::thisBoard().setHeapSize(budget::heapBytes);
    // Attached before startup, so the model also receives whatever startup sends to the panel.
    host::thisBoard().bus().attach(desktop);
    platform::startup();
    {
        // The inner scope destroys the screen while the panel is still attached.
        Direct screen(TIC80::font());
        screen.clear(0);
        drawTextCases(screen);
    }
    // The board outlives this test but the panel is a local, so it must come off the bus before it
    // is destroyed.
    host::thisBoard().bus().detach(desktop);

    int lit = 0, differing = 0;
    std::ostringstream first;
    for (int y = 0; y < model::LcdController::height; ++y) {
        for (int x = 0; x < model::LcdController::width; ++x) {
            // Counted before the comparison, so matching pixels count too.
            lit += desktop.pixel(x, y) != 0 ? 1 : 0;
            if (chip.lcd().pixel(x, y) == desktop.pixel(x, y)) continue;
            if (differing++ == 0)
                first << "first at (" << x << ", " << y << "): 0x" << std::hex << chip.lcd().pixel(x, y) << " instead of 0x"
                      << desktop.pixel(x, y);
        }
    }
    EXPECT_EQ(differing, 0) << first.str();
    // Two blank panels would also compare equal; this rules that out.
    EXPECT_GT(lit, 1000) << "the cases draw text";
    EXPECT_EQ(chip.lcd().addressX(), 0);
    EXPECT_EQ(chip.lcd().addressY(), 0);
    EXPECT_EQ(chip.lcd().anomalyCount(), 0u) << chip.lcd().report();
    EXPECT_EQ(chip.machine().lcdBus().violations().total(), 0u) << chip.machine().lcdBus().report();
}

}  // namespace
}  // namespace emu
