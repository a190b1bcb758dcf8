#pragma once
// The emulated machine as a debugger's target. Runs the machine in slices,
// polling for the debugger's interrupt between them, and counts the ends of
// passes of the frame loop: at each one it asks onPassEnd whether the run
// goes on, and (with yieldAtPassEnd) gives control back to the front-end.
#include <cstdint>
#include <functional>
#include <string>

#include "debug_access.hpp"
#include "debug_target.hpp"
#include "machine.hpp"

namespace emu::debug {

class MachineTarget final : public DebugTarget {
public:
    explicit MachineTarget(Machine& machine);
    ~MachineTarget() override;
    MachineTarget(const MachineTarget&) = delete;
    MachineTarget& operator=(const MachineTarget&) = delete;

    // Called at each end of a pass; false: the run is over (the debugger sees it exit).
    std::function<bool()> onPassEnd;
    // Resume gives back StopReason::passEnd (still running) at each end of a pass.
    bool yieldAtPassEnd = false;
    // Cycles run between polls for an interrupt.
    std::uint64_t slice = 500'000;
    // Watchpoints held at once (the chip has 2 comparators; beyond this a
    // new one is refused, which the debugger reports as an error).
    static constexpr std::size_t maxWatchpoints = 32;

    bool readRegister(CoreRegister r, std::uint32_t& value) override;
    bool writeRegister(CoreRegister r, std::uint32_t value) override;
    bool readMemory(std::uint32_t address, std::span<std::uint8_t> bytes) override;
    bool writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
    bool setBreakpoint(std::uint32_t address, bool hardware, bool on) override;
    bool setWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length, bool on) override;
    StopEvent resume(ResumeMode mode, const std::function<bool()>& interrupted) override;
    void reset() override;
    bool monitor(const std::string& command, std::string& output) override;
    std::string targetXml() const override;
    std::string memoryMapXml() const override;

    // Forgets every breakpoint and watchpoint the debugger left (it went away).
    void clear();
    // Why the run stopped for good (lockup, fault, end), or empty.
    const std::string& endMessage() const { return endMessage_; }

private:
    Machine& machine_;
    emu::DebugAccess access_;
    std::vector<std::pair<std::uint32_t, bool>> breakpoints_;  // address, hardware
    std::vector<emu::Watchpoint> watches_;
    std::string endMessage_;
};

}  // namespace emu::debug
