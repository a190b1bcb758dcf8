// The model board that the desktop and web boards share: the system tick by
// its period, the pins and their interrupts between passes, the serial port
// and the heap. Built into the desktop tests and the web tests alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "memory_budget.hpp"
#include "model_board.hpp"
#include "time/system.hpp"

namespace {

using board::Pin;
using model::pinBit;

constexpr model::PinLevels a = pinBit(Pin::A), b = pinBit(Pin::B), reset = pinBit(Pin::Reset),
                           flash = pinBit(Pin::Flash);

TEST(ModelBoard, TicksAreDeliveredAtExactlyTheirPeriodFromPowerOn) {
    struct Case {
        bool powerOn;  // resetTicks() first
        std::uint64_t nowMs;
        std::uint32_t msIntoTick;
    };
    // In order: the board counts the ticks it delivered, and a power-on
    // starts the count again.
    const Case cases[] = {
        {false, 0, 0},    {false, 99, 99}, {false, 100, 0}, {false, 101, 1}, {false, 199, 99}, {false, 200, 0},
        {false, 1000, 0}, {false, 1050, 50}, {false, 1050, 50}, {true, 30, 30}, {false, 250, 50},
    };
    model::Board board;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nowMs);
        if (c.powerOn) board.resetTicks();
        EXPECT_EQ(board.msIntoTick(c.nowMs), c.msIntoTick);
    }
    // The ticks went to the library's clock: put it back for other tests.
    System::begin();
}

TEST(ModelBoard, OnlyRisingEdgesOfResetAndFlashRaiseInterrupts) {
    struct Case {
        model::PinLevels before, after, raised;
    };
    const Case cases[] = {
        {0, reset, reset},
        {0, flash, flash},
        {0, reset | flash, reset | flash},
        {reset, reset, 0},                 // held: one press, one interrupt
        {reset | flash, 0, 0},             // released
        {0, a | b, 0},                     // A and B have no pin interrupt
        {a, a | reset, reset},
        {flash, reset, reset},             // Flash let go as Reset goes down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.before << " to " << c.after);
        EXPECT_EQ(model::risingInterrupts(c.before, c.after), c.raised);
    }
}

TEST(ModelBoard, PinsTakeTheAppliedLevelsAndSetPinChangesOneAtOnce) {
    model::Board board;
    const std::vector<model::PinLevels> sequence = {a, a | b, b, 0};
    for (const model::PinLevels levels : sequence) {
        board.applyLevels(levels);
        for (Pin p : {Pin::A, Pin::B, Pin::Reset, Pin::Flash}) {
            SCOPED_TRACE(testing::Message() << "levels " << levels << ", pin " << static_cast<int>(p));
            EXPECT_EQ(board.pin(p), (levels & pinBit(p)) != 0);
        }
    }
    board.setPin(Pin::B, true);
    board.setPin(Pin::A, true);
    board.setPin(Pin::B, false);
    EXPECT_TRUE(board.pin(Pin::A));
    EXPECT_FALSE(board.pin(Pin::B));
}

TEST(ModelBoard, SerialKeepsEverythingAndEchoesWholeLines) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // each followed by a look at the echo
        std::vector<std::vector<std::string>> echoedAfter;
        std::vector<std::string> echoedAfterFlush;
    };
    const Case cases[] = {
        {"one line in pieces", {"Out of", " memory\n"}, {{}, {"Out of memory"}}, {"Out of memory"}},
        {"two lines at once", {"a\nb\n"}, {{"a", "b"}}, {"a", "b"}},
        {"an empty line", {"\n"}, {{""}}, {""}},
        {"an unfinished line", {"x\ny"}, {{"x"}}, {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::Board board;
        std::vector<std::string> echoed;
        board.echoSerial([&](const std::string& line) { echoed.push_back(line); });
        std::string all;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            for (char ch : c.writes[i]) board.serialWrite(ch);
            all += c.writes[i];
            EXPECT_EQ(echoed, c.echoedAfter[i]) << "after write " << i;
        }
        board.flushSerialLine();
        EXPECT_EQ(echoed, c.echoedAfterFlush);
        board.flushSerialLine();
        EXPECT_EQ(echoed, c.echoedAfterFlush) << "a line is echoed once";
        EXPECT_EQ(board.serialOutput(), all) << "the output is kept whole";
    }
    model::Board quiet;
    for (char ch : std::string("kept\n")) quiet.serialWrite(ch);
    quiet.flushSerialLine();
    EXPECT_EQ(quiet.serialOutput(), "kept\n") << "with no echo the output is only kept";
    quiet.clearSerial();
    EXPECT_EQ(quiet.serialOutput(), "");
}

TEST(ModelBoard, TheHeapIsTheChipsZeroedAtEachStartAndResizedAtTheNext) {
    model::Board board;
    EXPECT_EQ(board.heapSize(), budget::heapBytes);
    const board::Region first = board.heapRegion();
    ASSERT_EQ(first.size, budget::heapBytes);
    first.base[0] = 0x5A;
    first.base[first.size - 1] = 0xA5;
    const board::Region again = board.heapRegion();
    ASSERT_EQ(again.size, budget::heapBytes);
    EXPECT_EQ(std::count(again.base, again.base + again.size, 0), static_cast<std::ptrdiff_t>(again.size))
        << "a start-up gets a zeroed heap";
    board.setHeapSize(512);
    const board::Region small = board.heapRegion();
    ASSERT_EQ(small.size, 512u);
    EXPECT_EQ(std::count(small.base, small.base + small.size, 0), 512);
}

}  // namespace
