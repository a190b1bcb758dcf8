#pragma once
// What the Unicorn core needs to know about each translated block, decoded once
// and kept by start address: its cycle cost, how it ends and the function it
// belongs to.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "cycle_cost.hpp"

namespace emu {

struct BlockInfo {
    std::uint32_t cycles = 0;
    std::uint32_t instructions = 0;
    std::uint32_t size = 0;  // 0: not decoded yet
    std::int32_t function = -1;
    BlockEnd end = BlockEnd::none;
    bool idleLoop = false;
    std::uint32_t sequentialWait = 0;  // flash wait cycles of its fetches, entered from the block before
    std::uint32_t branchWait = 0;      // ... entered by a taken branch
};

class BlockCache {
public:
    // Blocks in [base, base + size) are kept in a flat table.
    void addRegion(std::uint32_t base, std::uint32_t size);
    // The entry for a block at address; size 0 if it has not been decoded
    // with this size.
    BlockInfo& at(std::uint32_t address);
    void clear();
    // Forgets the blocks of the region that starts at base (its code changed).
    void clearRegion(std::uint32_t base);

private:
    struct Region {
        std::uint32_t base, size;
        std::vector<BlockInfo> blocks;  // one per halfword
    };
    std::vector<Region> regions_;
    std::unordered_map<std::uint32_t, BlockInfo> others_;
};

}  // namespace emu
