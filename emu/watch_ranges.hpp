#pragma once
// The addresses a set of data watchpoints covers, as sorted, merged ranges
// for loads and for stores, so that looking an access up costs a binary
// search however many watchpoints overlap or lie side by side.
//
//   WatchRanges w({{0x1000'0000, 4, WatchKind::write}});
//   w.find(0x1000'0002, 2, true)  // 0x10000002, the first covered byte
#include <cstdint>
#include <optional>
#include <vector>

#include "watchpoint.hpp"

namespace emu {

class WatchRanges {
public:
    WatchRanges() = default;
    explicit WatchRanges(const std::vector<Watchpoint>& watchpoints);

    bool empty() const { return reads_.empty() && writes_.empty(); }
    // The first byte of [address, address + size) that a watchpoint of the
    // access's kind covers, or nothing.
    std::optional<std::uint32_t> find(std::uint32_t address, unsigned size, bool write) const;

private:
    struct Range {
        std::uint64_t begin, end;  // [begin, end), sorted, apart from one another
    };
    static std::vector<Range> merged(std::vector<Range> ranges);
    std::vector<Range> reads_, writes_;
};

}  // namespace emu
