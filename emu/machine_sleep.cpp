// The machine's sleep logic: WFI and WFE, and a branch to itself, skip to
// the next event that can wake the core; with nothing left to wake it, or
// interrupts masked for good, the run halts.
#include "machine.hpp"

namespace emu {

namespace {
constexpr std::uint32_t maskedWakeLimit = 1000;
}  // namespace

void Machine::idle(std::uint32_t pc) {
    const bool primask = cpu_->reg(CoreRegister::primask) != 0;
    if (primask && !nvic_.isPending(map::exc::nmi)) {
        requestStop(StopReason::halted, "halted: the core spins at " + where(pc) + " with interrupts masked (PRIMASK set)");
        return;
    }
    // Only an exception can leave the loop: skip to the next event.
    if (nvic_.next(primask) == 0) {
        const std::uint64_t next = scheduler_.next();
        if (next != Scheduler::never && next > clock_.cycles) {
            if (profiler_) profiler_->onSleep(next - clock_.cycles);
            clock_.cycles = next;
        }
    }
    wake();
}

bool Machine::sleep(std::uint32_t pc) {
    const bool primask = cpu_->reg(CoreRegister::primask) != 0;
    wake();
    if (nvic_.highestPending() != 0) {
        // Wakes at once. With interrupts masked that repeats forever in a
        // loop around WFI unless the firmware takes the interrupt.
        if (primask && ++maskedWakes_ > maskedWakeLimit) {
            requestStop(StopReason::halted, "halted: sleeping at " + where(pc - 2) + " with interrupts masked (PRIMASK set)");
        }
        return true;
    }
    maskedWakes_ = 0;
    // The run's own deadline wakes nothing on the chip.
    if (scheduler_.nextExcept(deadlineEvent_) == Scheduler::never && !nvic_.anyIrqEnabled()) return false;
    while (nvic_.highestPending() == 0 && !stopPending()) {
        const std::uint64_t next = scheduler_.next();
        if (next == Scheduler::never) return false;
        if (next > clock_.cycles) {
            if (profiler_) profiler_->onSleep(next - clock_.cycles);
            clock_.cycles = next;
        }
        runDueEvents();
    }
    return true;
}

}  // namespace emu
