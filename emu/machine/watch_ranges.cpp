/*
 * Turns a list of watchpoints into sorted, non-overlapping address ranges, one set for reads and
 * one for writes, and looks accesses up in them. The constructor builds both sets through
 * merged(), and find() relies on that order for its binary search.
 */
#include "watch_ranges.hpp"

#include <algorithm>

namespace emu {

WatchRanges::WatchRanges(const std::vector<Watchpoint>& watchpoints) {
    std::vector<Range> reads, writes;
    for (const Watchpoint& w : watchpoints) {
        if (w.size == 0) continue;
        // The end is exclusive and 64-bit, so 4 bytes at 0xFFFFFFFC end at 0x100000000 instead of
        // wrapping to 0.
        const Range r{w.address, static_cast<std::uint64_t>(w.address) + w.size};
        if (w.kind != WatchKind::write) reads.push_back(r);
        if (w.kind != WatchKind::read) writes.push_back(r);
    }
    reads_ = merged(std::move(reads));
    writes_ = merged(std::move(writes));
}

std::vector<WatchRanges::Range> WatchRanges::merged(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<Range> out;
    for (const Range& r : ranges) {
        // Touching ranges join too: [0x100, 0x104) and [0x104, 0x108) become [0x100, 0x108).
        if (!out.empty() && r.begin <= out.back().end) out.back().end = std::max(out.back().end, r.end);
        else out.push_back(r);
    }
    return out;
}

std::optional<std::uint32_t> WatchRanges::find(std::uint32_t address, unsigned size, bool write) const {
    const std::vector<Range>& ranges = write ? writes_ : reads_;
    const std::uint64_t begin = address, end = begin + size;
    // The first range that ends after the access begins.
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), begin,
                                     [](std::uint64_t a, const Range& r) { return a < r.end; });
    if (it == ranges.end() || it->begin >= end) return std::nullopt;
    return static_cast<std::uint32_t>(std::max(begin, it->begin));
}

}  // namespace emu
