// Window pacing by device time.
#include <gtest/gtest.h>

#include "device_pacing.hpp"
#include "firmware_image.hpp"

namespace emu {
namespace {

using namespace std::chrono_literals;

TEST(DevicePacing, ThePassIsDueWhenWallTimeCatchesUpWithDeviceTime) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware image: arm-none-eabi-gcc was not found";
    const LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EmuConsole console(*loaded.image, {});
    DevicePacing pacing(console, 2.0);  // twice as fast as the device
    const auto t0 = sim::Pacing::Clock::now();

    EXPECT_EQ(pacing.untilNextPass(console, t0), 0ns) << "the first pass is due at once";
    pacing.passStarting(console, t0);
    const std::uint64_t before = console.machine().timeNs();
    ASSERT_TRUE(console.runPass({}));
    const auto device = std::chrono::nanoseconds(console.machine().timeNs() - before);
    const auto wait = pacing.untilNextPass(console, t0);
    using Ms = std::chrono::duration<double, std::milli>;
    EXPECT_NEAR(Ms(wait).count(), Ms(device).count() / 2, 0.01);
    EXPECT_GT(wait, 50ms) << "the start-up pass takes about 140 ms of device time";

    // Far behind (the host was busy): no catching up, the schedule starts again.
    const auto late = t0 + 5s;
    EXPECT_EQ(pacing.untilNextPass(console, late), 0ns);
    ASSERT_TRUE(console.runPass({}));
    EXPECT_GT(pacing.untilNextPass(console, late), 5ms) << "a frame takes about 13 ms of device time";
    // After a pause, likewise.
    const auto resumed = t0 + 60s;
    pacing.resume(console, resumed);
    EXPECT_EQ(pacing.untilNextPass(console, resumed), 0ns);
}

}  // namespace
}  // namespace emu
