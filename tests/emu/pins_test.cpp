// GPIO registers, pin interrupts and the LCD bus on the pins.
#include "emu/peripherals/gpio.hpp"
#include "snippet_machine.hpp"

namespace emu::test {

// The snippet stores what it read in result words, which the test picks up by byte offset once the
// pass has ended. Each later call of pass runs it on with the buttons as they are then.
TEST(Gpio, MaskedPinsAndTheOtherPortRegisters) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("gpio");
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    // Bits 3 to 18 are set, 0xFFFF << 3: the sixteen LCD data lines P2.3-P2.18.
    EXPECT_EQ(s.result(0), 0x0007'FFF8u) << "MPIN2 writes only the pins MASK2 leaves open";
    EXPECT_EQ(s.result(4), 0x1234u << 3);
    // Inputs 0-2 and 19-23 read high through their reset pull-ups.
    EXPECT_EQ(s.result(8), 0x00F8'0007u | (0x1234u << 3));
    EXPECT_EQ(s.result(12), 0x1234u << 3) << "MPIN2 reads only the open pins";
    EXPECT_EQ(s.result(16), 0x00FF'FFFFu) << "PIN2 writes every output";
    EXPECT_EQ(s.result(20), 0u) << "CLR";
    EXPECT_EQ(s.result(24), 1u) << "NOT";
    EXPECT_EQ(s.result(28), 0xFFFF'FFFFu) << "a word pin reads all ones when high";
    // Port 1: every pin pulled up but P1.12 (driven low) and the buttons P1.4, P1.9 (released: low).
    const std::uint32_t port1 = ~((1u << 12) | (1u << 9) | (1u << 4));
    // The three low pins are 0x1210 together, so the expected word is 0xFFFF'EDEF; with P1.12 set
    // it becomes 0xFFFF'FDEF.
    EXPECT_EQ(s.result(32), port1);
    EXPECT_EQ(s.result(36), port1 | (1u << 12)) << "a byte pin write";

    sim::Buttons a;
    a.a = true;
    s.machine->setButtons(a);
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    EXPECT_EQ(s.result(40), 1u) << "a pressed button reads high";
    // Releasing it and running another pass shows that the level follows the button and is not
    // latched.
    s.machine->setButtons({});
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    EXPECT_EQ(s.result(40), 0u);
}

// The first result word counts interrupts over all passes, so the expected values only grow: 0, 1,
// 1, 1, 2. Buttons change between passes, and each check relies on the level the pass before it
// left.
TEST(Pint, ARisingEdgeOfTheSelectedPinInterruptsOnce) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("pint");
    sim::Buttons up, down;
    down.a = true;
    // ASSERT needs a function returning void, which this lambda is. A failure in it leaves only
    // the lambda, and the test goes on.
    const auto passWith = [&](const sim::Buttons& b) {
        s.machine->setButtons(b);
        ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    };
    // Sets the low level first, so that the press after it is a change.
    passWith(up);
    EXPECT_EQ(s.result(0), 0u);
    passWith(down);
    EXPECT_EQ(s.result(0), 1u) << "pressing A is a rising edge on P1.9";
    // The exception number as the handler saw it: external interrupts start at 16.
    EXPECT_EQ(s.result(4), 16u) << "IRQ 0";
    EXPECT_EQ(s.result(12) & 1u, 1u) << "RISE in the handler";
    passWith(down);
    EXPECT_EQ(s.result(0), 1u) << "held: no new edge";
    passWith(up);
    EXPECT_EQ(s.result(0), 1u) << "falling edges are off";
    EXPECT_EQ(s.result(8) & 1u, 1u) << "but FALL saw it";
    passWith(down);
    EXPECT_EQ(s.result(0), 2u);
    EXPECT_EQ(s.result(8) & 1u, 0u) << "the handler's IST write cleared FALL";
}

// The counters add up over the three passes. The first makes two index and two data writes, all in
// order; the second makes four more, each breaking one rule, hence 8 words; the third writes
// during a reset.
TEST(LcdBus, TakesWordsOnWrRisingAndCountsProtocolBreaks) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("lcd");
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    // A reference into the machine, so the same name gives the current counts after each pass.
    const model::LcdController& lcd = s.machine->lcd();
    EXPECT_EQ(lcd.indexWrites(), 2u);
    EXPECT_EQ(lcd.dataWrites(), 2u);
    EXPECT_EQ(lcd.addressX(), 5);
    EXPECT_EQ(lcd.addressY(), 7);
    EXPECT_EQ(s.machine->lcdBus().violations().total(), 0u);

    ASSERT_EQ(s.pass(), StopReason::passEnd);
    EXPECT_EQ(s.machine->lcdBus().violations().readLow, 2u);
    EXPECT_EQ(s.machine->lcdBus().violations().dataUndriven, 2u);
    EXPECT_EQ(s.machine->lcdBus().words(), 8u) << "they still reach the controller";
    const std::string report = s.machine->lcdBus().report();
    EXPECT_NE(report.find("2 LCD bus writes with RD (P1.24) low"), std::string::npos) << report;
    EXPECT_NE(report.find("2 LCD bus writes with data lines (P2.3-P2.18) not all outputs"), std::string::npos) << report;

    ASSERT_EQ(s.pass(), StopReason::passEnd);
    EXPECT_EQ(s.machine->lcdBus().resets(), 1u) << "RESET low resets the controller";
    EXPECT_EQ(s.machine->lcdBus().ignoredInReset(), 1u);
    EXPECT_EQ(lcd.indexWrites(), 4u) << "the write during reset did not reach it";
}

// The LCD bus hears WR rise by a direct report while it alone watches WR;
// any other watcher of the pin sends those stores the slow way again, so
// that it hears every edge too.
constexpr std::uint32_t wrPin = 1u << 12;

TEST(Gpio, ALatchReportsWrRisingOnlyWhileNoOtherWatcherHearsThePin) {
    // Counts rises of WR only. The before and after words cover the whole port, so both have to be
    // masked to tell an edge of this pin from a change of another.
    struct Rises final : PinWatcher {
        int count = 0;
        void pinsChanged(int port, std::uint32_t before, std::uint32_t after) override {
            if (port == 1 && (before & wrPin) == 0 && (after & wrPin) != 0) ++count;
        }
    };
    // Each port has 32 byte pins, so port 1, pin 12 is at 44.
    constexpr std::uint32_t wrBytePin = 32 + 12, dir1 = 0x2004;
    Gpio gpio;
    gpio.reset();
    // Makes WR an output first, so that the stores below set its level.
    ASSERT_TRUE(gpio.write(dir1, 4, wrPin, 0));
    Rises owner, other;
    int latched = 0;
    gpio.watch(&owner, 1, wrPin, Gpio::Edge::rising);
    // The lambda captures nothing and reaches the counter through the pointer passed last.
    gpio.setLatch(&owner, 1, wrPin, [](void* n) { ++*static_cast<int*>(n); }, &latched);

    // The core's inline store: made and reported, with no watcher list.
    const auto pulse = [&] { return gpio.pins().storeQuiet(wrBytePin, 1, 0) && gpio.pins().storeQuiet(wrBytePin, 1, 1); };
    EXPECT_TRUE(pulse());
    EXPECT_EQ(latched, 1);
    // The latch stands in for the owner's pinsChanged, so one rise is not reported twice.
    EXPECT_EQ(owner.count, 0);
    EXPECT_NE(gpio.level(1) & wrPin, 0u);

    gpio.watch(&other, 1, wrPin, Gpio::Edge::rising);
    // The pulse's first store, to low, still goes through, as both watchers ask for rising edges
    // only. The second is refused, which leaves the pin low for the check below.
    EXPECT_FALSE(pulse()) << "a second watcher: the rise is not made inline";
    EXPECT_EQ(gpio.level(1) & wrPin, 0u) << "nothing changed by the refused store";
    // Makes the refused rise by the ordinary write, where the watchers are called and the latch is
    // not.
    EXPECT_TRUE(gpio.write(wrBytePin, 1, 1, 0));
    EXPECT_EQ(owner.count, 1);
    EXPECT_EQ(other.count, 1);
    EXPECT_EQ(latched, 1);

    gpio.unwatchAll(&other);
    EXPECT_TRUE(pulse());
    EXPECT_EQ(latched, 2) << "the latch again once the other watcher is gone";
    // Takes the latch away with the watch: the two stores below raise the pin again, yet latched
    // stays at 2.
    gpio.unwatchAll(&owner);
    EXPECT_TRUE(gpio.pins().storeQuiet(wrBytePin, 1, 0));
    EXPECT_TRUE(gpio.pins().storeQuiet(wrBytePin, 1, 1)) << "nobody watches: a plain store";
    EXPECT_EQ(latched, 2);
}

}  // namespace emu::test
