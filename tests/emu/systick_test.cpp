// SysTick: reload, current value, COUNTFLAG and the periodic exception.
#include "snippet_machine.hpp"

namespace emu::test {

TEST(SysTick, CountflagIsSetOnceAPeriodAndClearedByTheRead) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("systick");
    ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    // The poll loop takes about 7 cycles a round against a period of 1000.
    EXPECT_GT(s.result(0), 100u);
    EXPECT_LT(s.result(0), 1000u / 5);
    EXPECT_EQ(s.result(4) & (1u << 16), 0u) << "COUNTFLAG still set after it was read";
    EXPECT_EQ(s.result(4) & 7u, 5u);
    // The counter runs down from the reload value. Devices see the time at
    // the start of the executing block, so the two reads differ by the cycles
    // of the first one's block (about a dozen instructions).
    EXPECT_LE(s.result(8), 999u);
    EXPECT_GT(s.result(8), s.result(12));
    EXPECT_LE(s.result(8) - s.result(12), 24u);
    // Written, it is 0, reloads with 999 on the next cycle and counts down again.
    EXPECT_GT(s.result(16), s.result(12));
    EXPECT_GE(s.result(16), 999u - 24u);
}

TEST(SysTick, TheExceptionComesEveryReloadPlusOneCycles) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("systick");
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    ASSERT_EQ(s.pass(), StopReason::passEnd);
    const std::uint64_t c0 = s.machine->cycles();
    const std::uint32_t n0 = s.result(32);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(s.pass(), StopReason::passEnd) << s.machine->stopMessage();
    const std::uint64_t elapsed = s.machine->cycles() - c0;
    const std::uint32_t ticks = s.result(32) - n0;
    EXPECT_GT(ticks, 10u);
    EXPECT_NEAR(static_cast<double>(ticks), static_cast<double>(elapsed) / 1000.0, 1.0);
}

}  // namespace emu::test
