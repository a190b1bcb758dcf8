// The desktop board as an object: each thread runs its own, the LCD bus has
// one holder, and halt and restart leave as exceptions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "board_bus.hpp"
#include "host_board.hpp"
#include "host_console.hpp"

int consoleMain();

namespace {

TEST(HostBoard, TheBusRefusesASecondLcdAndKeepsTheFirst) {
    host::Bus bus;
    model::LcdController first, second;
    bus.attach(first);
    bus.attach(first);  // the holder again: fine
    EXPECT_THROW(bus.attach(second), std::logic_error);
    EXPECT_EQ(bus.lcd(), &first);
    bus.detach(second);  // not the holder: no effect
    EXPECT_EQ(bus.lcd(), &first);
    bus.index(0x22);
    bus.data(0xF800);
    EXPECT_EQ(first.dataWrites(), 1u);
    EXPECT_EQ(second.dataWrites(), 0u);
    bus.detach(first);
    bus.attach(second);
    EXPECT_EQ(bus.lcd(), &second);
}

TEST(HostBoard, AThreadRunsOneBoardAndBoardFunctionsActOnIt) {
    // The test thread already runs the board of the test entry.
    host::Board other;
    EXPECT_THROW(host::UseBoard{other}, std::logic_error);

    host::thisBoard().setPin(board::Pin::A, false);
    host::thisBoard().clearSerial();
    std::string seenThere;
    bool aThere = false;
    std::thread([&] {
        host::UseBoard use(other);
        other.setPin(board::Pin::A, true);
        board::serialWrite('x');
        aThere = board::pinHigh(board::Pin::A);
        seenThere = other.serialOutput();
    }).join();
    EXPECT_TRUE(aThere);
    EXPECT_EQ(seenThere, "x");
    EXPECT_FALSE(board::pinHigh(board::Pin::A)) << "pins are the board's own";
    EXPECT_EQ(host::thisBoard().serialOutput(), "") << "so is the serial port";
}

TEST(HostBoard, ASecondConsoleDoesNotTakeTheFirstOnesLcd) {
    host::HostConsole first(&consoleMain, {});
    ASSERT_TRUE(first.runPass({}));
    const std::uint64_t before = first.lcd().pixelWrites();
    {
        host::HostConsole second(&consoleMain, {});
        ASSERT_TRUE(first.runPass({}));
        EXPECT_EQ(second.lcd().pixelWrites(), 0u) << "the second console's LCD saw the first one's frame";
    }
    ASSERT_TRUE(first.runPass({}));
    EXPECT_GT(first.lcd().pixelWrites(), before + 2u * 220 * 176) << "both frames reached the first console's LCD";
}

// Flash restarts on its rising edge: once a press, however many passes it
// is held, and the levels it is held at count again only after a release.
TEST(HostBoard, FlashRestartsOncePerPressHoweverLongItIsHeld) {
    struct Case {
        const char* flash;  // per pass: F held, . up
        std::uint32_t starts;
    };
    const Case cases[] = {
        {"F", 2}, {"FFFF", 2}, {"F.F", 3}, {".FF.FF.", 3}, {"F..", 2}, {"....", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flash);
        host::HostConsole console(&consoleMain, {});
        ASSERT_TRUE(console.runPass({}));
        for (const char* p = c.flash; *p != '\0'; ++p) ASSERT_TRUE(console.runPass({.flash = *p == 'F'}));
        EXPECT_EQ(console.starts(), c.starts);
    }
}

TEST(HostBoard, HaltAndRestartAreExceptionsThatUnwind) {
    struct Case {
        void (*leave)();
        bool halted;
    };
    for (const Case& c : {Case{[] { board::halt(); }, true}, Case{[] { board::restart(); }, false}}) {
        bool unwound = false;
        bool halted = false, restarted = false;
        try {
            halted = model::runCatchingHalt([&] {
                struct Guard {
                    bool& flag;
                    ~Guard() { flag = true; }
                } guard{unwound};
                c.leave();
            });
        } catch (const host::Restarted&) {
            restarted = true;
        }
        EXPECT_TRUE(unwound) << "destructors on the way out run";
        EXPECT_EQ(halted, c.halted);
        EXPECT_EQ(restarted, !c.halted) << "runCatchingHalt lets a restart through";
    }
}

}  // namespace
