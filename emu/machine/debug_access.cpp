/*
 * Gives a debugger the registers, memory, single steps and bounded runs of a Machine by working on
 * its private state. step and runUntil both arm the machine's debug_ record, let the core execute,
 * copy the record, clear it and have finish turn the copy and the StopReason into a DebugStop.
 * Both return a fault at once when set-up failed, since there may then be no core to run.
 */
#include "debug_access.hpp"

#include <cstring>

#include "machine.hpp"

namespace emu {

const char* nameOf(DebugStopReason r) {
    switch (r) {
    case DebugStopReason::step: return "step";
    case DebugStopReason::breakpoint: return "breakpoint";
    case DebugStopReason::watchpoint: return "watchpoint";
    case DebugStopReason::hardFault: return "HardFault";
    case DebugStopReason::lockup: return "lockup";
    case DebugStopReason::passEnd: return "pass end";
    case DebugStopReason::deadline: return "deadline";
    case DebugStopReason::halted: return "halted";
    case DebugStopReason::fault: return "fault";
    }
    return "?";
}

std::uint32_t DebugAccess::readRegister(CoreRegister r) const { return machine_.reg(r); }

void DebugAccess::writeRegister(CoreRegister r, std::uint32_t value) {
    if (machine_.cpu_) machine_.cpu_->setReg(r, value);
}

// Succeeds only when the whole range lies within flash or within one RAM; otherwise out is left
// untouched. Device addresses fail here and go through readDeviceRegister.
bool DebugAccess::readMemory(std::uint32_t address, std::span<std::uint8_t> out) const {
    if (out.empty()) return true;  // no byte to read (and an empty span may have no data pointer)
    const std::uint8_t* p = machine_.hostCode(address, static_cast<std::uint32_t>(out.size()));
    if (p == nullptr) return false;
    std::memcpy(out.data(), p, out.size());
    return true;
}

bool DebugAccess::writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return true;
    std::uint8_t* p = machine_.hostMemory(address, static_cast<std::uint32_t>(bytes.size()));
    if (p == nullptr || !machine_.cpu_) return false;
    std::memcpy(p, bytes.data(), bytes.size());
    // The core may hold decoded instructions for these bytes and would go on executing the old
    // ones without this.
    machine_.cpu_->invalidateCode(address, static_cast<std::uint32_t>(bytes.size()));
    return true;
}

bool DebugAccess::readDeviceRegister(std::uint32_t address, std::uint32_t& value) {
    // The address is rounded down to its word, so 0x40048083 reads the word at 0x40048080. The
    // read goes through the device model at the current cycle, so whatever the model does on a
    // read happens here too. It fails when no window answers or the block's clock is off.
    const Bus::Access a = machine_.bus_.read(address & ~3u, 4, value, machine_.cycles());
    return a.window != nullptr && a.outcome == Bus::Outcome::ok;
}

void DebugAccess::reset() {
    // Dropped first, so that a stop requested before the reset does not end the run after it.
    machine_.pending_ = Machine::Pending::none;
    machine_.systemReset();
}

namespace {

// A kind from 1 to 4 outranks why: kind 2 is reported as a watchpoint whatever the run returned.
// With another kind, why decides, and debug then means a plain step.
DebugStop finish(Machine& m, StopReason why, int kind, std::uint32_t address, bool write, const std::string& message) {
    DebugStop s;
    s.pc = m.reg(CoreRegister::pc);
    s.address = address;
    s.write = write;
    s.message = message.empty() ? m.stopMessage() : message;
    switch (kind) {
    case 1: s.reason = DebugStopReason::breakpoint; return s;
    case 2: s.reason = DebugStopReason::watchpoint; return s;
    case 3: s.reason = DebugStopReason::hardFault; return s;
    case 4: s.reason = DebugStopReason::lockup; return s;
    default: break;
    }
    switch (why) {
    case StopReason::passEnd: s.reason = DebugStopReason::passEnd; break;
    case StopReason::deadline: s.reason = DebugStopReason::deadline; break;
    case StopReason::halted: s.reason = DebugStopReason::halted; break;
    case StopReason::fault: s.reason = DebugStopReason::fault; break;
    case StopReason::debug: s.reason = DebugStopReason::step; break;
    }
    return s;
}

}  // namespace

DebugStop DebugAccess::step() {
    Machine& m = machine_;
    if (!m.setupError().empty()) return {DebugStopReason::fault, 0, 0, false, m.setupError()};
    m.debug_ = {};
    m.debug_.active = true;
    m.debug_.stepping = true;
    if (!m.lockup_.empty()) {
        const StopReason why = m.run(m.cycles());  // stops at once, as locked up
        m.debug_ = {};
        return finish(m, why, 4, 0, false, m.lockup_);
    }
    m.stopMessage_.clear();
    // A step has no deadline; one left by an earlier run (or the run below)
    // would stop it before its instruction, every time.
    m.scheduler_.cancel(m.deadlineEvent_);
    m.wake();
    m.cpu_->step();
    StopReason why = StopReason::debug;
    if (m.pending_ != Machine::Pending::none) {
        // A stop the step ran into: report it as run() would.
        why = m.run(m.cycles());
    }
    // Copied before it is cleared, because finish needs the details while the next ordinary run
    // must find debugging inactive.
    const auto d = m.debug_;
    m.debug_ = {};
    return finish(m, why, d.stopKind, d.address, d.write, d.message);
}

DebugStop DebugAccess::runUntil(std::uint64_t untilCycle, const std::vector<std::uint32_t>& breakpoints,
                                const std::vector<Watchpoint>& watchpoints) {
    Machine& m = machine_;
    if (!m.setupError().empty()) return {DebugStopReason::fault, 0, 0, false, m.setupError()};
    m.debug_ = {};
    m.debug_.active = true;
    m.debug_.breakpoints = breakpoints;
    m.debug_.watchpoints = WatchRanges(watchpoints);
    m.updateWatched();
    m.cpu_->watchData(!watchpoints.empty());
    // Everything armed above has to be in place before this call and is taken down after it, so
    // breakpoints and data watching last for one run only.
    const StopReason why = m.run(untilCycle);
    const auto d = m.debug_;
    m.debug_ = {};
    m.updateWatched();
    m.cpu_->watchData(false);
    return finish(m, why, d.stopKind, d.address, d.write, d.message);
}

}  // namespace emu
