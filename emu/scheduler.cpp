/*
 * Keeps a wake-up cycle and a callback for each event source, whose id is its index in slots_.
 * next_ caches the smallest cycle, so whatever changes a slot's cycle must also bring next_ up to
 * date. runDue fires callbacks until next_ lies beyond now.
 */
#include "scheduler.hpp"

namespace emu {

int Scheduler::add(Callback callback) {
    slots_.push_back({never, std::move(callback)});
    return static_cast<int>(slots_.size() - 1);
}

void Scheduler::at(int id, std::uint64_t cycle) {
    slots_[static_cast<std::size_t>(id)].cycle = cycle;
    recompute();
}

void Scheduler::recompute() {
    next_ = never;
    for (const Slot& s : slots_)
        if (s.cycle < next_) next_ = s.cycle;
}

std::uint64_t Scheduler::nextExcept(int id) const {
    std::uint64_t n = never;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (static_cast<int>(i) != id && slots_[i].cycle < n) n = slots_[i].cycle;
    return n;
}

void Scheduler::runDue(std::uint64_t now) {
    while (next_ <= now) {
        std::size_t first = 0;
        // The strict comparison lets the lower id go first when two cycles are equal.
        for (std::size_t i = 1; i < slots_.size(); ++i)
            if (slots_[i].cycle < slots_[first].cycle) first = i;
        // Disarmed before the callback, so a time the callback sets for itself is kept; if that is
        // not after now, it runs again in this loop.
        slots_[first].cycle = never;
        recompute();
        slots_[first].callback(now);
    }
}

void Scheduler::cancelAll() {
    for (Slot& s : slots_) s.cycle = never;
    next_ = never;
}

// --- Snapshots -------------------------------------------------------------

void Scheduler::state(state::Archive& a) {
    // The sources are the same in every machine: only their times are kept.
    const auto sources = static_cast<std::uint32_t>(slots_.size());
    std::uint32_t n = sources;
    a.field(n, "number of event sources", sources, sources);
    if (!a.ok()) return;
    for (Slot& s : slots_) {
        std::uint64_t cycle = s.cycle;
        a.field(cycle);
        a.check(cycle == never || cycle <= lastCycle, "event time", "a cycle up to 2^62, or never");
        if (a.ok()) s.cycle = cycle;
    }
    if (a.loading()) recompute();
}

}  // namespace emu
