#pragma once
// Why a run of the machine stopped: what Machine::run() returns, what a
// debugger's run reports (debug_access.hpp) and what a debugger's target
// gives its protocol (debug/debug_target.hpp), which maps it to its own
// numbers at its edge.
#include <cstdint>

namespace emu {

enum class StopReason : std::uint8_t {
    passEnd,   // the firmware entered its end-of-pass function
    deadline,  // the cycle limit of the run
    halted,    // the core can no longer make progress, or the run is over (the message says why)
    fault,     // an access the emulator does not model, or an internal error (message)
    // A debugger's runs stop for these too:
    step,         // the one instruction of a step is done
    breakpoint,   // before the instruction at a breakpoint (address: the breakpoint's)
    watchpoint,   // after an access a watchpoint covers (address: the first byte covered; write: a store)
    hardFault,    // the core entered the HardFault handler (message: why)
    lockup,       // a fault the core cannot take (message)
    interrupted,  // the debugger asked the run to stop
};

constexpr const char* nameOf(StopReason r) {
    switch (r) {
    case StopReason::passEnd: return "pass end";
    case StopReason::deadline: return "deadline";
    case StopReason::halted: return "halted";
    case StopReason::fault: return "fault";
    case StopReason::step: return "step";
    case StopReason::breakpoint: return "breakpoint";
    case StopReason::watchpoint: return "watchpoint";
    case StopReason::hardFault: return "HardFault";
    case StopReason::lockup: return "lockup";
    case StopReason::interrupted: return "interrupted";
    }
    return "?";
}

}  // namespace emu
