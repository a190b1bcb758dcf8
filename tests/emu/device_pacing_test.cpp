// Pacing by device time: the schedule, and the window's pacing on it.
#include <gtest/gtest.h>

#include "tests/cross_build.hpp"
#include "emu/app/device_pacing.hpp"
#include "emu/app/device_schedule.hpp"
#include "emu/image/firmware_image.hpp"

namespace emu {
namespace {

using namespace std::chrono_literals;

TEST(DeviceSchedule, DeviceTimeIsDueAtItsScaledWallTimeUnlessFarBehind) {
    const auto t0 = DeviceSchedule::Clock::time_point{} + 1000s;
    struct Step {
        std::uint64_t deviceNs;
        DeviceSchedule::Clock::duration now;  // after t0
        DeviceSchedule::Clock::duration due;  // after t0
    };
    struct Case {
        const char* what;
        double speed;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"at device speed", 1.0, {{5'000'000, 0ms, 0ms}, {35'000'000, 10ms, 30ms}, {65'000'000, 60ms, 60ms}}},
        {"twice as fast", 2.0, {{0, 0ms, 0ms}, {30'000'000, 1ms, 15ms}, {90'000'000, 2ms, 45ms}}},
        // 100 ms behind is still kept; more starts again from now.
        {"behind", 1.0, {{0, 0ms, 0ms}, {10'000'000, 110ms, 10ms}, {20'000'000, 121ms, 121ms}, {50'000'000, 130ms, 151ms}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceSchedule schedule(c.speed);
        EXPECT_FALSE(schedule.started());
        for (const Step& s : c.steps) {
            EXPECT_EQ(schedule.due(s.deviceNs, t0 + s.now) - t0, s.due) << "device ns " << s.deviceNs;
            EXPECT_TRUE(schedule.started());
        }
    }
    DeviceSchedule schedule(1.0);
    schedule.anchor(7'000'000, t0);
    EXPECT_EQ(schedule.due(9'000'000, t0) - t0, 2ms) << "an anchor is where the schedule counts from";
}

TEST(DevicePacing, ThePassIsDueWhenWallTimeCatchesUpWithDeviceTime) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    const LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EmuConsole console(*loaded.image, {});
    DevicePacing pacing(console, 2.0);  // twice as fast as the device
    const auto t0 = sim::Pacing::Clock::now();

    EXPECT_EQ(pacing.untilNextPass(t0), 0ns) << "the first pass is due at once";
    pacing.passStarting(t0);
    const std::uint64_t before = console.machine().timeNs();
    ASSERT_TRUE(console.runPass({}));
    const auto device = std::chrono::nanoseconds(console.machine().timeNs() - before);
    const auto wait = pacing.untilNextPass(t0);
    using Ms = std::chrono::duration<double, std::milli>;
    EXPECT_NEAR(Ms(wait).count(), Ms(device).count() / 2, 0.01);
    EXPECT_GT(wait, 50ms) << "the start-up pass takes about 140 ms of device time";

    // Far behind (the host was busy): no catching up, the schedule starts again.
    const auto late = t0 + 5s;
    EXPECT_EQ(pacing.untilNextPass(late), 0ns);
    ASSERT_TRUE(console.runPass({}));
    EXPECT_GT(pacing.untilNextPass(late), 5ms) << "a frame takes about 13 ms of device time";
    // After a pause, likewise.
    const auto resumed = t0 + 60s;
    pacing.resume(resumed);
    EXPECT_EQ(pacing.untilNextPass(resumed), 0ns);
}

// The speed keys: the next pass waits for the device time of the last one
// scaled by the new speed, a multiple of the speed the pacing was made with.
TEST(DevicePacing, ARateChangeScalesTheWaitForTheDeviceTimeRun) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    const LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image.has_value()) << loaded.error;
    EmuConsole console(*loaded.image, {});
    DevicePacing pacing(console, 0.5);
    const auto t0 = sim::Pacing::Clock::now();
    pacing.passStarting(t0);
    ASSERT_TRUE(console.runPass({}));
    EXPECT_EQ(pacing.rateText(), "0.5x device speed");
    using Ms = std::chrono::duration<double, std::milli>;
    const struct {
        double multiple;
        double speed;  // of the device's
        const char* text;
    } cases[] = {{2, 1, "1x device speed"}, {8, 4, "4x device speed"}, {0.25, 0.125, "0.125x device speed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto at = t0 + 1s;
        pacing.setRate(c.multiple, at);
        EXPECT_EQ(pacing.rateText(), c.text);
        EXPECT_EQ(pacing.untilNextPass(at), 0ns) << "the pass after a change is due at once";
        pacing.passStarting(at);
        const std::uint64_t before = console.machine().timeNs();
        ASSERT_TRUE(console.runPass({}));
        const auto device = std::chrono::nanoseconds(console.machine().timeNs() - before);
        EXPECT_NEAR(Ms(pacing.untilNextPass(at)).count(), Ms(device).count() / c.speed, 0.01);
    }
}

}  // namespace
}  // namespace emu
