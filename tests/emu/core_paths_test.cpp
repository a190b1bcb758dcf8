// Behaviours of the cores that their fast paths could break without the
// random differential test noticing: shifts by a register amount at the
// edges, loads inside fused pairs heard by a data watcher, code in RAM
// rewritten and run again, and the boundary an interrupt is taken at.
#include <gtest/gtest.h>

#include "core_program.hpp"

namespace emu::test {
namespace {

constexpr std::uint32_t code = 0x200, handler = 0x300;
constexpr std::uint32_t carryBit = 1u << 29, tBit = 1u << 24;

std::unique_ptr<Machine> startAt(const CoreProgram& p, CoreKind core) {
    MachineOptions o;
    o.core = core;
    o.flashPenalty = 0;  // cycles are the timing table's alone
    auto m = p.machine(o);
    DebugAccess(*m).writeRegister(CoreRegister::pc, code);
    return m;
}

// LSLS, LSRS, ASRS and RORS r0, r1 (register forms): the amount is the low
// byte of r1; 0 keeps the value and the carry; 32 and more shift all out.
TEST(CorePaths, ShiftsByARegisterAmountGiveTheResultAndCarryOfTheArchitecture) {
    enum Shift : std::uint16_t { lsl = 0x4088, lsr = 0x40C8, asr = 0x4108, ror = 0x41C8 };
    struct Case {
        Shift op;
        std::uint32_t value, amount, result;
        int carry;  // -1: unchanged
    };
    constexpr std::uint32_t a = 0x8000'0001, b = 0x7FFF'FFFE;
    const Case cases[] = {
        {lsl, a, 0, a, -1}, {lsl, a, 1, 2, 1}, {lsl, a, 31, 0x8000'0000, 0}, {lsl, a, 32, 0, 1},
        {lsl, a, 33, 0, 0}, {lsl, a, 255, 0, 0}, {lsl, a, 256, a, -1},
        {lsl, b, 1, 0xFFFF'FFFC, 0}, {lsl, b, 31, 0, 1}, {lsl, b, 32, 0, 0}, {lsl, b, 33, 0, 0},
        {lsr, a, 0, a, -1}, {lsr, a, 1, 0x4000'0000, 1}, {lsr, a, 31, 1, 0}, {lsr, a, 32, 0, 1},
        {lsr, a, 33, 0, 0}, {lsr, a, 255, 0, 0}, {lsr, a, 0x120, 0, 1},
        {lsr, b, 1, 0x3FFF'FFFF, 0}, {lsr, b, 31, 0, 1}, {lsr, b, 32, 0, 0},
        {asr, a, 0, a, -1}, {asr, a, 1, 0xC000'0000, 1}, {asr, a, 31, 0xFFFF'FFFF, 0},
        {asr, a, 32, 0xFFFF'FFFF, 1}, {asr, a, 33, 0xFFFF'FFFF, 1}, {asr, a, 255, 0xFFFF'FFFF, 1},
        {asr, b, 1, 0x3FFF'FFFF, 0}, {asr, b, 31, 0, 1}, {asr, b, 32, 0, 0}, {asr, b, 255, 0, 0},
        {ror, a, 0, a, -1}, {ror, a, 1, 0xC000'0000, 1}, {ror, a, 31, 3, 0}, {ror, a, 32, a, 1},
        {ror, a, 33, 0xC000'0000, 1}, {ror, a, 255, 3, 0},
        {ror, b, 1, 0x3FFF'FFFF, 0}, {ror, b, 31, 0xFFFF'FFFC, 1}, {ror, b, 32, b, 0}, {ror, b, 255, 0xFFFF'FFFC, 1},
    };
    for (CoreKind core : cores()) {
        for (const Case& c : cases) {
            for (const bool carryIn : {false, true}) {
                CoreProgram p;
                p.code(code, {static_cast<std::uint16_t>(c.op), 0xE7FE});
                auto m = startAt(p, core);
                DebugAccess d(*m);
                d.writeRegister(CoreRegister::r0, c.value);
                d.writeRegister(CoreRegister::r1, c.amount);
                d.writeRegister(CoreRegister::xpsr, tBit | (carryIn ? carryBit : 0u));
                ASSERT_EQ(d.step().reason, StopReason::step);
                const char* name = c.op == lsl ? "LSLS" : c.op == lsr ? "LSRS" : c.op == asr ? "ASRS" : "RORS";
                const std::string what = std::string(name) + " of " + std::to_string(c.value) + " by " +
                                         std::to_string(c.amount) + ", carry in " + (carryIn ? "1" : "0") +
                                         " on the " + nameOf(core) + " core";
                const std::uint32_t xpsr = d.readRegister(CoreRegister::xpsr);
                EXPECT_EQ(d.readRegister(CoreRegister::r0), c.result) << what;
                EXPECT_EQ((xpsr & carryBit) != 0, c.carry < 0 ? carryIn : c.carry == 1) << what;
                EXPECT_EQ((xpsr >> 31) != 0, (c.result >> 31) != 0) << what << ": N";
                EXPECT_EQ((xpsr >> 30 & 1u) != 0, c.result == 0) << what << ": Z";
                EXPECT_EQ(d.readRegister(CoreRegister::r1), c.amount) << what;
            }
        }
    }
}

// The own core runs these pairs as one handler (own_execute.cpp); a data watcher
// still hears each access in them and the run stops between the two.
TEST(CorePaths, ADataWatcherHearsTheAccessesInsideFusedPairs) {
    constexpr std::uint32_t base = 0x1000'0100, loaded = base + 4, stored = 0x1000'0200;
    constexpr std::uint32_t word = 0x1234'56A5;
    struct Case {
        const char* pair;
        std::uint16_t first, second;
        Watchpoint watch;
        std::uint32_t stopPc;   // on the own core: after the access
        std::uint32_t r2, r3;   // once both have run
    };
    const Case cases[] = {
        // ldrb r2, [r0, r1]; lsls r3, r2, #4
        {"LDRB then LSL", 0x5C42, 0x0113, {loaded, 1, WatchKind::read}, code + 2, 0xA5, 0xA50},
        // ldr r2, [r0, r1]; lsls r3, r2, #4
        {"LDR then LSL", 0x5842, 0x0113, {loaded, 4, WatchKind::read}, code + 2, word, word << 4},
        // ldr r2, [r0, r1]; str r2, [r4]
        {"LDR then STR, the load", 0x5842, 0x6022, {loaded + 2, 2, WatchKind::access}, code + 2, word, 0x33},
        {"LDR then STR, the store", 0x5842, 0x6022, {stored, 4, WatchKind::write}, code + 4, word, 0x33},
        // strb r2, [r4]; add r3, r5
        {"STRB then ADD", 0x7022, 0x442B, {stored, 1, WatchKind::write}, code + 2, 0x77, 0x33 + 0x1000},
    };
    const auto check = [&](CoreKind core, const Case& c) {
        SCOPED_TRACE(std::string(c.pair) + " on the " + nameOf(core) + " core");
        CoreProgram p;
        p.code(code, {c.first, c.second, 0xE7FE});
        auto m = startAt(p, core);
        DebugAccess d(*m);
        const std::uint8_t bytes[4] = {0xA5, 0x56, 0x34, 0x12};
        ASSERT_TRUE(d.writeMemory(loaded, bytes));
        const std::uint32_t regs[] = {base, 4, 0x77, 0x33, stored, 0x1000};
        for (int r = 0; r < 6; ++r) d.writeRegister(static_cast<CoreRegister>(r), regs[r]);
        const DebugStop s = d.runUntil(m->cycles() + 1000, {}, {c.watch});
        ASSERT_EQ(s.reason, StopReason::watchpoint) << nameOf(s.reason) << " " << s.message;
        EXPECT_EQ(s.address, c.watch.address);
        if (core == CoreKind::own) {
            EXPECT_EQ(s.pc, c.stopPc);
            if (c.stopPc == code + 2) {
                EXPECT_EQ(d.readRegister(CoreRegister::r3), 0x33u) << "the second one has not run";
            }
        }
        EXPECT_EQ(d.runUntil(m->cycles() + 100, {}, {}).reason, StopReason::deadline);
        EXPECT_EQ(d.readRegister(CoreRegister::r2), c.r2);
        EXPECT_EQ(d.readRegister(CoreRegister::r3), c.r3);
    };
    for (CoreKind core : cores())
        for (const Case& c : cases) check(core, c);
}

// A function in RAM (a fused pair, then BX LR) called, rewritten by one
// store, and called again runs its new code.
TEST(CorePaths, CodeInRamRewrittenByOneStoreRunsAsRewritten) {
    constexpr std::uint32_t function = 0x1000'0400;
    struct Case {
        const char* what;
        std::uint16_t store;  // of r6 to r5 = function
        std::uint32_t value;
        std::uint32_t r0, r1;  // after the second call
    };
    const Case cases[] = {
        // str r6, [r5]: lsls r0, r2, #2; lsls r1, r0, #3
        {"a word over both", 0x602E, 0x00C1'0090, 4, 32},
        // strh r6, [r5, #2]: lsls r1, r0, #3 in place of the second
        {"a halfword over the second", 0x806E, 0x00C1, 2, 16},
    };
    const auto check = [&](CoreKind core, const Case& c) {
        SCOPED_TRACE(std::string(c.what) + " on the " + nameOf(core) + " core");
        // blx r4; mov r7, r1; <store>; blx r4; b .
        CoreProgram p;
        p.code(code, {0x47A0, 0x460F, c.store, 0x47A0, 0xE7FE});
        auto m = startAt(p, core);
        DebugAccess d(*m);
        // lsls r0, r2, #1; lsls r1, r0, #1; bx lr
        const std::uint8_t original[6] = {0x50, 0x00, 0x41, 0x00, 0x70, 0x47};
        ASSERT_TRUE(d.writeMemory(function, original));
        d.writeRegister(CoreRegister::r2, 1);
        d.writeRegister(CoreRegister::r4, function | 1u);
        d.writeRegister(CoreRegister::r5, function);
        d.writeRegister(CoreRegister::r6, c.value);
        const DebugStop s = d.runUntil(m->cycles() + 1000, {code + 8}, {});
        ASSERT_EQ(s.reason, StopReason::breakpoint) << nameOf(s.reason) << " " << s.message;
        EXPECT_EQ(d.readRegister(CoreRegister::r7), 4u) << "the first call ran the original";
        EXPECT_EQ(d.readRegister(CoreRegister::r0), c.r0);
        EXPECT_EQ(d.readRegister(CoreRegister::r1), c.r1);
    };
    for (CoreKind core : cores())
        for (const Case& c : cases) check(core, c);
}

// Where the own core takes an interrupt that becomes takeable inside an
// instruction: at the boundary right after it, 15 cycles of entry later, the
// next instruction not run (the Unicorn core takes interrupts between its
// blocks, so only the own core is held to the cycle).
TEST(CorePaths, AnInterruptIsTakenAtTheBoundaryRightAfterTheInstructionThatAllowsIt) {
    constexpr std::uint32_t iser = 0xE000'E100, ispr = 0xE000'E200;
    constexpr std::uint32_t ahbClockCtrl = 0x4004'8080, pintSel0 = 0x4004'8178, pint = 0xA000'4000;
    constexpr std::uint32_t dir0 = 0xA000'2000, bytePin2 = 0xA000'0002;
    struct Case {
        const char* what;
        std::vector<std::uint16_t> program;
        std::vector<std::uint32_t> registers;  // r0 up
        std::uint32_t allowing;                // the instruction after which it is taken
        std::uint32_t cycles;                  // its own cycles
    };
    const Case cases[] = {
        {"pending while PRIMASK is set, then CPSIE",
         // cpsid i; str r1, [r0] (ISER); str r1, [r2] (ISPR); nop; movs r3, #0; cpsie i; adds r3, #1; b .
         {0xB672, 0x6001, 0x6011, 0xBF00, 0x2300, 0xB662, 0x3301, 0xE7FE},
         {iser, 1, ispr},
         code + 10,
         1},
        {"raised by a GPIO store through the pin interrupt",
         // str r1, [r0] (PINT clock on); str r3, [r2] (PINTSEL0 = P0.2); str r5, [r4, #8] (SIENR);
         // str r5, [r4, #0x24] (IST); str r5, [r6] (ISER); movs r3, #4; str r3, [r7] (P0.2 an output, low);
         // mov r0, r8; movs r3, #0; strb r5, [r0] (P0.2 high); adds r3, #1; b .
         {0x6001, 0x6013, 0x60A5, 0x6265, 0x6035, 0x2304, 0x603B, 0x4640, 0x2300, 0x7005, 0x3301, 0xE7FE},
         {ahbClockCtrl, 0x0001'005Fu | 1u << 19, pintSel0, 2, pint, 1, iser, dir0, bytePin2},
         code + 18,
         1},  // a store on the I/O port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreProgram p;
        p.code(code, c.program);
        p.vector(16, handler);  // IRQ 0 (the pin interrupt's channel 0)
        p.code(handler, {0xE7FE});
        auto m = startAt(p, CoreKind::own);
        DebugAccess d(*m);
        for (std::size_t r = 0; r < c.registers.size(); ++r) d.writeRegister(static_cast<CoreRegister>(r), c.registers[r]);
        DebugStop s = d.runUntil(m->cycles() + 1000, {c.allowing}, {});
        ASSERT_EQ(s.reason, StopReason::breakpoint) << nameOf(s.reason) << " " << s.message;
        const std::uint64_t before = m->cycles();
        s = d.runUntil(m->cycles() + 1000, {handler}, {});
        ASSERT_EQ(s.reason, StopReason::breakpoint) << nameOf(s.reason) << " " << s.message;
        EXPECT_EQ(m->cycles(), before + c.cycles + 15) << "the instruction, then the exception entry";
        EXPECT_EQ(d.readRegister(CoreRegister::r3), 0u) << "the instruction after it has not run";
        std::uint8_t frame[32];
        ASSERT_TRUE(d.readMemory(d.readRegister(CoreRegister::sp), frame));
        const std::uint32_t stackedPc = frame[24] | frame[25] << 8 | frame[26] << 16 | static_cast<std::uint32_t>(frame[27]) << 24;
        EXPECT_EQ(stackedPc, c.allowing + 2) << "it returns to the instruction after";
        EXPECT_EQ(d.readRegister(CoreRegister::xpsr) & 0x1FFu, 16u);
    }
}

}  // namespace
}  // namespace emu::test
