// Pieces of the window front-end that need no display: pacing and the
// buttons held by keys and gamepads.
#include <gtest/gtest.h>

#include "sim/crossfade_cli.hpp"
#include "boards/common/device_frame.hpp"
#include "sim/window/held_input.hpp"
#include "sim/window/pacing.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = sim::Pacing::Clock;

TEST(FixedRatePacing, PassesFollowTheRateWithoutCatchingUpAfterALatePass) {
    sim::FixedRatePacing pacing(20);  // 50 ms
    const Clock::time_point t0{};
    EXPECT_LE(pacing.untilNextPass(t0), 0ms) << "the first pass is due at once";
    pacing.passStarting(t0);
    EXPECT_EQ(pacing.untilNextPass(t0 + 10ms), 40ms);
    // Started 5 ms late: the next is still due on the old schedule.
    pacing.passStarting(t0 + 55ms);
    EXPECT_EQ(pacing.untilNextPass(t0 + 60ms), 40ms);
    // Started 200 ms late: a period from now, not a burst of passes.
    pacing.passStarting(t0 + 300ms);
    EXPECT_EQ(pacing.untilNextPass(t0 + 300ms), 50ms);
    // After a pause, the next pass is due at once.
    pacing.resume(t0 + 900ms);
    EXPECT_LE(pacing.untilNextPass(t0 + 900ms), 0ms);
}

// The speed keys: a multiple of the pace the pacing was made with, from the
// pass after the change on, due at once.
TEST(FixedRatePacing, ARateChangeScalesThePeriodItWasMadeWith) {
    const struct {
        std::vector<double> multiples;  // set one after the other
        Clock::duration period;
        const char* text;
    } cases[] = {
        {{2}, 25ms, "40 passes a second"},
        {{0.5}, 100ms, "10 passes a second"},
        {{4, 0.25}, 200ms, "5 passes a second"},  // not 4 x 0.25 of the made pace: each is of the made pace
        {{8, 1}, 50ms, "20 passes a second"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        sim::FixedRatePacing pacing(20);  // 50 ms
        const Clock::time_point t0{};
        pacing.passStarting(t0);
        for (double m : k.multiples) pacing.setRate(m, t0 + 10ms);
        EXPECT_EQ(pacing.period(), k.period);
        EXPECT_EQ(pacing.rateText(), k.text);
        EXPECT_LE(pacing.untilNextPass(t0 + 10ms), 0ms) << "the pass after a change is due at once";
        pacing.passStarting(t0 + 10ms);
        EXPECT_EQ(pacing.untilNextPass(t0 + 10ms), k.period);
    }
}

// crossfade's window paces to the device's frame unless --fps says otherwise.
TEST(FixedRatePacing, TheWindowPacesToTheDevicesFrameByDefault) {
    struct Case {
        std::vector<const char*> argv;
        bool paced;
        Clock::duration period;
    };
    const Case cases[] = {
        {{"crossfade"}, true, std::chrono::nanoseconds(device::framePeriodNs)},
        {{"crossfade", "--fps", "50"}, true, 20ms},
        {{"crossfade", "--fps", "0"}, false, {}},
    };
    EXPECT_EQ(device::framePeriodNs, 12'248'833u) << "587944 cycles at 48 MHz";
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.argv.size()) + " arguments");
        sim::CrossfadeArguments a;
        ASSERT_EQ(sim::parseCrossfadeArguments(static_cast<int>(k.argv.size()), k.argv.data(), a), -1);
        const std::unique_ptr<sim::FixedRatePacing> pacing = sim::windowPacing(a.fps);
        ASSERT_EQ(pacing != nullptr, k.paced);
        if (!pacing) continue;
        EXPECT_EQ(pacing->period(), k.period);
        const Clock::time_point t0{};
        pacing->passStarting(t0);
        EXPECT_EQ(pacing->untilNextPass(t0), k.period) << "the next pass waits a whole period";
    }
}

TEST(HeldInput, AButtonIsHeldWhileAnyOfItsKeysOrPadButtonsIsDown) {
    sim::HeldInput in;
    EXPECT_EQ(in.buttons(), sim::Buttons{});
    in.key(SDL_SCANCODE_Z, true);
    in.key(SDL_SCANCODE_F5, true);
    in.padButton(7, SDL_CONTROLLER_BUTTON_A, true);
    in.padButton(7, SDL_CONTROLLER_BUTTON_START, true);
    in.padButton(9, SDL_CONTROLLER_BUTTON_B, true);
    in.key(SDL_SCANCODE_UP, true);  // reserved: holds nothing
    EXPECT_EQ(in.buttons(), (sim::Buttons{true, true, true, true}));
    in.key(SDL_SCANCODE_Z, false);
    EXPECT_TRUE(in.buttons().a) << "pad 7 still holds A";
    in.padRemoved(7);
    EXPECT_EQ(in.buttons(), (sim::Buttons{false, true, false, true}));
    in.padButton(9, SDL_CONTROLLER_BUTTON_B, false);
    in.key(SDL_SCANCODE_F5, false);
    EXPECT_EQ(in.buttons(), sim::Buttons{});
}

TEST(HeldInput, APressLetGoBeforeThePassReachesThatPassOnly) {
    sim::HeldInput in;
    in.key(SDL_SCANCODE_ESCAPE, true);
    in.key(SDL_SCANCODE_ESCAPE, false);
    in.padButton(3, SDL_CONTROLLER_BUTTON_A, true);
    in.padButton(3, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(in.buttons(), sim::Buttons{}) << "nothing is held";
    EXPECT_EQ(in.takeForPass(), (sim::Buttons{true, false, true, false}));
    EXPECT_EQ(in.takeForPass(), sim::Buttons{}) << "a tap is seen by one pass";
    // Held across passes: every pass sees it, and the one after the release
    // sees it no more.
    in.key(SDL_SCANCODE_X, true);
    EXPECT_EQ(in.takeForPass(), (sim::Buttons{false, true, false, false}));
    EXPECT_EQ(in.takeForPass(), (sim::Buttons{false, true, false, false}));
    in.key(SDL_SCANCODE_X, false);
    EXPECT_EQ(in.takeForPass(), sim::Buttons{});
}

}  // namespace
