// The emulated console as the front-ends drive it: device time, pacing to
// real time, running for a time.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/cross_build.hpp"
#include "emu/app/device_schedule.hpp"
#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"

namespace emu {
namespace {

std::optional<FirmwareImage> firmware() {
    if (std::string(EMU_FIRMWARE_ELF).empty()) return std::nullopt;
    LoadResult r = loadFirmware(EMU_FIRMWARE_ELF, {true});
    EXPECT_TRUE(r.image.has_value()) << r.error;
    return std::move(r.image);
}

TEST(EmuConsole, DeviceTimeFollowsTheCyclesAtTheConfiguredClock) {
    const auto image = firmware();
    if (!image) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    EmuConsole console(*image, {});
    ASSERT_TRUE(console.runPass({})) << console.stopMessage();
    const std::uint64_t c0 = console.machine().cycles(), t0 = console.machine().timeNs();
    ASSERT_TRUE(console.runPass({}));
    EXPECT_EQ(console.machine().coreHz(), 48'000'000u);
    const double cycles = static_cast<double>(console.machine().cycles() - c0);
    EXPECT_NEAR(static_cast<double>(console.machine().timeNs() - t0), cycles * 1e9 / 48e6, 1.0);
    EXPECT_EQ(console.timeMs(), console.machine().timeNs() / 1'000'000);
    EXPECT_EQ(console.passes(), 2u);
}

TEST(EmuConsole, RunsForAGivenDeviceTime) {
    const auto image = firmware();
    if (!image) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    EmuConsole console(*image, {});
    ASSERT_TRUE(console.runUntilMs(500, {})) << console.stopMessage();
    EXPECT_GE(console.machine().timeNs(), 500'000'000u);
    EXPECT_LT(console.machine().timeNs(), 501'000'000u);
    // About 13 ms a frame after a start-up of about 120 ms.
    EXPECT_GE(console.passes(), 24u);
    EXPECT_LE(console.passes(), 34u);
}

TEST(EmuConsole, PacedItTakesAtLeastTheDeviceTimeOverTheSpeed) {
    const auto image = firmware();
    if (!image) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    EmuConsole::Options options;
    options.speed = 1;  // the emulator runs faster than the device unpaced
    EmuConsole console(*image, options);
    ASSERT_TRUE(console.runPass({}));
    const std::uint64_t t0 = console.machine().timeNs();
    const auto w0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(console.runPass({}));
    const double wallNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - w0).count();
    const double deviceNs = static_cast<double>(console.machine().timeNs() - t0);
    // A host that fell behind in the first pass catches up by at most the
    // schedule's lag before it waits again.
    const double lagNs = std::chrono::duration<double, std::nano>(DeviceSchedule::maxLag).count();
    EXPECT_GE(wallNs, deviceNs / options.speed - lagNs);
}

}  // namespace
}  // namespace emu
