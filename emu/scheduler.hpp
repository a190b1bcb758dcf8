#pragma once
// Events on emulated core cycles. The machine checks the earliest one at
// every translated block, so a peripheral is woken at its next event instead
// of being ticked every cycle.
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>
#include "state_archive.hpp"

namespace emu {

class Scheduler {
public:
    static constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
    // The latest cycle a snapshot may hold (the cycle count, an event time):
    // far beyond any run (thousands of years at 48 MHz), so that sums of a
    // time and a period or deadline cannot wrap.
    static constexpr std::uint64_t lastCycle = std::uint64_t{1} << 62;
    using Callback = std::function<void(std::uint64_t now)>;

    // A new event source; returns its id.
    int add(Callback callback);
    // (Re)schedules source id at cycle (0: as soon as possible).
    void at(int id, std::uint64_t cycle);
    void cancel(int id) { at(id, never); }
    std::uint64_t when(int id) const { return slots_[static_cast<std::size_t>(id)].cycle; }

    // Cycle of the earliest event.
    std::uint64_t next() const { return next_; }
    // Cycle of the earliest event of any source but id.
    std::uint64_t nextExcept(int id) const;
    // Runs, in time order, every event due at or before now. An event may
    // reschedule itself or others.
    void runDue(std::uint64_t now);
    void cancelAll();

private:
    struct Slot {
        std::uint64_t cycle = never;
        Callback callback;
    };
    void recompute();
    std::vector<Slot> slots_;
    std::uint64_t next_ = never;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu
