/*
 * Turns the profiler's running totals into cycles per pass and ranks functions over the latest
 * passes. Each pass end stores the growth since the previous one in a queue of limited length, and
 * top() adds up the newest entries. Names are stored once and passes refer to them by number.
 */
#include "pass_profile.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace emu::web {

std::uint32_t PassProfile::keyOf(const std::string& name) {
    const auto [it, added] = keys_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
    if (added) names_.push_back(name);
    return it->second;
}

void PassProfile::onPassEnd(const Profiler& profiler, bool byAddress) {
    Pass pass;
    pass.total = profiler.total() - seenTotal_;
    seenTotal_ = profiler.total();
    const auto charge = [&](const std::string& name, std::uint64_t cumulative) {
        const std::uint32_t key = keyOf(name);
        std::uint64_t& seen = seen_[key];
        // A name seen at 500 cycles and now at 800 is charged 300; one that did not grow adds no
        // entry.
        if (cumulative > seen) pass.charges.emplace_back(key, cumulative - seen);
        seen = cumulative;
    };
    if (byAddress) {
        char name[16];
        for (const auto& [address, counts] : profiler.instructions()) {
            std::snprintf(name, sizeof name, "0x%08X", static_cast<unsigned>(address));
            charge(name, counts.cycles);
        }
    } else {
        for (const Profiler::Entry& e : profiler.top(std::numeric_limits<std::size_t>::max())) charge(e.name, e.self);
    }
    passes_.push_back(std::move(pass));
    // The oldest pass drops out once the queue is over capacity.
    if (passes_.size() > capacity_) passes_.pop_front();
}

// Keys and names stay, so numbers already given remain valid.
void PassProfile::clear() {
    passes_.clear();
    seen_.clear();
    seenTotal_ = 0;
}

std::vector<PassProfile::Row> PassProfile::top(std::size_t passes, std::size_t count) const {
    // Asking for more passes than are stored uses all of them.
    const std::size_t n = std::min(passes, passes_.size());
    std::unordered_map<std::uint32_t, std::uint64_t> sums;
    std::uint64_t total = 0;
    for (std::size_t i = passes_.size() - n; i < passes_.size(); ++i) {
        total += passes_[i].total;
        for (const auto& [key, cycles] : passes_[i].charges) sums[key] += cycles;
    }
    std::vector<Row> rows;
    rows.reserve(sums.size());
    for (const auto& [key, cycles] : sums)
        rows.push_back({names_[key], cycles, total == 0 ? 0.0 : static_cast<double>(cycles) / static_cast<double>(total)});
    // Equal cycles are ordered by name, because the map's own order is unspecified.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.cycles != b.cycles ? a.cycles > b.cycles : a.name < b.name;
    });
    if (rows.size() > count) rows.resize(count);
    return rows;
}

}  // namespace emu::web
