#pragma once
// The profiler's cycles pass by pass, for "the top functions over the last
// N passes": after each pass the cycles each function (or, in an image
// without symbols, each block address) took in that pass, kept for the
// last `capacity` passes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "emu/profile/profiler.hpp"

namespace emu::web {

class PassProfile {
public:
    explicit PassProfile(std::size_t capacity) : capacity_(capacity) {}

    // Records the pass that just ended: what the profiler counted since the
    // previous call. byAddress: key by block address (an image without symbols).
    void onPassEnd(const Profiler& profiler, bool byAddress);
    // Forgets the passes (a new machine, a snapshot loaded).
    void clear();

    struct Row {
        std::string name;
        std::uint64_t cycles = 0;
        double share = 0;  // of all cycles in those passes
    };
    // The top `count` over the last `passes` passes (fewer when fewer were
    // kept), largest first; names tied by cycles in name order.
    std::vector<Row> top(std::size_t passes, std::size_t count) const;
    std::size_t kept() const { return passes_.size(); }

private:
    struct Pass {
        std::uint64_t total = 0;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> charges;  // key, cycles (those with cycles)
    };
    std::uint32_t keyOf(const std::string& name);

    std::size_t capacity_;
    std::deque<Pass> passes_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint32_t> keys_;
    std::unordered_map<std::uint32_t, std::uint64_t> seen_;  // key: cumulative cycles at the last pass end
    std::uint64_t seenTotal_ = 0;
};

}  // namespace emu::web
