// The frame cycle: the status line's texts, positions and colour, the frame
// time, and buttons A and B.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/cross_fade.hpp"
#include "demo_bench.hpp"
#include "lcd/bus.hpp"
#include "panel_compare.hpp"

namespace {

class FrameCycleTest : public testing::Test {
protected:
    // What the panel must show: the picture of `shownFrame`, then the two
    // texts at (0, 170) and (188, 170) in `colour`, drawn by the library on a
    // controller of their own.
    Panel expected(std::int32_t shownFrame, std::int32_t colour, const char* timeText) {
        auto lcd = std::make_unique<model::LcdController>();
        host::Bus& bus = host::thisBoard().bus();
        model::LcdController* held = bus.lcd();
        if (held != nullptr) bus.detach(*held);
        bus.attach(*lcd);
        lcd::startup();
        crossfade::draw(shownFrame, IntArray::make(256), IntArray::make(220), 110, 88);
        Direct& screen = Main::screen;
        const std::int32_t keep = screen.textColor;
        screen.textColor = colour;
        screen.setTextPosition(Fixed(0), Fixed(170));
        screen.println(String("Scene 0: Cross Fade"));
        screen.setTextPosition(Fixed(188), Fixed(170));
        screen.println(String(timeText));
        screen.textColor = keep;
        bus.detach(*lcd);
        if (held != nullptr) bus.attach(*held);
        return lcd->panel();
    }
    // The picture alone, rows 0..169 of a frame.
    Panel picture(std::int32_t shownFrame) { return expected(shownFrame, 0, ""); }

    // Counts clears in a trace: index 0x22 and a whole screen of black words
    // (no other operation sends that many words after one index).
    static int clears(const std::vector<host::BusWrite>& trace) {
        int n = 0;
        for (std::size_t i = 0; i < trace.size(); ++i) {
            if (trace[i] != host::BusWrite{false, lcd::reg::gram}) continue;
            std::size_t j = i + 1;
            while (j < trace.size() && trace[j] == host::BusWrite{true, 0}) ++j;
            if (j - i - 1 >= static_cast<std::size_t>(lcd::pixels)) ++n;
        }
        return n;
    }

    DemoBench bench_;
};

TEST_F(FrameCycleTest, StatusLineNamesTheSceneAndTimesTheFrame) {
    // The clock read before the first frame: with lastTime still 0 the first
    // frame shows the raw reading (its low 32 bits), cut at the screen's edge
    // by the library's wrap; later frames show the 40 ms of a pass.
    host::thisBoard().advanceClock(1234);
    const char* times[] = {"1234 ms ", "40 ms ", "40 ms ", "40 ms "};
    for (std::int32_t k = 1; k <= 4; ++k) {
        bench_.pass();
        EXPECT_EQ(bench_.demo->frame, k);
        EXPECT_EQ(Main::screen.textColor, 1 + k);
        EXPECT_TRUE(samePanel(bench_.lcd.panel(), expected(k - 1, 1 + k, times[k - 1]))) << "frame " << k;
    }
    EXPECT_EQ(bench_.demo->lastTime, 1234 + 3 * 40);
    EXPECT_EQ(host::thisBoard().serialOutput(), "");
}

TEST_F(FrameCycleTest, TimeIsTheLow32BitsUnsigned) {
    struct Case {
        std::uint64_t clock;
        std::int64_t lastTime;
        const char* text;
    } cases[] = {
        {(std::uint64_t{1} << 32) + 7, 0, "7 ms "},
        {0, 1, "4294967295 ms "},  // a negative difference reads unsigned
        {5000, 4990, "10 ms "},
    };
    // Each case runs a demo of its own: the fixture's lets go of the bus.
    host::thisBoard().bus().detach(bench_.lcd);
    for (const Case& c : cases) {
        DemoBench bench;
        host::thisBoard().advanceClock(static_cast<std::uint32_t>(c.clock % (std::uint64_t{1} << 32)));
        if (c.clock >> 32) {
            host::thisBoard().advanceClock(0xFFFFFFFFu);
            host::thisBoard().advanceClock(1);
        }
        bench.demo->lastTime = c.lastTime;
        bench.pass();
        EXPECT_TRUE(samePanel(bench.lcd.panel(), expected(0, 2, c.text))) << c.text;
    }
}

TEST_F(FrameCycleTest, TextColourRunsThroughAllColours) {
    Main::screen.textColor = 0xFFFF;
    bench_.pass();
    EXPECT_EQ(Main::screen.textColor, 0x10000);
    // The display takes the low 16 bits: black text.
    EXPECT_TRUE(samePanel(bench_.lcd.panel(), expected(0, 0, "0 ms ")));
}

TEST_F(FrameCycleTest, ButtonARestartsTheAnimationInTheSameFrameOncePerPress) {
    for (int i = 0; i < 10; ++i) bench_.pass();
    ASSERT_EQ(bench_.demo->frame, 10);

    std::vector<host::BusWrite> trace;
    host::thisBoard().bus().traceTo(&trace);
    bench_.pass(true);
    host::thisBoard().bus().traceTo(nullptr);
    EXPECT_EQ(bench_.demo->frame, 1);
    EXPECT_EQ(clears(trace), 1);
    EXPECT_TRUE(trace.front() == (host::BusWrite{false, lcd::reg::gram})) << "the clear comes first";
    EXPECT_TRUE(samePanel(bench_.lcd.panel(), picture(0), 0, 170)) << "frame 0 is shown at once";

    bench_.pass(true);  // still held
    EXPECT_EQ(bench_.demo->frame, 2);
    bench_.pass(true);
    EXPECT_EQ(bench_.demo->frame, 3);
    bench_.pass();      // released
    bench_.pass(true);  // pressed again
    EXPECT_EQ(bench_.demo->frame, 1);
    EXPECT_EQ(Main::screen.textColor, 1 + 15) << "the text colour is not reset";
}

TEST_F(FrameCycleTest, ButtonBClearsAndKeepsShowingSceneZero) {
    for (int i = 0; i < 5; ++i) bench_.pass();
    std::vector<host::BusWrite> trace;
    host::thisBoard().bus().traceTo(&trace);
    bench_.pass(false, true);
    host::thisBoard().bus().traceTo(nullptr);
    EXPECT_EQ(clears(trace), 1);
    EXPECT_EQ(bench_.demo->scene, 0);
    EXPECT_EQ(bench_.demo->frame, 6) << "B does not restart the animation";
    EXPECT_TRUE(samePanel(bench_.lcd.panel(), expected(5, 7, "40 ms ")));

    // Held down: no further clear.
    trace.clear();
    host::thisBoard().bus().traceTo(&trace);
    bench_.pass(false, true);
    host::thisBoard().bus().traceTo(nullptr);
    EXPECT_EQ(clears(trace), 0);

    // Both at once: two clears, then frame 0.
    bench_.pass();
    trace.clear();
    host::thisBoard().bus().traceTo(&trace);
    bench_.pass(true, true);
    host::thisBoard().bus().traceTo(nullptr);
    EXPECT_EQ(clears(trace), 2);
    EXPECT_EQ(bench_.demo->frame, 1);
    EXPECT_TRUE(samePanel(bench_.lcd.panel(), expected(0, 10, "40 ms ")));
}

TEST_F(FrameCycleTest, OtherTurningPointsMoveOnlyThePicture) {
    // The renderer always sends 176 rows of 229 writes, whatever the point.
    for (auto [hw, hh] : {std::pair{0, 0}, std::pair{-300, 1000}}) {
        std::vector<host::BusWrite> trace;
        host::thisBoard().bus().traceTo(&trace);
        const String name = crossfade::draw(3, bench_.demo->palette, bench_.demo->rowBuffer, hw, hh);
        host::thisBoard().bus().traceTo(nullptr);
        EXPECT_TRUE(name == "Cross Fade");
        ASSERT_EQ(trace.size(), 176u * 229u);
        for (std::size_t y = 0; y < 176; ++y) EXPECT_EQ(trace[y * 229 + 3].word, y);
    }
    EXPECT_EQ(bench_.lcd.anomalyCount(), 0u);
}

}  // namespace
