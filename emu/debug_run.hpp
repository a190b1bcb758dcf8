#pragma once
// A debugger's run of the machine (debug_access.hpp): its breakpoints, its
// watchpoints and what it stopped at. The machine holds one only while a
// debugger runs it; it asks it at the places a debugger can stop (a watched
// address, a data access, a BKPT) and tells it the HardFaults and lockups it
// meets. Each question that returns true stops the run; the first stop of a
// run is the one reported.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stop_reason.hpp"
#include "watch_ranges.hpp"
#include "watchpoint.hpp"

namespace emu {

class DebugRun {
public:
    // One instruction, no breakpoints or watchpoints.
    static DebugRun step();
    DebugRun(std::vector<std::uint32_t> breakpoints, const std::vector<Watchpoint>& watchpoints);

    bool stepping() const { return stepping_; }
    const std::vector<std::uint32_t>& breakpoints() const { return breakpoints_; }
    bool watchesData() const { return !watches_.empty(); }

    // The core is about to run the instruction at pc.
    bool breakpointAt(std::uint32_t pc);
    // The core made a data access.
    bool accessed(std::uint32_t address, unsigned size, bool write);
    // A BKPT instruction at pc.
    bool breakpointInstruction(std::uint32_t pc);
    // The core entered the HardFault handler (reason: why), or locked up.
    bool hardFault(const std::string& reason);
    void lockup(const std::string& message);

    // What stopped the run, if this run stopped it; address and write as
    // StopReason says.
    struct Stop {
        std::optional<StopReason> reason;
        std::uint32_t address = 0;
        bool write = false;
        std::string message;
    };
    const Stop& stop() const { return stop_; }

private:
    DebugRun() = default;

    bool stepping_ = false;
    std::vector<std::uint32_t> breakpoints_;
    WatchRanges watches_;
    Stop stop_;
};

}  // namespace emu
