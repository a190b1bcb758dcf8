// The machine's fault reporter: what the core reports (faults, SVC, BKPT,
// exception returns, sleep) becomes a HardFault with its reason logged, an
// exception, a lockup or a stop with a message naming the code's place.
#include "machine.hpp"
#include "hex.hpp"

#include <cstdio>

namespace emu {

// Records and logs the fault, then locks the core up or enters the exception. The debugger is
// asked whether to stop only once the exception is taken.
void Machine::hardFault(std::uint32_t pc, const std::string& reason) {
    ++hardFaultCount_;
    // (Kept at a bounded length, as a snapshot holds them.)
    const std::string kept = reason.substr(0, maxFaultReason);
    // When the list is full the newest fault overwrites the last entry, so the earliest ones and
    // the latest survive while hardFaultCount_ goes on counting. With room for 8, the ninth fault
    // replaces the eighth.
    if (hardFaults_.size() < keptHardFaults) hardFaults_.push_back({kept, pc, clock_.cycles});
    else hardFaults_.back() = {kept, pc, clock_.cycles};
    log_.note("HardFault: " + reason + ", at PC " + where(pc));
    // HardFault cannot preempt itself or NMI, so a fault raised while either is active has no
    // handler to go to and ends in lockup.
    if (nvic_.isActive(map::exc::hardFault) || nvic_.isActive(map::exc::nmi)) {
        lockUp("lockup: " + reason + " inside the HardFault handler, at PC " + where(pc));
        return;
    }
    if (takeException(map::exc::hardFault, pc) && debugRun_ != nullptr && debugRun_->hardFault(reason))
        requestStop(StopReason::hardFault);
}

// Parks the PC at lockupAddress and halts the run; the debugger is told before the PC is
// overwritten.
void Machine::lockUp(const std::string& message) {
    lockup_ = message;
    if (debugRun_ != nullptr) debugRun_->lockup(message);
    cpu_->setReg(CoreRegister::pc, lockupAddress);
    requestStop(StopReason::halted, message);
}

void Machine::event(const CoreEvent& e) {
    switch (e.kind) {
    case CoreEventKind::exceptionReturn: {
        const ExceptionUnit::Result r = exceptions_.exceptionReturn(*cpu_, clock_, e.value);
        if (!r.ok) {
            lockUp(r.lockup);
            return;
        }
        // A tail-chained return goes straight into another handler: the PC read here is already
        // the new one, and the profiler is told of a return of 0 cycles.
        if (r.tailChained) {
            if (profiler_) profiler_->onExceptionReturn(0);
            noteEntry(r, cpu_->reg(CoreRegister::pc));
        } else {
            if (profiler_) profiler_->onExceptionReturn(r.cycles);
            if (tracer_) tracer_->onEvent(clock_.cycles, "exception " + std::to_string(r.exception) + " return to " + hex(r.target));
        }
        previousEnd_ = BlockEnd::none;
        wake();
        return;
    }
    case CoreEventKind::svc:
        // SVCall is made pending first so that preempting() can weigh it. If it is not the one
        // chosen, the pending state is withdrawn, or it could still be taken after the HardFault.
        nvic_.setPending(map::exc::svCall);
        if (exceptions_.preempting(*cpu_) == map::exc::svCall) {
            takeException(map::exc::svCall, e.pc);
        } else {
            nvic_.clearPending(map::exc::svCall);
            // e.pc is past the 2-byte SVC: one at 0x1000 arrives with 0x1002, which is passed on
            // as it is above, while the fault names 0x1000.
            hardFault(e.pc - 2, "SVC at a priority that cannot take it");
        }
        return;
    case CoreEventKind::unaligned: {
        const char* kind = e.size == 2 ? "halfword" : "word";
        hardFault(e.pc, std::string("unaligned ") + kind + (e.write ? " store to " : " load from ") + hex(e.address));
        return;
    }
    case CoreEventKind::breakpoint:
        if (debugRun_ != nullptr && debugRun_->breakpointInstruction(e.pc)) {
            requestStop(StopReason::breakpoint);
            return;
        }
        hardFault(e.pc, "breakpoint (BKPT) with no debugger attached");
        return;
    case CoreEventKind::undefined: {
        char text[16];
        // The first halfword is in the low 16 bits: a value of 0x8000F7F0 with size 2 prints as
        // F7F0 8000.
        if (e.size == 2) std::snprintf(text, sizeof text, "%04X %04X", e.value & 0xFFFFu, e.value >> 16);
        else std::snprintf(text, sizeof text, "%04X", e.value & 0xFFFFu);
        hardFault(e.pc, std::string("undefined instruction ") + text);
        return;
    }
    case CoreEventKind::busFault:
        if (e.fetch) {
            const bool bootRom = e.address >= map::bootRomBase && e.address < map::bootRomEnd;
            hardFault(e.address, "instruction fetch from " + hex(e.address) +
                                     (bootRom ? " (the boot ROM and its IAP calls are not modelled)" : " (no code memory there)"));
        } else {
            hardFault(e.pc, std::string(e.write ? "store to " : "load from ") + hex(e.address) + " (no memory there)");
        }
        return;
    case CoreEventKind::writeToFlash: hardFault(e.pc, "store to " + hex(e.address) + " (flash is read-only)"); return;
    case CoreEventKind::invalidState:
        // Here e.pc is the branch target and e.address the place it came from.
        hardFault(e.pc, "branch to " + hex(e.pc) + " with bit 0 clear (not Thumb code), from " + where(e.address));
        return;
    case CoreEventKind::invalidReturn:
        lockUp("lockup: exception return to " + hex(e.value) + ", at " + where(e.pc));
        return;
    case CoreEventKind::sleep:
        // sleep() also returns true after asking for a stop itself, when interrupts stay masked;
        // false means no event is left to wake the core.
        if (!sleep(e.pc)) requestStop(StopReason::halted, "halted: sleeping at " + where(e.pc - 2) + " with nothing left to wake the core");
        return;
    case CoreEventKind::idleLoop: idle(e.pc); return;
    case CoreEventKind::coreError:
        requestStop(StopReason::fault, "CPU core error " + std::to_string(e.value) + " at " + where(e.pc));
        return;
    }
}

void Machine::unmodelled(const Bus::Window* w, std::uint32_t address, unsigned size, bool write, std::uint32_t value) {
    const std::uint32_t pc = cpu_->accessPc(address);
    std::string what = write ? "write of " + hex(value) + " (" + std::to_string(size) + " bytes)"
                             : "read of " + std::to_string(size) + " bytes";
    what += " at " + hex(address);
    if (w != nullptr) {
        char offset[24];
        std::snprintf(offset, sizeof offset, " + 0x%X", address - w->base);
        what += std::string(" (") + w->device->name() + offset + "): no such register is modelled";
    } else {
        what += ": no peripheral is modelled there";
    }
    // Lenient runs log the access and go on; otherwise the run stops here, with no HardFault
    // raised in the firmware.
    if (options_.lenient) {
        log_.warn(what + ", at PC " + where(pc) + (write ? "; ignored" : "; reads 0"));
        return;
    }
    requestStop(StopReason::fault, what + ", at PC " + where(pc));
}

}  // namespace emu
