/*
 * Keeps per-block data by start address: at() indexes a registered region's table or falls back to
 * a map, where a miss creates an empty entry.
 */
#include "block_cache.hpp"

#include "emu/machine/memory_map.hpp"

namespace emu {

void BlockCache::addRegion(std::uint32_t base, std::uint32_t size) {
    regions_.push_back({base, size, std::vector<BlockInfo>(size / 2)});
}

BlockInfo& BlockCache::at(std::uint32_t address) {
    for (Region& r : regions_)
        if (address - r.base < r.size) return r.blocks[(address - r.base) / 2];
    return others_[address];
}

void BlockCache::clearRegion(std::uint32_t base) {
    for (Region& r : regions_)
        if (r.base == base) r.blocks.assign(r.blocks.size(), BlockInfo{});
    // Map entries from ramBase up are dropped whichever region base names.
    std::erase_if(others_, [](const auto& entry) { return entry.first >= map::ramBase; });
}

void BlockCache::clear() {
    for (Region& r : regions_) r.blocks.assign(r.blocks.size(), BlockInfo{});
    others_.clear();
}

}  // namespace emu
