// The machine's debugging surface on a small loop: breakpoints and
// watchpoints stop before the instruction, single steps run one, and a run
// stopped and resumed counts the same cycles as one left alone.
#include <gtest/gtest.h>

#include "snippet_machine.hpp"

namespace emu {
namespace {

using test::SnippetMachine;

constexpr std::uint32_t results = 0x1000'0000;

// Runs to the next stop that is not a deadline.
StopReason runOn(Machine& m) {
    for (;;) {
        const StopReason why = m.run(m.cycles() + 1000);
        if (why != StopReason::deadline) return why;
    }
}

TEST(MachineDebug, BreakpointStopsBeforeTheInstructionAndResumesPastIt) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("debug");
    Machine& m = *s.machine;
    const std::uint32_t at = s.symbol("store_count");
    ASSERT_TRUE(m.setBreakpoint(at, true));
    ASSERT_EQ(runOn(m), StopReason::debug);
    EXPECT_EQ(m.debugStop().kind, DebugStop::Kind::breakpoint);
    EXPECT_EQ(m.debugRegister(15), at);
    EXPECT_EQ(m.debugRegister(0), 2u);
    EXPECT_EQ(m.readWord(results), Machine::ramPattern) << "the store at the breakpoint ran";
    m.resumeFromDebugStop();
    ASSERT_EQ(runOn(m), StopReason::debug);
    EXPECT_EQ(m.debugRegister(15), at);
    EXPECT_EQ(m.debugRegister(0), 4u) << "the loop went round once";
    EXPECT_EQ(m.readWord(results), 2u);
    ASSERT_TRUE(m.setBreakpoint(at, false));
    m.resumeFromDebugStop();
    EXPECT_EQ(runOn(m), StopReason::passEnd);
    EXPECT_EQ(m.readWord(results), 16u);
}

// The core keeps translated code; a breakpoint or watchpoint set after the
// code ran must still stop it.
TEST(MachineDebug, StopsInCodeThatRanBefore) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("debug");
    Machine& m = *s.machine;
    ASSERT_EQ(runOn(m), StopReason::passEnd);
    ASSERT_TRUE(m.setBreakpoint(s.symbol("bump"), true));
    ASSERT_EQ(runOn(m), StopReason::debug);
    EXPECT_EQ(m.debugRegister(15), s.symbol("bump"));
    ASSERT_TRUE(m.setBreakpoint(s.symbol("bump"), false));
    m.resumeFromDebugStop();
    ASSERT_EQ(runOn(m), StopReason::passEnd);
    ASSERT_TRUE(m.setWatchpoint(results + 4, 4, 2, true));
    ASSERT_EQ(runOn(m), StopReason::debug);
    EXPECT_EQ(m.debugRegister(15), s.symbol("load_other"));
}

TEST(MachineDebug, StepsRunOneInstructionEach) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("debug");
    Machine& m = *s.machine;
    const std::uint32_t bump = s.symbol("bump");
    ASSERT_TRUE(m.setBreakpoint(bump, true));
    ASSERT_EQ(runOn(m), StopReason::debug);
    ASSERT_TRUE(m.setBreakpoint(bump, false));
    m.setStepping(true);
    // PC and r0 after each step from bump: two adds, the store, the load.
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {{bump + 2, 1}, {bump + 4, 2}, {bump + 6, 2}, {bump + 8, 2}};
    for (const auto& [pc, r0] : expected) {
        m.resumeFromDebugStop();
        ASSERT_EQ(runOn(m), StopReason::debug);
        EXPECT_EQ(m.debugStop().kind, DebugStop::Kind::step);
        EXPECT_EQ(m.debugRegister(15), pc);
        EXPECT_EQ(m.debugRegister(0), r0);
    }
    EXPECT_EQ(m.readWord(results), 2u);
}

TEST(MachineDebug, WatchpointsStopBeforeTheAccessTheyCover) {
    SKIP_WITHOUT_SNIPPETS();
    struct Case {
        const char* name;
        std::uint32_t address, length;
        int kind;  // 1 store, 2 load, 3 both
        const char* stopAt;  // symbol, or nullptr: no stop before the pass ends
        bool write;
    };
    const Case cases[] = {
        {"store of the count", results, 4, 1, "store_count", true},
        {"one byte of the stored word", results + 3, 1, 1, "store_count", true},
        {"load", results + 4, 4, 2, "load_other", false},
        {"load, watched for any access", results + 4, 4, 3, "load_other", false},
        {"loaded word watched for stores", results + 4, 4, 1, nullptr, false},
        {"a word nothing touches", results + 12, 4, 3, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnippetMachine s("debug");
        Machine& m = *s.machine;
        ASSERT_TRUE(m.setWatchpoint(c.address, c.length, c.kind, true));
        const StopReason why = runOn(m);
        if (c.stopAt == nullptr) {
            EXPECT_EQ(why, StopReason::passEnd);
            continue;
        }
        ASSERT_EQ(why, StopReason::debug);
        EXPECT_EQ(m.debugStop().kind, DebugStop::Kind::watchpoint);
        EXPECT_EQ(m.debugRegister(15), s.symbol(c.stopAt));
        EXPECT_EQ(m.debugStop().dataAddress, c.address);
        EXPECT_EQ(m.debugStop().write, c.write);
    }
}

// Cycle counts at each of the first passes, run plainly or stopped at a
// breakpoint every time round the loop, or stepped all the way.
TEST(MachineDebug, StoppingAndResumingKeepsTheCycleCount) {
    SKIP_WITHOUT_SNIPPETS();
    const auto passCycles = [](int mode) {
        SnippetMachine s("debug");
        Machine& m = *s.machine;
        if (mode == 1) m.setBreakpoint(s.symbol("bump"), true);
        if (mode == 2) m.setStepping(true);
        std::vector<std::uint64_t> cycles;
        while (cycles.size() < 3) {
            const StopReason why = runOn(m);
            if (why == StopReason::passEnd) cycles.push_back(m.cycles());
            else if (why == StopReason::debug) m.resumeFromDebugStop();
            else return std::vector<std::uint64_t>{};
        }
        return cycles;
    };
    const std::vector<std::uint64_t> plain = passCycles(0);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(passCycles(1), plain) << "breakpoints";
    EXPECT_EQ(passCycles(2), plain) << "single steps";
}

TEST(MachineDebug, HardFaultStopsAtTheHandlerWithTheFrameStacked) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("hardfault");
    Machine& m = *s.machine;
    m.setStopOnHardFault(true);
    ASSERT_EQ(runOn(m), StopReason::debug);
    EXPECT_EQ(m.debugStop().kind, DebugStop::Kind::hardFault);
    EXPECT_EQ(m.debugStop().pc, s.symbol("fault_here"));
    EXPECT_EQ(m.debugRegister(15), s.symbol("on_fault"));
    EXPECT_EQ(m.debugRegister(14), 0xFFFF'FFF9u);
    std::uint8_t frame[32];
    ASSERT_TRUE(m.debugRead(m.debugRegister(13), frame, 32));
    const std::uint32_t stackedPc = frame[24] | frame[25] << 8 | frame[26] << 16 | static_cast<std::uint32_t>(frame[27]) << 24;
    EXPECT_EQ(stackedPc, s.symbol("fault_here"));
}

TEST(MachineDebug, MemoryReadsAndWritesWithoutRunning) {
    SKIP_WITHOUT_SNIPPETS();
    SnippetMachine s("debug");
    Machine& m = *s.machine;
    const std::uint64_t before = m.cycles();
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(m.debugWrite(results + 1, bytes, 5));
    std::uint8_t back[7] = {};
    ASSERT_TRUE(m.debugRead(results, back, 7));
    EXPECT_EQ(back[0], 0xEF);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i + 1], bytes[i]);
    // The vector table's first word in flash; a peripheral register (CPUID);
    // nothing at all between the memories.
    std::uint8_t word[4];
    ASSERT_TRUE(m.debugRead(0, word, 4));
    EXPECT_EQ(word[0] | word[1] << 8 | word[2] << 16 | static_cast<std::uint32_t>(word[3]) << 24, 0x1000'8000u);
    ASSERT_TRUE(m.debugRead(0xE000'ED00, word, 4));
    EXPECT_EQ(word[3] << 24 | word[2] << 16, 0x410C'0000u);
    EXPECT_FALSE(m.debugRead(0x0800'0000, word, 4));
    EXPECT_EQ(m.cycles(), before);
}

}  // namespace
}  // namespace emu
