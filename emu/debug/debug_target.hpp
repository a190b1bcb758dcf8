#pragma once
// What a debugger needs from the machine it debugs, and nothing about how the
// machine runs: registers, memory without side effects, breakpoints,
// watchpoints, running and stepping with the reason the run stopped, reset
// and a set of monitor commands. The remote protocol (gdb_session.hpp) talks
// only to this.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/cpu.hpp"
#include "stop_reason.hpp"
#include "watchpoint.hpp"

namespace emu::debug {

// Why a resume gave control back: a stop (the debugger looks at the core),
// the end of the run (halted: the firmware ended, or its run is over; lockup
// and fault: it cannot go on), or passEnd and deadline, which are no stop:
// the run is still going and resumes with the same mode.
struct StopEvent {
    StopReason reason = StopReason::interrupted;
    std::uint32_t pc = 0;
    bool hardwareBreakpoint = false;     // breakpoint: set with Z1
    WatchKind watchKind = WatchKind::write;
    std::uint32_t dataAddress = 0;      // watchpoint: the watched address accessed
    int exitCode = 0;                   // halted
    std::string message;                // why, in words, for the debugger's console
};

enum class ResumeMode : std::uint8_t { run, step };

class DebugTarget {
public:
    virtual ~DebugTarget() = default;

    virtual bool readRegister(CoreRegister r, std::uint32_t& value) = 0;
    virtual bool writeRegister(CoreRegister r, std::uint32_t value) = 0;
    // Reads bytes at address; false if any of them is not readable. Reads
    // have no side effect on the machine.
    virtual bool readMemory(std::uint32_t address, std::span<std::uint8_t> bytes) = 0;
    // Writes bytes at address (RAM, and flash as a debugger loads it); false
    // if any of them is not writable.
    virtual bool writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;

    // False when the address cannot hold one (or there are too many).
    virtual bool setBreakpoint(std::uint32_t address, bool hardware, bool on) = 0;
    virtual bool setWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length, bool on) = 0;

    // Runs, or runs one instruction, until a stop. interrupted() is polled
    // now and then while running; when it returns true the run stops with
    // StopReason::interrupted. A target may give control back at a pass end
    // (StopReason::passEnd, to let its front-end draw); resume again with the
    // same mode to go on.
    virtual StopEvent resume(ResumeMode mode, const std::function<bool()>& interrupted) = 0;

    // A system reset: the core at the reset vector, stopped.
    virtual void reset() = 0;

    // A monitor command; false if there is no such command. output is what
    // the debugger shows.
    virtual bool monitor(const std::string& command, std::string& output) = 0;

    // The target description and memory map (XML documents).
    virtual std::string targetXml() const = 0;
    virtual std::string memoryMapXml() const = 0;
};

}  // namespace emu::debug
