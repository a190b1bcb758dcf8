#include "debug_access.hpp"

#include <cstring>

#include "machine.hpp"

namespace emu {

std::uint32_t DebugAccess::readRegister(CoreRegister r) const { return machine_.reg(r); }

void DebugAccess::writeRegister(CoreRegister r, std::uint32_t value) {
    if (machine_.cpu_) machine_.cpu_->setReg(r, value);
}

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
    machine_.cpu_->invalidateCode(address, static_cast<std::uint32_t>(bytes.size()));
    return true;
}

bool DebugAccess::readDeviceRegister(std::uint32_t address, std::uint32_t& value) {
    const Bus::Access a = machine_.bus_.read(address & ~3u, 4, value, machine_.cycles());
    return a.window != nullptr && a.outcome == Bus::Outcome::ok;
}

void DebugAccess::reset() {
    machine_.pending_.reset();
    machine_.resetPending_ = false;
    machine_.systemReset();
}

namespace {

// The stop the debugger's run recorded, if it recorded one; else why the machine stopped.
DebugStop finish(Machine& m, StopReason why, const DebugRun& run) {
    const DebugRun::Stop& d = run.stop();
    DebugStop s;
    s.reason = d.reason.value_or(why);
    s.pc = m.reg(CoreRegister::pc);
    s.address = d.address;
    s.write = d.write;
    s.message = d.message.empty() ? m.stopMessage() : d.message;
    return s;
}

}  // namespace

DebugStop DebugAccess::step() {
    Machine& m = machine_;
    if (!m.setupError().empty()) return {StopReason::fault, 0, 0, false, m.setupError()};
    DebugRun run = DebugRun::step();
    m.debugRun_ = &run;
    StopReason why = StopReason::step;
    if (!m.lockup_.empty()) {
        why = m.run(m.cycles());  // stops at once, as locked up
    } else {
        m.stopMessage_.clear();
        // A step has no deadline; one left by an earlier run (or the run below)
        // would stop it before its instruction, every time.
        m.scheduler_.cancel(m.deadlineEvent_);
        m.wake();
        m.cpu_->step();
        // A stop the step ran into: report it as run() would.
        if (m.stopPending()) why = m.run(m.cycles());
    }
    m.debugRun_ = nullptr;
    return finish(m, why, run);
}

DebugStop DebugAccess::runUntil(std::uint64_t untilCycle, const std::vector<std::uint32_t>& breakpoints,
                                const std::vector<Watchpoint>& watchpoints) {
    Machine& m = machine_;
    if (!m.setupError().empty()) return {StopReason::fault, 0, 0, false, m.setupError()};
    DebugRun run(breakpoints, watchpoints);
    m.debugRun_ = &run;
    m.updateWatched();
    m.cpu_->watchData(!watchpoints.empty());
    const StopReason why = m.run(untilCycle);
    m.debugRun_ = nullptr;
    m.updateWatched();
    m.cpu_->watchData(false);
    return finish(m, why, run);
}

}  // namespace emu
