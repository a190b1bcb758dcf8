/*
 * Moves a core into and out of exception handlers by rewriting its registers around an eight-word
 * frame in RAM. Entry writes the frame and looks up the vector before it changes a register;
 * return first completes the active exception in the NVIC, then either chains into the next one or
 * unstacks. A failure comes back as ok = false with a message and charges no cycles, but the steps
 * made before it are not undone.
 */
#include "exception_unit.hpp"
#include "emu/machine/hex.hpp"

#include <cstdio>

#include "emu/machine/memory_map.hpp"
#include "emu/peripherals/nvic.hpp"

namespace emu {

namespace {

constexpr std::uint32_t xpsrThumb = 1u << 24;
constexpr std::uint32_t xpsrStackPadded = 1u << 9;
constexpr std::uint32_t flagsMask = 0xF000'0000u;

}  // namespace

std::uint32_t ExceptionUnit::vectorTable() const { return vectorTableBase ? vectorTableBase() : 0u; }

int ExceptionUnit::preempting(const Cpu& cpu) const { return nvic_.next(cpu.reg(CoreRegister::primask) != 0); }

// Entry n is at the table + 4n: with the table at 0x100, exception 15 is read from 0x13C. Outside
// memory readWord() gives 0, which fails the bit 0 test.
bool ExceptionUnit::vector(int exception, std::uint32_t& address, Result& r, std::uint32_t pc) const {
    address = memory_.readWord(vectorTable() + 4u * static_cast<std::uint32_t>(exception));
    if ((address & 1u) == 0 || !(map::inFlash(address) || map::inRam(address))) {
        r.ok = false;
        r.lockup = "lockup: the vector of exception " + std::to_string(exception) + " is " + hex(address) +
                   " (not a Thumb address in memory), at " + where_(pc);
        return false;
    }
    address &= ~1u;
    return true;
}

ExceptionUnit::Result ExceptionUnit::enter(Cpu& cpu, CoreClock& clock, int exception, std::uint32_t returnAddress) {
    Result r;
    r.exception = r.entered = exception;
    const bool fromThread = cpu.reg(CoreRegister::xpsr) % 512u == 0;
    const bool onPsp = fromThread && (cpu.reg(CoreRegister::control) & 2u) != 0;
    const std::uint32_t sp = cpu.reg(CoreRegister::sp);
    const bool padded = (sp & 4u) != 0;
    // With sp 0x20001004 (padded) the frame is at 0x20000FE0, 36 bytes down; with 0x20001000 it is
    // there too, 32 down, so stacked bit 9 must tell them apart.
    const std::uint32_t frame = (sp - 32u) & ~7u;
    const std::uint32_t xpsr = cpu.reg(CoreRegister::xpsr);
    // An old bit 9 is cleared first, or the return would skip a word that was never added.
    const std::uint32_t stackedPsr = (xpsr & ~xpsrStackPadded) | (padded ? xpsrStackPadded : 0u) | xpsrThumb;
    const std::uint32_t words[8] = {cpu.reg(CoreRegister::r0), cpu.reg(CoreRegister::r1), cpu.reg(CoreRegister::r2),
                                    cpu.reg(CoreRegister::r3), cpu.reg(CoreRegister::r12), cpu.reg(CoreRegister::lr),
                                    returnAddress & ~1u, stackedPsr};
    if (!memory_.writeStack(frame, words, 8)) {
        r.ok = false;
        r.lockup = "lockup: exception " + std::to_string(exception) + " entry with the stack pointer " + hex(sp) +
                   ": no room for its frame in RAM (stack overflow), at " + where_(returnAddress);
        return r;
    }
    std::uint32_t target = 0;
    if (!vector(exception, target, r, returnAddress)) return r;
    // Set while the core is still in its old mode, since sp means PSP or MSP by the mode: after
    // the xPSR write below, a thread's PSP would no longer be reached.
    cpu.setReg(CoreRegister::sp, frame);
    cpu.setReg(CoreRegister::lr, !fromThread ? returnToHandler : onPsp ? returnToThreadPsp : returnToThreadMsp);
    nvic_.activate(exception);
    cpu.setReg(CoreRegister::xpsr, (xpsr & flagsMask) | xpsrThumb | static_cast<std::uint32_t>(exception));
    cpu.setReg(CoreRegister::pc, target);
    r.target = target;
    r.cycles = entryCycles;
    clock.cycles += entryCycles;
    return r;
}

ExceptionUnit::Result ExceptionUnit::exceptionReturn(Cpu& cpu, CoreClock& clock, std::uint32_t excReturn) {
    Result r;
    const bool toPsp = excReturn == returnToThreadPsp;
    if (excReturn != returnToThreadMsp && excReturn != returnToThreadPsp && excReturn != returnToHandler) {
        r.ok = false;
        r.lockup = "lockup: exception return to " + hex(excReturn) + " (no EXC_RETURN value), at " +
                   where_(cpu.reg(CoreRegister::pc));
        return r;
    }
    // Before next(), so that the handler just ended no longer counts as active when the next is
    // chosen.
    r.exception = nvic_.complete();
    // Tail-chaining: a pending exception that beats the context returned to
    // runs now, on the frame that is already stacked.
    const int next = nvic_.next(cpu.reg(CoreRegister::primask) != 0);
    if (next != 0) {
        std::uint32_t target = 0;
        if (!vector(next, target, r, cpu.reg(CoreRegister::pc))) return r;
        nvic_.activate(next);
        const std::uint32_t xpsr = cpu.reg(CoreRegister::xpsr);
        // The same EXC_RETURN again: the chained handler's own return will unstack the frame left
        // here.
        cpu.setReg(CoreRegister::lr, excReturn);
        cpu.setReg(CoreRegister::xpsr, (xpsr & ~0x1FFu) | static_cast<std::uint32_t>(next));
        cpu.setReg(CoreRegister::pc, target);
        r.tailChained = true;
        r.entered = next;
        r.target = target;
        r.cycles = entryCycles;
        clock.cycles += entryCycles;
        return r;
    }
    // Named outright, not through sp, which still means MSP in handler mode.
    const CoreRegister stack = toPsp ? CoreRegister::psp : CoreRegister::msp;
    std::uint32_t sp = cpu.reg(stack);
    std::uint32_t words[8];
    if (!memory_.readStack(sp, words, 8)) {
        r.ok = false;
        r.lockup = "lockup: exception return with the stack pointer " + hex(sp) + " outside RAM";
        return r;
    }
    static constexpr CoreRegister restored[6] = {CoreRegister::r0, CoreRegister::r1,  CoreRegister::r2,
                                                 CoreRegister::r3, CoreRegister::r12, CoreRegister::lr};
    for (std::size_t i = 0; i < 6; ++i) cpu.setReg(restored[i], words[i]);
    // Undoes the entry: with bit 9 set, 0x20000FE0 + 32 + 4 gives back 0x20001004.
    sp += 32u + ((words[7] & xpsrStackPadded) != 0 ? 4u : 0u);
    cpu.setReg(stack, sp);
    // After complete(), this is the handler that was preempted; the number in the stacked xPSR is
    // not used.
    const auto ipsr = static_cast<std::uint32_t>(nvic_.activeException());
    cpu.setReg(CoreRegister::xpsr, (words[7] & flagsMask) | xpsrThumb | (excReturn == returnToHandler ? ipsr : 0u));
    cpu.setReg(CoreRegister::pc, words[6]);
    r.target = words[6] & ~1u;
    r.cycles = returnCycles;
    clock.cycles += returnCycles;
    return r;
}

}  // namespace emu
