// Exceptions as the M0+ takes them: the stacked frame and its return, EXC_RETURN,
// priorities and preemption, HardFault, lockup, system reset, sleep and halts.
#include "snippet_machine.hpp"

namespace emu::test {

// The snippet stores what it sees as words, read here by byte offset: 0 to 32 from thread mode
// after the return, 64 to 80 from the handler.
TEST(Exceptions, ReturnToThreadModeRestoresRegistersFlagsAndStack) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("exception_return");
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    // The handler's words from 68 on mean something only if the handler ran, so a count of zero
    // ends the test here.
    ASSERT_GE(s.result(64), 1u) << "no SysTick exception came while the thread waited";
    // Each register has its own pattern, so a return that swaps two of them fails as surely as one
    // that loses a value.
    const std::uint32_t expected[] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(s.result(4 * i), expected[i]) << "register " << i;
    EXPECT_EQ(s.result(24), 0x10007FFCu) << "SP after the return";
    // The mask keeps N, Z, C and V (bits 31 to 28); of these only N may be set.
    EXPECT_EQ(s.result(28) & 0xF000'0000u, 0x8000'0000u) << "flags after the return";
    EXPECT_EQ(s.result(32), 0u) << "IPSR in thread mode";
    // In the handler.
    EXPECT_EQ(s.result(68), 0xFFFF'FFF9u) << "EXC_RETURN to thread mode, main stack";
    EXPECT_EQ(s.result(72), 15u) << "IPSR: SysTick";
    EXPECT_NE(s.result(76) & (1u << 9), 0u) << "the stacked xPSR records the padding";
    EXPECT_NE(s.result(76) & (1u << 24), 0u) << "and the Thumb bit";
    // 0x10007FFC is 4 past a multiple of 8, so entry first drops SP to 0x10007FF8, then by 32
    // bytes to 0x10007FD8. The return adds the 32 back and, because bit 9 of the stacked xPSR is
    // set, the 4 as well.
    EXPECT_EQ(s.result(80), 0x10007FD8u) << "frame of 8 words below the 8-aligned SP";
}

TEST(Exceptions, AHigherPriorityPreemptsALowerOneWaitsForTheReturn) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("priority");
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    // The exceptions may need several passes to come. Word 0 counts the steps recorded from offset
    // 16 on; the bound of 1000 passes keeps a lost exception from looping for ever.
    for (int i = 0; i < 1000 && s.result(0) < 4; ++i) ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    ASSERT_EQ(s.result(0), 4u);
    EXPECT_EQ(s.result(16), 1u);  // SysTick starts
    EXPECT_EQ(s.result(20), 2u);  // IRQ 0 (priority 0x00) preempts it
    EXPECT_EQ(s.result(24), 3u);  // SysTick ends
    EXPECT_EQ(s.result(28), 4u);  // IRQ 1 (priority 0xC0) only then
    // EXC_RETURN tells what was interrupted: IRQ 0 came inside the SysTick handler, hence the
    // ending F1; IRQ 1 had to wait until that handler was done, hence F9.
    EXPECT_EQ(s.result(4), 0xFFFF'FFF1u) << "IRQ 0 returns to handler mode";
    EXPECT_EQ(s.result(8), 0xFFFF'FFF9u) << "IRQ 1 returns to thread mode";
    EXPECT_EQ(s.result(12), 16u);
}

TEST(Exceptions, AnUnalignedWordLoadIsAHardFaultReportedWithItsPc) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("hardfault");
    const std::uint32_t faultPc = s.symbol("fault_here");
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    EXPECT_EQ(s.result(0), faultPc) << "the stacked PC is the faulting instruction";
    EXPECT_EQ(s.result(4), 3u);
    EXPECT_EQ(s.result(8), 0xFFFF'FFF9u);
    // Asserted, because the next checks index the list.
    ASSERT_EQ(s.machine->hardFaults().size(), 1u);
    EXPECT_EQ(s.machine->hardFaults()[0].pc, faultPc);
    EXPECT_EQ(s.machine->hardFaults()[0].reason, "unaligned word load from 0x10000001");
    char pc[16];
    // The log prints the PC as eight upper-case hex digits, so the expected text is built in the
    // same form.
    std::snprintf(pc, sizeof pc, "0x%08X", faultPc);
    EXPECT_NE(s.log.find(std::string("HardFault: unaligned word load from 0x10000001, at PC ") + pc), std::string::npos)
        << s.log;

    // A second fault in the handler: the core locks up.
    EXPECT_EQ(s.pass(), StopReason::halted);
    // 0x10000002 is halfword-aligned but still no multiple of 4, so a word load from it faults
    // too.
    EXPECT_NE(s.machine->stopMessage().find("lockup: unaligned word load from 0x10000002 inside the HardFault handler"),
              std::string::npos)
        << s.machine->stopMessage();
}

TEST(Exceptions, BusFaultsAreHardFaultsAtTheFaultingInstruction) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("busfault");
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    // The stacked PC is the faulting instruction itself, so a handler that returned without
    // changing it would run the same access again; a count of exactly two shows each fault was
    // taken once.
    ASSERT_EQ(s.result(0), 2u) << "the handler returned to the thread each time";
    EXPECT_EQ(s.result(4), s.symbol("bus_load"));
    EXPECT_EQ(s.result(8), s.symbol("flash_store"));
    ASSERT_EQ(s.machine->hardFaults().size(), 2u);
    EXPECT_EQ(s.machine->hardFaults()[0].reason, "load from 0x30000000 (no memory there)");
    EXPECT_EQ(s.machine->hardFaults()[0].pc, s.symbol("bus_load"));
    EXPECT_EQ(s.machine->hardFaults()[1].reason, "store to 0x00000100 (flash is read-only)");
    EXPECT_EQ(s.machine->hardFaults()[1].pc, s.symbol("flash_store"));
}

TEST(Exceptions, AircrResetRestartsFromPowerOnWithRamUndefined) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("reset");
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    EXPECT_EQ(s.result(0), 0x12345678u);
    // The first pass must end before the reset, or the count of one below would not belong to the
    // second pass.
    EXPECT_EQ(s.machine->systemResets(), 0u);
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    EXPECT_EQ(s.machine->systemResets(), 1u);
    EXPECT_EQ(s.result(4), Machine::ramPattern) << "RAM is refilled with the pattern";
    EXPECT_NE(s.result(8) & 0x10u, 0u) << "SYSRSTSTAT shows the system reset";
    EXPECT_EQ(s.result(8) & 0x1u, 0u) << "and no power-on reset";
    EXPECT_EQ(s.result(12), 0x10008000u) << "SP from the vector table";
    EXPECT_NE(s.log.find("AIRCR written without the key"), std::string::npos) << s.log;
    // The total time runs on through the reset while the other clock starts again, so the two must
    // differ.
    EXPECT_LT(s.machine->timeNsSinceReset(), s.machine->timeNs());
}

TEST(Exceptions, WfiSleepsUntilTheNextException) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("sleep");
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    EXPECT_EQ(s.result(0), 10u);
    // Ten periods of 1000 cycles went by, asleep: the clock moved on with them.
    EXPECT_GE(s.machine->cycles(), 10'000u);
    // The margin is one period: start-up, handlers and the end of the pass together must cost
    // fewer than 1000 cycles on top of the ten periods.
    EXPECT_LT(s.machine->cycles(), 11'000u);
}

TEST(Exceptions, TheCoreHaltsWhenNothingCanWakeIt) {
    SKIP_WITHOUT_SNIPPETS();
    struct Case {
        bool a;
        const char* message;
    };
    // Button A picks how the snippet stops: held, it spins in place; released, it sleeps with no
    // wake-up to come. A halt ends the run, so each case gets a new machine.
    for (const Case& c : {Case{true, "halted: the core spins at "}, Case{false, "with nothing left to wake the core"}}) {
        SCOPED_TRACE(c.message);
        SnippetMachine s("sleep");
        // This pass runs before the buttons are set and must end normally, so the halt below comes
        // from the second pass.
        ASSERT_EQ(s.pass(), StopReason::passEnd);
        sim::Buttons b;
        b.a = c.a;
        s.machine->setButtons(b);
        EXPECT_EQ(s.pass(), StopReason::halted);
        EXPECT_NE(s.machine->stopMessage().find(c.message), std::string::npos) << s.machine->stopMessage();
    }
}

}  // namespace emu::test
