/*
 * Records why a debugger's run stopped, for the caller to read through stop() once the machine has
 * returned. Each hook fills in stop_ and, lockup() aside, answers whether the run must stop. An
 * empty stop_.reason means that none of them recorded a stop.
 */
#include "debug_run.hpp"

#include <algorithm>

namespace emu {

DebugRun DebugRun::step() {
    DebugRun r;
    r.stepping_ = true;
    return r;
}

DebugRun::DebugRun(std::vector<std::uint32_t> breakpoints, const std::vector<Watchpoint>& watchpoints)
    : breakpoints_(std::move(breakpoints)), watches_(watchpoints) {}

bool DebugRun::breakpointAt(std::uint32_t pc) {
    // A step ignores breakpoints; one at the current pc would otherwise stop it before its
    // instruction ran.
    if (stepping_ || std::find(breakpoints_.begin(), breakpoints_.end(), pc) == breakpoints_.end()) return false;
    stop_.reason = StopReason::breakpoint;
    stop_.address = pc;
    return true;
}

bool DebugRun::accessed(std::uint32_t address, unsigned size, bool write) {
    const std::optional<std::uint32_t> watched = watches_.find(address, size, write);
    if (!watched) return false;
    // The first access of the instruction is the one reported.
    if (!stop_.reason) {
        stop_.reason = StopReason::watchpoint;
        // The address that the watch lookup returned, which need not be where the access began.
        stop_.address = *watched;
        stop_.write = write;
    }
    return true;
}

bool DebugRun::breakpointInstruction(std::uint32_t pc) {
    stop_.reason = StopReason::breakpoint;
    stop_.address = pc;
    return true;
}

bool DebugRun::hardFault(const std::string& reason) {
    stop_.reason = StopReason::hardFault;
    stop_.message = reason;
    return true;
}

void DebugRun::lockup(const std::string& message) {
    stop_.reason = StopReason::lockup;
    stop_.message = message;
}

}  // namespace emu
