// The demo's frames in exact device cycles: the golden figure of the firmware
// under the emulator's cycle model. A change to the firmware or to the model
// that moves it must update these numbers on purpose.
#include <gtest/gtest.h>

#include <array>

#include "tests/cross_build.hpp"
#include "boards/common/device_frame.hpp"
#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"

namespace emu {
namespace {

struct Golden {
    FlashModel model;
    // Passes 2 to 6 (the first holds the start-up, where the cores take
    // SysTick at different instruction boundaries).
    std::array<std::uint64_t, 5> cycles;
};
const Golden golden[] = {
    {FlashModel::prefetch, {587'912, 587'945, 587'942, 587'944, 587'944}},
    {FlashModel::uncached, {667'439, 667'490, 667'491, 667'491, 667'433}},
};

// The device's frame, which the window and the page pace to, is the steady
// pass of the chip's flash model (prefetch): the last golden passes.
TEST(FrameCycles, TheDevicesFramePeriodIsTheGoldenCount) {
    const Golden& chip = golden[0];
    ASSERT_EQ(chip.model, FlashModel::prefetch);
    EXPECT_EQ(device::frameCycles, chip.cycles[4]);
    EXPECT_EQ(device::frameCycles, chip.cycles[3]);
    EXPECT_EQ(device::coreHz, 48'000'000u);
    EXPECT_EQ(device::framePeriodNs, chip.cycles[4] * 1'000'000'000 / 48'000'000);
}

TEST(FrameCycles, TheDemosFramesTakeTheirGoldenCycleCounts) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image) << loaded.error;
    for (const CoreKind core : {CoreKind::own, CoreKind::unicorn}) {
        if (!coreAvailable(core)) continue;
        for (const Golden& c : golden) {
            SCOPED_TRACE(std::string(nameOf(core)) + " core, flash model " + std::string(nameOf(c.model)));
            EmuConsole::Options options;
            options.machine.core = core;
            options.machine.flashModel = c.model;
            EmuConsole console(*loaded.image, options);
            ASSERT_TRUE(console.runPass({})) << console.stopMessage();
            EXPECT_EQ(console.machine().coreHz(), device::coreHz) << "the golden counts are cycles at this clock";
            for (std::size_t i = 0; i < c.cycles.size(); ++i) {
                const std::uint64_t before = console.machine().cycles();
                ASSERT_TRUE(console.runPass({})) << console.stopMessage();
                EXPECT_EQ(console.machine().cycles() - before, c.cycles[i]) << "pass " << i + 2;
            }
        }
    }
}

}  // namespace
}  // namespace emu
