// Behaviours where both cores must follow ARMv6-M, checked on each core: the
// stack pointer's bits 1:0 are ignored on every write, and a locked-up core
// shows the lockup address as its PC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core_program.hpp"
#include "hex.hpp"

namespace emu::test {
namespace {

constexpr std::uint32_t code = 0x200, handler = 0x300;
constexpr std::uint32_t stack = 0x1000'0F00, marker = 0x5A;
constexpr std::uint16_t pushR1 = 0xB402, movR2Sp = 0x466A, idle = 0xE7FE, svc = 0xDF00;

// Ends with "push {r1}; mov r2, sp; b .": the push must land on the aligned
// stack and r2 read the aligned SP.
struct SpWrite {
    const char* name;
    std::vector<std::uint16_t> code;  // before the push
    std::uint32_t r0;
    std::vector<std::uint16_t> svcHandler;  // empty: none
};

struct Run {
    DebugStop stop;
    std::uint32_t r2 = 0, pushed = 0;
};

Run runToEnd(Machine& m, std::uint32_t end) {
    DebugAccess d(m);
    Run r;
    r.stop = d.runUntil(m.cycles() + 10'000, {end}, {});
    r.r2 = d.readRegister(CoreRegister::r2);
    std::uint8_t bytes[4] = {};
    d.readMemory(stack - 4, bytes);
    std::memcpy(&r.pushed, bytes, 4);
    return r;
}

void expectAlignedPush(const Run& r, std::uint32_t end) {
    ASSERT_EQ(r.stop.reason, StopReason::breakpoint) << nameOf(r.stop.reason) << ": " << r.stop.message;
    EXPECT_EQ(r.stop.pc, end);
    EXPECT_EQ(r.r2, stack - 4) << "SP after the push";
    EXPECT_EQ(r.pushed, marker) << "the pushed word";
}

TEST(StackPointer, BitsOneAndZeroAreIgnoredOnEveryWriteByAnInstruction) {
    const SpWrite cases[] = {
        {"MOV SP, r0", {0x4685}, stack | 3u, {}},
        {"ADD SP, r0", {0x4485}, 3u, {}},
        {"MSR MSP, r0", {0xF380, 0x8808}, stack | 3u, {}},
        // MSR PSP, r0; MOVS r3, #2; MSR CONTROL, r3 (thread mode on PSP from here); ISB
        {"MSR PSP, r0 then PSP in use", {0xF380, 0x8809, 0x2302, 0xF383, 0x8814, 0xF3BF, 0x8F6F}, stack | 3u, {}},
        // SVC; the handler adds 3 to MSP (its frame) and returns: the frame is popped from the aligned MSP.
        // MRS r0, MSP; ADDS r0, #3; MSR MSP, r0; BX LR
        {"MSR MSP in a handler, then the exception return", {svc}, 0, {0xF3EF, 0x8008, 0x3003, 0xF380, 0x8808, 0x4770}},
    };
    for (CoreKind core : cores()) {
        for (const SpWrite& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + nameOf(core));
            CoreProgram p;
            std::vector<std::uint16_t> body = c.code;
            body.insert(body.end(), {pushR1, movR2Sp, idle});
            p.code(code, body);
            if (!c.svcHandler.empty()) {
                p.code(handler, c.svcHandler);
                p.vector(11, handler);
            }
            MachineOptions o;
            o.core = core;
            auto m = p.machine(o);
            ASSERT_EQ(m->setupError(), "");
            DebugAccess d(*m);
            d.writeRegister(CoreRegister::sp, stack);
            d.writeRegister(CoreRegister::r0, c.r0);
            d.writeRegister(CoreRegister::r1, marker);
            d.writeRegister(CoreRegister::pc, code);
            const std::uint32_t end = code + 2u * static_cast<std::uint32_t>(body.size() - 1);
            expectAlignedPush(runToEnd(*m, end), end);
            EXPECT_EQ(m->hardFaultCount(), 0u);
        }
    }
}

TEST(StackPointer, BitsOneAndZeroAreIgnoredWhenTheDebuggerWritesItAndRefusedInASnapshot) {
    for (CoreKind core : cores()) {
        SCOPED_TRACE(nameOf(core));
        CoreProgram p;
        p.code(code, {pushR1, movR2Sp, idle});
        const std::uint32_t end = code + 4;
        MachineOptions o;
        o.core = core;
        {
            SCOPED_TRACE("the debugger");
            for (CoreRegister r : {CoreRegister::sp, CoreRegister::msp}) {
                auto m = p.machine(o);
                DebugAccess d(*m);
                d.writeRegister(r, stack | 3u);
                EXPECT_EQ(d.readRegister(CoreRegister::sp), stack) << nameOf(r);
                d.writeRegister(CoreRegister::psp, 0x1000'0403u);
                EXPECT_EQ(d.readRegister(CoreRegister::psp), 0x1000'0400u);
                d.writeRegister(CoreRegister::r1, marker);
                d.writeRegister(CoreRegister::pc, code);
                expectAlignedPush(runToEnd(*m, end), end);
            }
        }
        {
            SCOPED_TRACE("a snapshot");
            auto m = p.machine(o);
            DebugAccess d(*m);
            d.writeRegister(CoreRegister::sp, stack);
            Machine::StateSections s;
            m->saveState(s);
            // The saved MSP with bits 1:0 set: no core of this machine writes
            // one, so the file is refused, naming the field.
            std::vector<std::uint8_t>& regs = s["CORE"];
            ASSERT_EQ(regs.size(), 4u * coreRegisterCount);
            regs[4 * static_cast<std::size_t>(CoreRegister::msp)] |= 3u;
            auto restored = p.machine(o);
            std::string error;
            EXPECT_FALSE(restored->loadState(s, error));
            EXPECT_NE(error.find("'CORE'"), std::string::npos) << error;
            EXPECT_NE(error.find("MSP"), std::string::npos) << error;
        }
    }
}

// Every way to lock up: the core stops with the lockup address as its PC
// and a message naming the instruction, the same on each core.
TEST(Lockup, TheCoreShowsTheLockupAddressAndTheMessageNamesTheInstruction) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> thread;
        int exception;  // the handler's
        std::vector<std::uint16_t> handlerCode;
        std::uint32_t named;  // the address of the instruction the message names
        std::string message;  // before that address
        std::uint32_t sp = stack;
    };
    const std::string badReturn = "lockup: exception return to 0xFFFFFFF5 (no EXC_RETURN value), at ";
    const Case cases[] = {
        // MOVS r0, #10; MVNS r0, r0 (0xFFFFFFF5); BX r0
        {"BX to a reserved EXC_RETURN", {svc, idle}, 11, {0x200A, 0x43C0, 0x4700}, handler + 4, badReturn},
        // ...; PUSH {r0}; POP {PC}
        // MOVS r0, #7; MVNS r0, r0 (0xFFFFFFF8: bit 0 clear, no return to thread mode); BX r0
        {"BX to an EXC_RETURN with bit 0 clear", {svc, idle}, 11, {0x2007, 0x43C0, 0x4700}, handler + 4,
         "lockup: exception return to 0xFFFFFFF8 (no EXC_RETURN value), at "},
        {"POP {PC} of a reserved EXC_RETURN", {svc, idle}, 11, {0x200A, 0x43C0, 0xB401, 0xBD00}, handler + 6, badReturn},
        // UDF in the thread, UDF in the HardFault handler
        {"a fault in the HardFault handler", {0xDE01, idle}, 3, {0xDE02}, handler,
         "lockup: undefined instruction DE02 inside the HardFault handler, at PC "},
        // SVC with no room below the SP for the frame
        {"an exception entry with no room for the frame", {svc, idle}, 11, {0x4770}, code + 2,
         "lockup: exception 11 entry with the stack pointer 0x10000010: no room for its frame in RAM (stack overflow), at ",
         0x1000'0010},
    };
    for (CoreKind core : cores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + nameOf(core));
            CoreProgram p;
            p.code(code, c.thread);
            p.code(handler, c.handlerCode);
            p.vector(c.exception, handler);
            MachineOptions o;
            o.core = core;
            const auto start = [&](Machine& m) {
                DebugAccess d(m);
                d.writeRegister(CoreRegister::sp, c.sp);
                d.writeRegister(CoreRegister::pc, code);
            };
            const std::string message = c.message + hex(c.named);
            {
                auto m = p.machine(o);
                start(*m);
                DebugAccess d(*m);
                DebugStop stop = d.runUntil(m->cycles() + 10'000, {}, {});
                if (stop.reason == StopReason::hardFault) stop = d.runUntil(m->cycles() + 10'000, {}, {});
                EXPECT_EQ(stop.reason, StopReason::lockup) << nameOf(stop.reason) << ": " << stop.message;
                EXPECT_EQ(stop.message, message);
                EXPECT_EQ(stop.pc, Machine::lockupAddress);
                EXPECT_EQ(d.readRegister(CoreRegister::pc), Machine::lockupAddress);
            }
            {
                auto m = p.machine(o);
                start(*m);
                ASSERT_EQ(m->run(m->cycles() + 10'000), StopReason::halted) << "no lockup";
                EXPECT_EQ(m->stopMessage(), message);
                EXPECT_EQ(m->reg(CoreRegister::pc), Machine::lockupAddress);
                // It stays locked up: a later run or step does nothing, until a reset.
                const std::uint64_t cycles = m->cycles();
                EXPECT_EQ(m->run(m->cycles() + 10'000), StopReason::halted);
                EXPECT_EQ(m->stopMessage(), message);
                DebugAccess d(*m);
                const DebugStop step = d.step();
                EXPECT_EQ(step.reason, StopReason::lockup) << nameOf(step.reason);
                EXPECT_EQ(step.message, message);
                EXPECT_EQ(step.pc, Machine::lockupAddress);
                EXPECT_EQ(m->cycles(), cycles);
                d.reset();
                EXPECT_EQ(d.readRegister(CoreRegister::pc), CoreProgram::idle);
                EXPECT_EQ(m->run(m->cycles() + 1'000), StopReason::deadline) << m->stopMessage();
                EXPECT_EQ(m->reg(CoreRegister::pc), CoreProgram::idle) << "it runs the reset vector's loop";
            }
        }
    }
}

}  // namespace
}  // namespace emu::test
