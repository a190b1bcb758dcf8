// Runtime faults of a program built for the chip reach the emulated serial port.
#include <gtest/gtest.h>

#include "cross_build.hpp"
#include "emu_console.hpp"
#include "firmware_image.hpp"

namespace emu {
namespace {

TEST(RuntimeFaults, AreReportedOnTheSerialPort) {
    if (std::string(EMU_FAULT_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no test firmware: arm-none-eabi-gcc was not found");
    const LoadResult loaded = loadFirmware(EMU_FAULT_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EmuConsole::Options options;
    options.passLimitMs = 300;
    std::string log;
    options.machine.logOut = [&log](const std::string& line) { log += line + "\n"; };
    EmuConsole console(*loaded.image, options);

    ASSERT_TRUE(console.runPass({})) << console.stopMessage();
    EXPECT_EQ(console.serial(), "Array access out of bounds\n");
    ASSERT_TRUE(console.runPass({})) << "the program goes on after an index fault";

    sim::Buttons b;
    b.b = true;
    EXPECT_FALSE(console.runPass(b)) << "a null reference halts";
    EXPECT_EQ(console.serial(), "Array access out of bounds\nNull pointer exception\n");
    EXPECT_TRUE(console.machine().hardFaults().empty());
    EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace emu
