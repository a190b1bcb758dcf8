// The bus writes of one whole frame, taken from the running console: 176 rows
// of 229 writes in the row protocol's order, each pixel the palette entry of
// its texel, then the status text; the controller's address back at (0, 0)
// after every row and at the end.
#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "demo/cross_fade.hpp"
#include "demo/frame_params.hpp"
#include "boards/host/host_console.hpp"
#include "data/imgmux.hpp"
#include "lcd/registers.hpp"
#include "demo/main.hpp"

// Declared at global scope, outside the unnamed namespace, so that it names the program's own
// function. SetUp hands it to the console as the code to run.
int consoleMain();

namespace {

using host::BusWrite;

// A row takes 5 writes to set the address and select the pixel memory, 220 pixels, and 4 writes to
// return to the origin: 229.
constexpr int rows = 176, width = 220, rowWrites = 229;
// SetUp puts this number into the demo, and the row test computes its parameters from the same
// constant, so the two always describe the same frame.
constexpr std::int32_t shownFrame = 37;

BusWrite index(std::uint16_t w) { return {false, w}; }
BusWrite data(std::uint16_t w) { return {true, w}; }

std::string describe(const BusWrite& w) {
    std::ostringstream s;
    s << (w.data ? "data 0x" : "index 0x") << std::hex << w.word;
    return s.str();
}

// SetUp runs one pass of the console with the bus traced, and the tests then only examine the
// recording. The trace also holds the start-up writes, so frameStart_ marks where the frame
// begins.
class RendererBusTest : public testing::Test {
protected:
    void SetUp() override {
        host::HostConsole::Options o;
        // Runs when the program's state starts, before the frame is drawn: it replaces the frame
        // number and notes how many writes came earlier. The cast relies on the started state
        // being a Main.
        o.stateStarted = [this](State& s) {
            demo_ = &static_cast<Main&>(s);
            demo_->frame = shownFrame;
            frameStart_ = trace_.size();
        };
        console_ = std::make_unique<host::HostConsole>(&consoleMain, o);
        // Attached before the pass so that the start-up writes are recorded too; the replay test
        // needs them to rebuild the panel from nothing.
        console_->traceBus(&trace_);
        ASSERT_TRUE(console_->runPass({}));
        console_->traceBus(nullptr);
        ASSERT_NE(demo_, nullptr);
        // The tests index the trace without further checks, so it must hold all 176 * 229 = 40304
        // row writes and at least one more for the text. A failure here keeps the test body from
        // running.
        ASSERT_GT(trace_.size(), frameStart_ + rows * rowWrites);
    }

    // The pixel word of screen (x, y), from the texel rule written out with
    // multiplications and the palette the frame built.
    std::uint16_t expectedPixel(const crossfade::FrameParams& p, std::uint32_t x, std::uint32_t y) const {
        // Unsigned arithmetic wraps modulo 2^32, so a negative step or start point still gives the
        // right low 16 bits, the only ones the texel lookup uses.
        const auto cs = static_cast<std::uint32_t>(p.zoomCos.raw()), sn = static_cast<std::uint32_t>(p.zoomSin.raw());
        const std::uint32_t u = static_cast<std::uint32_t>(p.rowU) + x * cs - y * sn;
        const std::uint32_t v = static_cast<std::uint32_t>(p.rowV) + x * sn + y * cs;
        // Positions are in 256ths of a texel, so bits 8 to 15 select the column and row, and the
        // 256 by 256 grid repeats. Screen pixel (110, 88) lands on (0x8080, 0xA080), which is
        // column 128, row 160.
        const std::uint8_t texel = imgmux::bin()[imgmux::gridOffset + 256 * ((v >> 8) & 255) + ((u >> 8) & 255)];
        return static_cast<std::uint16_t>(demo_->palette[texel]);
    }

    std::vector<BusWrite> trace_;
    std::size_t frameStart_ = 0;
    // Set by the stateStarted hook and not owned here.
    Main* demo_ = nullptr;
    std::unique_ptr<host::HostConsole> console_;
};

TEST_F(RendererBusTest, RowsFollowTheProtocolWithTheTexelColours) {
    const crossfade::FrameParams p = crossfade::frameParams(shownFrame, 110, 88);
    for (int y = 0; y < rows; ++y) {
        // Once the pixel memory is selected, the 220 pixels follow as plain data writes with no
        // index write between them.
        std::vector<BusWrite> want = {index(lcd::reg::addressColumn), data(0), index(lcd::reg::addressRow),
                                      data(static_cast<std::uint16_t>(y)), index(lcd::reg::gram)};
        for (int x = 0; x < width; ++x)
            want.push_back(data(expectedPixel(p, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))));
        for (BusWrite w : {index(lcd::reg::addressColumn), data(0), index(lcd::reg::addressRow), data(0)})
            want.push_back(w);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(rowWrites));
        const std::size_t base = frameStart_ + static_cast<std::size_t>(y) * rowWrites;
        for (int i = 0; i < rowWrites; ++i) {
            const BusWrite& got = trace_[base + static_cast<std::size_t>(i)];
            // Stops at the first wrong write, since one lost or extra write would shift all the
            // later ones.
            ASSERT_EQ(got, want[static_cast<std::size_t>(i)])
                << "row " << y << " write " << i + 1 << ": " << describe(got) << " instead of "
                << describe(want[static_cast<std::size_t>(i)]);
        }
    }
}

TEST_F(RendererBusTest, StatusTextFollowsOnItsOwnRowsInTheFramesColour) {
    // First frame of the run: text colour 1 + 1.
    const std::uint16_t colour = 2;
    const std::size_t textStart = frameStart_ + rows * rowWrites;
    // A data word has no meaning by itself, so the loop remembers the last index write: after the
    // pixel memory's index the words are colours, after the row address's they are row numbers.
    bool inPixels = false;
    std::uint16_t lastIndex = 0;
    int pixels = 0;
    for (std::size_t i = textStart; i < trace_.size(); ++i) {
        const BusWrite& w = trace_[i];
        if (!w.data) {
            lastIndex = w.word;
            inPixels = w.word == lcd::reg::gram;
            continue;
        }
        if (inPixels) {
            ASSERT_EQ(w.word, colour) << "write " << i - textStart << " of the text";
            ++pixels;
        } else if (lastIndex == lcd::reg::addressRow && w.word != 0) {
            // The text belongs in the bottom six of the 176 rows. Row 0 is left out of the check
            // because the return to the origin writes it.
            EXPECT_GE(w.word, 170) << "text row";
            EXPECT_LE(w.word, 175) << "text row";
        }
    }
    // Without a minimum count, the loop above would also pass if no text were drawn.
    EXPECT_GT(pixels, 100);
    const std::vector<BusWrite> tail(trace_.end() - 4, trace_.end());
    const std::vector<BusWrite> home = {index(lcd::reg::addressColumn), data(0), index(lcd::reg::addressRow), data(0)};
    EXPECT_EQ(tail, home);
}

TEST_F(RendererBusTest, ControllerIsAtTheOriginAfterEveryRowAndTheFrame) {
    // A fresh controller model is fed the recorded writes in order, each call to play continuing
    // where the previous one stopped. Its address can thus be read between rows, which the
    // console's own controller, already at the end of the pass, cannot show.
    model::LcdController lcd;
    auto play = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (trace_[i].data) lcd.writeData(trace_[i].word);
            else lcd.writeIndex(trace_[i].word);
        }
    };
    play(0, frameStart_);  // start-up and init's clear
    for (int y = 0; y < rows; ++y) {
        const std::size_t base = frameStart_ + static_cast<std::size_t>(y) * rowWrites;
        play(base, base + rowWrites);
        ASSERT_EQ(lcd.addressX(), 0) << "after row " << y;
        ASSERT_EQ(lcd.addressY(), 0) << "after row " << y;
    }
    play(frameStart_ + rows * rowWrites, trace_.size());
    EXPECT_EQ(lcd.addressX(), 0);
    EXPECT_EQ(lcd.addressY(), 0);
    EXPECT_EQ(lcd.anomalyCount(), 0u) << lcd.report();
    // Equal panels show that the trace holds all the writes needed to rebuild the picture.
    EXPECT_EQ(lcd.panel(), console_->lcd().panel());
    EXPECT_EQ(console_->lcd().addressX(), 0);
    EXPECT_EQ(console_->lcd().addressY(), 0);
    EXPECT_EQ(console_->serial(), "");
}

}  // namespace
