#pragma once
// The machine as a debugger sees it, the same on every core: registers,
// memory read and written without side effects, one instruction at a time,
// and runs that stop at breakpoints and watchpoints.
//
//   DebugAccess debug(machine);
//   debug.writeRegister(CoreRegister::r0, 5);
//   DebugStop s = debug.runUntil(machine.cycles() + 48'000'000, {0x1234}, {});
//   if (s.reason == StopReason::breakpoint) ... s.address == 0x1234
//
// Memory access goes to flash and RAM only (peripheral registers are not
// read: a read can change their state); other addresses fail. Writes to
// flash are allowed (a debugger patches code there) and forget decoded code.
// A breakpoint stops before the instruction at its address executes; a
// watchpoint stops after the instruction that made the access. A run also
// stops where Machine::run() would: a pass end, the deadline, a halt or a
// fault; a HardFault entry and a lockup are stop reasons of their own.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/cpu.hpp"
#include "stop_reason.hpp"
#include "watchpoint.hpp"

namespace emu {

class Machine;

struct DebugStop {
    StopReason reason = StopReason::step;
    std::uint32_t pc = 0;       // where the core stands now
    std::uint32_t address = 0;  // breakpoint or watched address
    bool write = false;         // for a watchpoint: the access was a store
    std::string message;
};

class DebugAccess {
public:
    explicit DebugAccess(Machine& machine) : machine_(machine) {}

    std::uint32_t readRegister(CoreRegister r) const;
    void writeRegister(CoreRegister r, std::uint32_t value);

    // False (nothing copied or written) unless every byte is flash or RAM;
    // no bytes at all is true at any address.
    bool readMemory(std::uint32_t address, std::span<std::uint8_t> out) const;
    bool writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes);

    // A peripheral register's word as the core would read it (which may change
    // its state: reading SYST_CSR clears COUNTFLAG); false if none is there.
    bool readDeviceRegister(std::uint32_t address, std::uint32_t& value);
    // A system reset, as the reset pin gives it: RAM refilled, the core at its vector.
    void reset();

    // Executes one instruction (taking a pending exception first, as the core would).
    DebugStop step();
    // Runs until a breakpoint, a watchpoint, the cycle limit or another stop.
    DebugStop runUntil(std::uint64_t untilCycle, const std::vector<std::uint32_t>& breakpoints,
                       const std::vector<Watchpoint>& watchpoints);

private:
    Machine& machine_;
};

}  // namespace emu
