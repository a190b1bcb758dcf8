// Exact cycle counts of short sequences on both cores and both flash models,
// and the exception timing and order they rest on.
#include <gtest/gtest.h>

#include <string>

#include "core_program.hpp"

namespace emu::test {
namespace {

constexpr std::uint32_t flashCode = 0x200, ramCode = 0x1000'0100, handler = 0x300;
constexpr std::uint16_t bNext = 0xE7FF;  // b to the next instruction: ends the sequence

struct Case {
    const char* name;
    std::vector<std::uint16_t> code;  // from A; then "b next"; the count stops at next
    std::vector<std::pair<CoreRegister, std::uint32_t>> registers;  // A + 4 below stands for the address A + 4
    bool returnAddressInR1 = false, returnAddressInR2 = false;       // r1/r2 = (A + 4) | 1
    // Cycles from A to the instruction after "b next", with 2 flash wait states:
    int prefetch, uncached;  // code in flash
    int ramPrefetch, ramUncached;  // the same code in SRAM0
};

const std::vector<Case>& cases() {
    using R = CoreRegister;
    static const std::vector<Case> c = {
        // movs r0, #0; beq L; nop; L: ...
        {"B<cond> taken", {0x2000, 0xD000, 0xBF00}, {}, false, false, 9, 9, 5, 5},
        // movs r0, #1; beq L; nop; L: ...
        {"B<cond> not taken", {0x2001, 0xD000, 0xBF00}, {}, false, false, 7, 9, 5, 5},
        {"BL", {0xF000, 0xF800}, {}, false, false, 9, 9, 5, 5},
        // push {r1}; pop {pc}
        {"POP {PC}", {0xB402, 0xBD00}, {}, true, false, 11, 11, 7, 7},
        // push {r1, r2}; pop {r2, pc}
        {"POP {R2, PC}", {0xB406, 0xBD04}, {}, false, true, 13, 13, 9, 9},
        // ldr r0, [r1]
        {"LDR from flash", {0x6808}, {{R::r1, 0x0}}, false, false, 6, 8, 4, 6},
        {"LDR from RAM", {0x6808}, {{R::r1, 0x1000'0000}}, false, false, 6, 6, 4, 4},
        // ldr r0, [pc, #0]: a literal in the code's own memory
        {"LDR literal", {0x4800}, {}, false, false, 6, 8, 4, 4},
        // str r0, [r1]: GPIO SET0 on the I/O port, and RAM on the AHB
        {"STR to GPIO (I/O port)", {0x6008}, {{R::r0, 0}, {R::r1, 0xA000'2200}}, false, false, 5, 5, 3, 3},
        {"LDR from GPIO (I/O port)", {0x6808}, {{R::r1, 0xA000'2100}}, false, false, 5, 5, 3, 3},
        {"STR to RAM", {0x6008}, {{R::r0, 0}, {R::r1, 0x1000'0000}}, false, false, 6, 6, 4, 4},
        // svc 0 into a handler in flash that returns at once (bx lr): entry 15, return 10
        {"SVC entry and return", {0xDF00}, {}, false, false, 36, 36, 32, 32},
    };
    return c;
}

struct Config {
    CoreKind core;
    FlashModel model;
    bool ram;
};

std::string describe(const Config& s) {
    return std::string(nameOf(s.core)) + " core, " + std::string(nameOf(s.model)) + (s.ram ? ", code in RAM" : ", code in flash");
}

// Cycles from A to the end of the case's code.
std::uint64_t measure(const Case& c, const Config& s, std::string& error) {
    CoreProgram p;
    const std::uint32_t a = s.ram ? ramCode : flashCode;
    std::vector<std::uint16_t> code = c.code;
    code.push_back(bNext);
    code.push_back(0xE7FE);  // b .
    p.code(handler, {0x4770});  // bx lr
    p.vector(11, handler);
    if (!s.ram) p.code(a, code);
    MachineOptions options;
    options.core = s.core;
    options.flashModel = s.model;
    std::unique_ptr<Machine> m = p.machine(options);
    if (!m->setupError().empty()) {
        error = m->setupError();
        return 0;
    }
    DebugAccess debug(*m);
    if (s.ram) {
        std::vector<std::uint8_t> bytes;
        for (std::uint16_t h : code) {
            bytes.push_back(static_cast<std::uint8_t>(h));
            bytes.push_back(static_cast<std::uint8_t>(h >> 8));
        }
        debug.writeMemory(a, bytes);
    }
    for (const auto& [r, v] : c.registers) debug.writeRegister(r, v);
    if (c.returnAddressInR1) debug.writeRegister(CoreRegister::r1, (a + 4) | 1u);
    if (c.returnAddressInR2) debug.writeRegister(CoreRegister::r2, (a + 4) | 1u);
    debug.writeRegister(CoreRegister::pc, a);
    const std::uint32_t end = a + 2u * static_cast<std::uint32_t>(c.code.size()) + 2u;
    const std::uint64_t start = m->cycles();
    const DebugStop stop = debug.runUntil(start + 10'000, {end}, {});
    if (stop.reason != StopReason::breakpoint || stop.pc != end) {
        error = std::string("stopped by ") + nameOf(stop.reason) + " at " + std::to_string(stop.pc) + ": " + stop.message;
        return 0;
    }
    return m->cycles() - start;
}

TEST(CycleCounts, OfShortSequencesAreExactOnEveryCoreAndFlashModel) {
    if (!coreAvailable(CoreKind::unicorn)) std::printf("Unicorn not built in: the own core only\n");
    for (CoreKind core : cores()) {
        for (FlashModel model : {FlashModel::prefetch, FlashModel::uncached}) {
            for (bool ram : {false, true}) {
                const Config s{core, model, ram};
                for (const Case& c : cases()) {
                    std::string error;
                    const std::uint64_t n = measure(c, s, error);
                    ASSERT_EQ(error, "") << c.name << ", " << describe(s);
                    const int expected = ram ? (model == FlashModel::prefetch ? c.ramPrefetch : c.ramUncached)
                                             : (model == FlashModel::prefetch ? c.prefetch : c.uncached);
                    EXPECT_EQ(n, static_cast<std::uint64_t>(expected)) << c.name << ", " << describe(s);
                }
            }
        }
    }
}

// A program that sets SysTick going with RVR = r2 and idles; the handler at
// `handler` returns at once.
CoreProgram sysTickProgram() {
    CoreProgram p;
    // str r2, [r1, #4] (RVR); str r0, [r1, #8] (CVR); str r0, [r1] (CSR = 7); b .
    p.code(flashCode, {0x604A, 0x6088, 0x6008, 0xE7FE});
    p.code(handler, {0x4770});
    p.vector(15, handler);
    return p;
}

TEST(SysTick, InterruptsEveryReloadValuePlusOneCycles) {
    for (CoreKind core : cores()) {
        for (std::uint32_t rvr : {99u, 1000u, 4799u}) {
            MachineOptions options;
            options.core = core;
            std::unique_ptr<Machine> m = sysTickProgram().machine(options);
            DebugAccess debug(*m);
            debug.writeRegister(CoreRegister::r0, 7);
            debug.writeRegister(CoreRegister::r1, 0xE000'E010);
            debug.writeRegister(CoreRegister::r2, rvr);
            debug.writeRegister(CoreRegister::pc, flashCode);
            std::uint64_t previous = 0;
            for (int i = 0; i < 4; ++i) {
                const DebugStop s = debug.runUntil(m->cycles() + 100'000, {handler}, {});
                ASSERT_EQ(s.reason, StopReason::breakpoint) << s.message;
                if (i > 0) {
                    EXPECT_EQ(m->cycles() - previous, rvr + 1u) << nameOf(core) << " core, RVR " << rvr;
                }
                previous = m->cycles();
            }
        }
    }
}

// IRQ 0's handler pends IRQ 1; which runs first depends on their priorities.
TEST(Interrupts, PreemptOnlyAtAHigherPriorityAndTailChainOtherwise) {
    constexpr std::uint32_t handler0 = 0x300, handler1 = 0x340;
    struct Order {
        const char* name;
        std::uint32_t priorities;  // IPR0: IRQ 0 in bits 7:0, IRQ 1 in 15:8
        std::uint32_t firstStop;   // handler 1's entry, or handler 0's return
        std::uint32_t lrInHandler1;
    };
    const Order orders[] = {
        {"equal priorities: IRQ 1 waits, then tail-chains", 0x0000'4040, handler0 + 4, 0xFFFF'FFF9},
        {"IRQ 1 higher: it preempts", 0x0000'0040, handler1, 0xFFFF'FFF1},
        {"IRQ 1 lower: it waits", 0x0000'8040, handler0 + 4, 0xFFFF'FFF9},
    };
    for (CoreKind core : cores()) {
        for (const Order& o : orders) {
            CoreProgram p;
            // str r5, [r6] (IPR0); str r0, [r1] (ISER = 3); str r2, [r4] (ISPR = 1); b .
            p.code(flashCode, {0x6035, 0x6008, 0x6022, 0xE7FE});
            // handler 0: str r3, [r4] (ISPR = 2); b next; bx lr (the branch
            // ends the Unicorn core's block, where it takes interrupts)
            p.code(handler0, {0x6023, bNext, 0x4770});
            p.code(handler1, {0x4770});
            p.vector(16, handler0);
            p.vector(17, handler1);
            MachineOptions options;
            options.core = core;
            std::unique_ptr<Machine> m = p.machine(options);
            DebugAccess debug(*m);
            const std::pair<CoreRegister, std::uint32_t> regs[] = {
                {CoreRegister::r0, 3},          {CoreRegister::r1, 0xE000'E100}, {CoreRegister::r2, 1},
                {CoreRegister::r3, 2},          {CoreRegister::r4, 0xE000'E200}, {CoreRegister::r5, o.priorities},
                {CoreRegister::r6, 0xE000'E400}, {CoreRegister::pc, flashCode}};
            for (const auto& [r, v] : regs) debug.writeRegister(r, v);
            const std::vector<std::uint32_t> stops = {handler0 + 4, handler1};
            const DebugStop first = debug.runUntil(m->cycles() + 10'000, stops, {});
            ASSERT_EQ(first.reason, StopReason::breakpoint) << o.name << first.message;
            EXPECT_EQ(first.pc, o.firstStop) << o.name << ", " << nameOf(core) << " core";
            DebugStop s = first;
            while (s.reason == StopReason::breakpoint && s.pc != handler1) s = debug.runUntil(m->cycles() + 10'000, stops, {});
            ASSERT_EQ(s.pc, handler1) << o.name;
            EXPECT_EQ(debug.readRegister(CoreRegister::xpsr) & 0x1FFu, 17u) << o.name;
            EXPECT_EQ(debug.readRegister(CoreRegister::lr), o.lrInHandler1) << o.name << ", " << nameOf(core) << " core";
        }
    }
}

// Thread mode on the process stack: the frame goes there, the handler runs
// on the main stack with EXC_RETURN 0xFFFFFFFD, and the return goes back.
TEST(Exceptions, FromThreadModeOnThePspStackThereAndReturnThere) {
    constexpr std::uint32_t psp = 0x1000'4000, after = flashCode + 14;  // the b . after svc
    for (CoreKind core : cores()) {
        CoreProgram p;
        // msr psp, r0; msr control, r1; isb; svc 0; b .
        p.code(flashCode, {0xF380, 0x8809, 0xF381, 0x8814, 0xF3BF, 0x8F6F, 0xDF00, 0xE7FE});
        p.code(handler, {0x4770});
        p.vector(11, handler);
        MachineOptions options;
        options.core = core;
        std::unique_ptr<Machine> m = p.machine(options);
        DebugAccess debug(*m);
        debug.writeRegister(CoreRegister::r0, psp);
        debug.writeRegister(CoreRegister::r1, 2);  // SPSEL
        debug.writeRegister(CoreRegister::pc, flashCode);
        DebugStop s = debug.runUntil(m->cycles() + 1000, {handler}, {});
        ASSERT_EQ(s.reason, StopReason::breakpoint) << nameOf(core) << s.message;
        EXPECT_EQ(debug.readRegister(CoreRegister::lr), 0xFFFF'FFFDu) << nameOf(core);
        EXPECT_EQ(debug.readRegister(CoreRegister::psp), psp - 32) << nameOf(core) << ": the frame is on the PSP";
        EXPECT_EQ(debug.readRegister(CoreRegister::sp), CoreProgram::stackTop) << nameOf(core) << ": the handler runs on MSP";
        s = debug.runUntil(m->cycles() + 1000, {after}, {});
        ASSERT_EQ(s.reason, StopReason::breakpoint) << nameOf(core) << s.message;
        EXPECT_EQ(debug.readRegister(CoreRegister::sp), psp) << nameOf(core);
        EXPECT_EQ(debug.readRegister(CoreRegister::msp), CoreProgram::stackTop) << nameOf(core);
        EXPECT_EQ(debug.readRegister(CoreRegister::control), 2u) << nameOf(core);
        EXPECT_EQ(debug.readRegister(CoreRegister::xpsr) & 0x1FFu, 0u) << nameOf(core);
    }
}

// The own core takes an interrupt that a store pends before the next
// instruction. (The Unicorn core takes interrupts between translated blocks
// only: at the end of the store's block.)
TEST(Interrupts, RaisedByAStoreAreTakenBeforeTheNextInstruction) {
    CoreProgram p;
    // str r0, [r1] (ISER = 1); str r2, [r4] (ISPR = 1); movs r7, #1; b .
    p.code(flashCode, {0x6008, 0x6022, 0x2701, 0xE7FE});
    p.code(handler, {0x4770});
    p.vector(16, handler);
    std::unique_ptr<Machine> m = p.machine({});
    DebugAccess debug(*m);
    const std::pair<CoreRegister, std::uint32_t> regs[] = {{CoreRegister::r0, 1}, {CoreRegister::r1, 0xE000'E100},
                                                           {CoreRegister::r2, 1}, {CoreRegister::r4, 0xE000'E200},
                                                           {CoreRegister::r7, 0}, {CoreRegister::pc, flashCode}};
    for (const auto& [r, v] : regs) debug.writeRegister(r, v);
    const DebugStop s = debug.runUntil(m->cycles() + 1000, {handler}, {});
    ASSERT_EQ(s.reason, StopReason::breakpoint) << s.message;
    EXPECT_EQ(debug.readRegister(CoreRegister::r7), 0u) << "the instruction after the store has not run";
    std::uint8_t frame[32];
    ASSERT_TRUE(debug.readMemory(debug.readRegister(CoreRegister::sp), frame));
    std::uint32_t stackedPc;
    std::memcpy(&stackedPc, frame + 24, 4);
    EXPECT_EQ(stackedPc, flashCode + 4) << "it returns to the instruction after the store";
}

}  // namespace
}  // namespace emu::test
