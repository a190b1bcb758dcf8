// The debugger's view of the machine, on every core: registers, memory,
// single steps, breakpoints and watchpoints, and the stop reasons.
#include <gtest/gtest.h>

#include "core_program.hpp"

namespace emu::test {
namespace {

constexpr std::uint32_t code = 0x200, data = 0x1000'0040;

// movs r0, #5; str r0, [r1] (r1 = data); ldr r2, [r1]; adds r0, #1; b .
CoreProgram program() {
    CoreProgram p;
    p.code(code, {0x2005, 0x6008, 0x680A, 0x3001, 0xE7FE});
    return p;
}

struct Started {
    std::unique_ptr<Machine> machine;
    explicit Started(CoreKind core) {
        MachineOptions o;
        o.core = core;
        machine = program().machine(o);
        DebugAccess d(*machine);
        d.writeRegister(CoreRegister::r1, data);
        d.writeRegister(CoreRegister::pc, code);
    }
};

TEST(DebugAccess, StepsOneInstructionAtATime) {
    for (CoreKind core : cores()) {
        Started s(core);
        DebugAccess d(*s.machine);
        const std::uint32_t expected[][2] = {{code + 2, 5}, {code + 4, 5}, {code + 6, 5}, {code + 8, 6}};  // pc, r0
        for (const auto& e : expected) {
            const DebugStop stop = d.step();
            EXPECT_EQ(stop.reason, StopReason::step) << nameOf(core) << stop.message;
            EXPECT_EQ(d.readRegister(CoreRegister::pc), e[0]) << nameOf(core);
            EXPECT_EQ(d.readRegister(CoreRegister::r0), e[1]) << nameOf(core);
        }
        EXPECT_EQ(d.readRegister(CoreRegister::r2), 5u) << "the load read what the store wrote";
    }
}

TEST(DebugAccess, WatchpointsStopAfterTheAccessOfTheirKind) {
    struct Case {
        WatchKind kind;
        std::uint32_t pcAfter;  // the instruction after the access
        bool write;
    };
    const Case cases[] = {{WatchKind::write, code + 4, true}, {WatchKind::read, code + 6, false}, {WatchKind::access, code + 4, true}};
    for (CoreKind core : cores()) {
        for (const Case& c : cases) {
            Started s(core);
            DebugAccess d(*s.machine);
            const DebugStop stop = d.runUntil(s.machine->cycles() + 1000, {}, {{data + 2, 2, c.kind}});
            ASSERT_EQ(stop.reason, StopReason::watchpoint) << nameOf(core) << " " << nameOf(stop.reason) << stop.message;
            EXPECT_EQ(stop.address, data + 2) << nameOf(core);
            EXPECT_EQ(stop.write, c.write) << nameOf(core);
            if (core == CoreKind::own) {
                EXPECT_EQ(stop.pc, c.pcAfter);  // Unicorn stops at the end of its block
            }
        }
    }
}

TEST(DebugAccess, BreakpointsStopBeforeTheirInstructionAndContinuePastIt) {
    for (CoreKind core : cores()) {
        Started s(core);
        DebugAccess d(*s.machine);
        // The branch to itself at code + 8 (on the Unicorn core, which stops
        // at block starts only, when the loop comes round to it).
        DebugStop stop = d.runUntil(s.machine->cycles() + 1000, {code + 8}, {});
        ASSERT_EQ(stop.reason, StopReason::breakpoint) << nameOf(core) << stop.message;
        EXPECT_EQ(stop.address, code + 8);
        EXPECT_EQ(d.readRegister(CoreRegister::r0), 6u);
        // Continuing from it runs the loop until the deadline.
        stop = d.runUntil(s.machine->cycles() + 200, {}, {});
        EXPECT_EQ(stop.reason, StopReason::deadline) << nameOf(core);
    }
}

TEST(DebugAccess, ReadsAndWritesMemoryWithoutTheBus) {
    Started s(CoreKind::own);
    DebugAccess d(*s.machine);
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(d.writeMemory(data, bytes));
    std::uint8_t back[4] = {};
    EXPECT_TRUE(d.readMemory(data, back));
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
    std::uint8_t word[4];
    EXPECT_FALSE(d.readMemory(0x4004'8000, word)) << "peripheral registers are not read";
    EXPECT_FALSE(d.readMemory(0x1000'7FFE, word)) << "not all of it is RAM";
    // Patching code in flash takes effect: movs r0, #9 instead of #5.
    const std::uint8_t patch[2] = {0x09, 0x20};
    EXPECT_TRUE(d.writeMemory(code, patch));
    d.step();
    EXPECT_EQ(d.readRegister(CoreRegister::r0), 9u);
}

TEST(DebugAccess, ZeroLengthAccessesTouchNothingAnywhere) {
    Started s(CoreKind::own);
    DebugAccess d(*s.machine);
    // Empty spans (a null data pointer) at flash, RAM, a peripheral, past the end of RAM and nowhere.
    for (const std::uint32_t at : {0u, code, data, 0x1000'8000u, 0x4004'8000u, 0xFFFF'FFFFu}) {
        SCOPED_TRACE(at);
        EXPECT_TRUE(d.readMemory(at, std::span<std::uint8_t>{}));
        EXPECT_TRUE(d.writeMemory(at, std::span<const std::uint8_t>{}));
    }
    d.step();
    EXPECT_EQ(d.readRegister(CoreRegister::r0), 5u) << "the code is as it was";
}

TEST(DebugAccess, NamesAHardFaultAsItsStop) {
    for (CoreKind core : cores()) {
        Started s(core);
        DebugAccess d(*s.machine);
        d.writeRegister(CoreRegister::r1, data + 1);  // the store is unaligned
        const DebugStop stop = d.runUntil(s.machine->cycles() + 1000, {}, {});
        EXPECT_EQ(stop.reason, StopReason::hardFault) << nameOf(core) << " " << nameOf(stop.reason);
        EXPECT_EQ(stop.message, "unaligned word store to 0x10000041") << nameOf(core);
        EXPECT_EQ(d.readRegister(CoreRegister::xpsr) & 0x1FFu, 3u);
    }
}

TEST(DebugAccess, CodeRunningOffTheEndOfRamFaultsOnTheFetchPastIt) {
    // movs r0, #7; movs r0, #8 in the last four bytes of SRAM0, then nothing
    // is there: both run, and the fetch after them is the fault.
    constexpr std::uint32_t ramEnd = 0x1000'8000;
    for (CoreKind core : cores()) {
        Started s(core);
        DebugAccess d(*s.machine);
        const std::uint8_t tail[4] = {0x07, 0x20, 0x08, 0x20};
        ASSERT_TRUE(d.writeMemory(ramEnd - 4, tail));
        d.writeRegister(CoreRegister::sp, ramEnd - 0x100);
        d.writeRegister(CoreRegister::pc, ramEnd - 4);
        const DebugStop stop = d.runUntil(s.machine->cycles() + 1000, {}, {});
        ASSERT_EQ(stop.reason, StopReason::hardFault) << nameOf(core) << " " << nameOf(stop.reason) << stop.message;
        EXPECT_NE(stop.message.find("instruction fetch from 0x10008000"), std::string::npos) << nameOf(core) << stop.message;
        EXPECT_EQ(d.readRegister(CoreRegister::r0), 8u) << nameOf(core);
    }
}

}  // namespace
}  // namespace emu::test
