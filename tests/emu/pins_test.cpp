// GPIO registers, pin interrupts and the LCD bus on the pins.
#include "snippet_machine.hpp"

namespace emu::test {

TEST(Gpio, MaskedPinsAndTheOtherPortRegisters) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("gpio");
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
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
    EXPECT_EQ(s.result(32), port1);
    EXPECT_EQ(s.result(36), port1 | (1u << 12)) << "a byte pin write";

    sim::Buttons a;
    a.a = true;
    s.machine->setButtons(a);
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    EXPECT_EQ(s.result(40), 1u) << "a pressed button reads high";
    s.machine->setButtons({});
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    EXPECT_EQ(s.result(40), 0u);
}

TEST(Gpio, EachWatcherHearsItsEdgesAsWatchersComeAndGo) {
    // Counts the changes it hears.
    struct Ear final : PinWatcher {
        int heard = 0;
        void pinsChanged(int, std::uint32_t, std::uint32_t) override { ++heard; }
    };
    Gpio gpio;
    gpio.reset();
    constexpr std::uint32_t pin12 = 1u << 12, bytePin12 = 32 + 12;  // P1.12
    ASSERT_TRUE(gpio.write(0x2004, 4, pin12, 0));                    // DIR1: an output
    // One rising edge of P1.12, through write() and then through the fast store.
    const auto pulse = [&](bool fast) {
        for (std::uint32_t v : {0u, 1u}) {
            if (!fast) {
                ASSERT_TRUE(gpio.write(bytePin12, 1, v, 0));
                continue;
            }
            const Gpio::FastStore s = gpio.storeFast(bytePin12, 1, v);
            ASSERT_NE(s.kind, Gpio::FastStore::other);
            if (s.kind == Gpio::FastStore::heard) gpio.tell(s);
        }
    };
    Ear a, b;
    struct Step {
        const char* what;
        void (*act)(Gpio&, Ear&, Ear&);
        int a, b;  // what each has heard after two edges more
    };
    const Step steps[] = {
        {"a alone", [](Gpio& g, Ear& x, Ear&) { g.watch(&x, 1, pin12, Gpio::Edge::rising); }, 2, 0},
        {"b too", [](Gpio& g, Ear&, Ear& y) { g.watch(&y, 1, pin12, Gpio::Edge::rising); }, 4, 2},
        {"a gone", [](Gpio& g, Ear& x, Ear&) { g.unwatchAll(&x); }, 4, 4},
        {"a back on port 0 only", [](Gpio& g, Ear& x, Ear&) { g.watch(&x, 0, 1u << 2); }, 4, 6},
        {"a on P1.12's falling edges", [](Gpio& g, Ear& x, Ear&) { g.watch(&x, 1, pin12, Gpio::Edge::falling); }, 6, 8},
        {"b gone", [](Gpio& g, Ear&, Ear& y) { g.unwatchAll(&y); }, 8, 8},
        {"a gone too", [](Gpio& g, Ear& x, Ear&) { g.unwatchAll(&x); }, 8, 8},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(gpio, a, b);
        pulse(false);
        pulse(true);
        EXPECT_EQ(a.heard, step.a);
        EXPECT_EQ(b.heard, step.b);
    }
}

TEST(Pint, ARisingEdgeOfTheSelectedPinInterruptsOnce) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("pint");
    sim::Buttons up, down;
    down.a = true;
    const auto passWith = [&](const sim::Buttons& b) {
        s.machine->setButtons(b);
        ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    };
    passWith(up);
    EXPECT_EQ(s.result(0), 0u);
    passWith(down);
    EXPECT_EQ(s.result(0), 1u) << "pressing A is a rising edge on P1.9";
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

TEST(LcdBus, TakesWordsOnWrRisingAndCountsProtocolBreaks) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("lcd");
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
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

}  // namespace emu::test
