#include "runtime/heap.hpp"

#include <cstring>

#include "board.hpp"
#include "ram_code.hpp"
#include "runtime/fault.hpp"
#include "runtime/object.hpp"

// Heap layout: a sequence of blocks, each an 8-byte header followed by the
// payload. The header holds the block size (header included, a multiple of 8)
// and state bits in its low three bits. A bitmap with one bit per 8-byte
// granule marks where blocks start, so an interior pointer found on the stack
// leads back to its block in a few steps.

namespace gc {

// Outside the anonymous namespace, so that tools reading the chip's memory
// find it by its symbol (see heap.hpp).
Stats heapStats;

namespace {

constexpr std::size_t granule = 8;
constexpr std::uint32_t freeBit = 1u;
constexpr std::uint32_t reachedBit = 2u;
constexpr std::uint32_t visitedBit = 4u;
constexpr std::uint32_t flagMask = 7u;
constexpr std::size_t maxRoots = 16;
constexpr std::size_t maxStaticRegions = 4;

struct Header {
    std::uint32_t word;
    // Set once Object's constructor has run on the payload. Until then the
    // block holds no valid object (C++ allocates before it evaluates the
    // constructor's arguments, which may allocate and collect in turn): such a
    // block is kept but never visited or finalised.
    std::uint32_t constructed;
};
static_assert(sizeof(Header) == granule);

struct Heap {
    std::uint8_t* base = nullptr;
    std::uint8_t* end = nullptr;
    std::uint8_t* rover = nullptr;  // where the next first-fit search starts
    std::uint8_t* starts = nullptr; // block-start bitmap, at the end of the region
    std::size_t granules = 0;
    const void* roots[maxRoots] = {};
};

Heap heap;
bool collectEveryAllocation = false;

Header* at(std::uint8_t* p) { return reinterpret_cast<Header*>(p); }
std::uint32_t sizeOf(const Header* h) { return h->word & ~flagMask; }
bool isFree(const Header* h) { return (h->word & freeBit) != 0; }
Object* objectOf(std::uint8_t* block) { return reinterpret_cast<Object*>(block + sizeof(Header)); }

std::size_t granuleOf(const std::uint8_t* p) { return static_cast<std::size_t>(p - heap.base) / granule; }
void setStart(const std::uint8_t* p) { const std::size_t g = granuleOf(p); heap.starts[g / 8] |= static_cast<std::uint8_t>(1u << (g % 8)); }
void clearStart(const std::uint8_t* p) { const std::size_t g = granuleOf(p); heap.starts[g / 8] &= static_cast<std::uint8_t>(~(1u << (g % 8))); }
bool isStart(std::size_t g) { return (heap.starts[g / 8] >> (g % 8)) & 1u; }

void makeBlock(std::uint8_t* p, std::size_t size, std::uint32_t flags) {
    at(p)->word = static_cast<std::uint32_t>(size) | flags;
    at(p)->constructed = 0;
    setStart(p);
}

// The block that contains address p, or null when p is outside every live
// block (free space, headers of free blocks, outside the heap).
std::uint8_t* blockContaining(std::uintptr_t p) {
    const auto lo = reinterpret_cast<std::uintptr_t>(heap.base);
    const auto hi = reinterpret_cast<std::uintptr_t>(heap.end);
    if (p < lo || p >= hi) return nullptr;
    std::size_t g = (p - lo) / granule;
    while (!isStart(g)) {
        if (g == 0) return nullptr;
        --g;
    }
    std::uint8_t* block = heap.base + g * granule;
    if (isFree(at(block))) return nullptr;
    // A pointer to the header itself is not a reference to the object.
    if (p < reinterpret_cast<std::uintptr_t>(block) + sizeof(Header)) return nullptr;
    return block;
}

void reachBlock(std::uint8_t* block) {
    if (block == nullptr) return;
    if (at(block)->constructed != 0) objectOf(block)->__mark__(Mark::reach);
    else at(block)->word |= reachedBit;
}

// Reads words that may be pointers. The stack holds compiler-managed slots
// that address sanitizers treat as poisoned, so this reads them unchecked.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
void scanWords(const void* from, const void* to) {
    auto p = reinterpret_cast<std::uintptr_t>(from);
    const auto e = reinterpret_cast<std::uintptr_t>(to);
    p = (p + sizeof(void*) - 1) & ~(std::uintptr_t{sizeof(void*)} - 1);
    for (; p + sizeof(void*) <= e; p += sizeof(void*)) {
        std::uintptr_t word;
        std::memcpy(&word, reinterpret_cast<const void*>(p), sizeof word);
        reachBlock(blockContaining(word));
    }
}

// Scans from a frame below the caller's, so that the caller's spilled
// registers lie inside the scanned range whatever the frame layout. (Unused
// on a board that scans its stack itself.)
#if defined(__clang__) || defined(__GNUC__)
__attribute__((noinline, no_sanitize("address"), unused))
#endif
void scanStackFromHere(const void* base) {
    volatile std::uintptr_t marker = 0;
    scanWords(const_cast<const std::uintptr_t*>(&marker), base);
}

#if defined(__clang__) || defined(__GNUC__)
__attribute__((noinline))
#endif
void scanStack() {
    if constexpr (board::has::stackScan) {
        // The board spills the locals its stack cannot show and hands over
        // every range that holds words of the running frames.
        board::scanStack(&scanWords);
    } else {
        // Spill callee-saved registers into this frame so that references
        // held only in registers are on the stack too.
        __builtin_unwind_init();
        scanStackFromHere(board::stackBase());
        // Keeps the call above from becoming a tail call, which would drop
        // this frame (and the spilled registers) before the scan.
        asm volatile("" ::: "memory");
    }
}

void markAll() {
    board::Region statics[maxStaticRegions];
    const std::size_t regions = board::staticRegions(statics, maxStaticRegions);
    for (std::size_t i = 0; i < regions; ++i) scanWords(statics[i].base, statics[i].base + statics[i].size);
    for (const void* slot : heap.roots) {
        if (slot != nullptr) scanWords(slot, static_cast<const std::uint8_t*>(slot) + sizeof(void*));
    }
    scanStack();
    // Visit reached objects until no new ones turn up. Each pass over the heap
    // visits what the previous one reached.
    bool progress = true;
    while (progress) {
        progress = false;
        for (std::uint8_t* p = heap.base; p < heap.end; p += sizeOf(at(p))) {
            const std::uint32_t w = at(p)->word;
            if ((w & freeBit) == 0 && (w & reachedBit) != 0 && (w & visitedBit) == 0 &&
                at(p)->constructed != 0) {
                objectOf(p)->__mark__(Mark::visit);
                at(p)->word |= visitedBit;  // in case __mark__ forgot to record it
                progress = true;
            }
        }
    }
}

void sweep() {
    std::uint8_t* p = heap.base;
    std::uint8_t* freeRun = nullptr;  // start of the free run being built
    heapStats.usedBytes = 0;
    while (p < heap.end) {
        Header* h = at(p);
        const std::size_t size = sizeOf(h);
        if (!isFree(h) && (h->word & reachedBit) == 0 && h->constructed != 0) {
            objectOf(p)->~Object();
            h->word = static_cast<std::uint32_t>(size) | freeBit;
            ++heapStats.freedObjects;
        }
        if (isFree(h)) {
            if (freeRun == nullptr) {
                freeRun = p;
            } else {
                clearStart(p);
                at(freeRun)->word = static_cast<std::uint32_t>(sizeOf(at(freeRun)) + size) | freeBit;
            }
        } else {
            h->word &= ~(reachedBit | visitedBit);
            heapStats.usedBytes += size;
            freeRun = nullptr;
        }
        p += size;
    }
}

BOARD_RAM_CODE std::uint8_t* findFit(std::size_t need, std::uint8_t* from, std::uint8_t* to) {
    for (std::uint8_t* p = from; p < to; p += sizeOf(at(p))) {
        if (!isFree(at(p))) continue;
        // Join free neighbours on the way: allocations split blocks, and the
        // pieces may add up to enough.
        std::size_t size = sizeOf(at(p));
        std::uint8_t* next = p + size;
        while (next < heap.end && isFree(at(next))) {
            clearStart(next);
            size += sizeOf(at(next));
            next = p + size;
        }
        at(p)->word = static_cast<std::uint32_t>(size) | freeBit;
        if (size >= need) return p;
    }
    return nullptr;
}

BOARD_RAM_CODE std::uint8_t* take(std::size_t need) {
    std::uint8_t* p = findFit(need, heap.rover, heap.end);
    if (p == nullptr) p = findFit(need, heap.base, heap.rover);
    if (p == nullptr) return nullptr;
    const std::size_t size = sizeOf(at(p));
    if (size - need >= 2 * granule) {
        makeBlock(p + need, size - need, freeBit);
        makeBlock(p, need, 0);
    } else {
        makeBlock(p, size, 0);
    }
    heap.rover = p + sizeOf(at(p));
    if (heap.rover >= heap.end) heap.rover = heap.base;
    heapStats.usedBytes += sizeOf(at(p));
    if (heapStats.usedBytes > heapStats.peakUsedBytes) heapStats.peakUsedBytes = heapStats.usedBytes;
    return p;
}

}  // namespace

void init(std::uint8_t* base, std::size_t size) {
    heap = Heap{};
    heapStats = Stats{};
    if (base == nullptr || size < 4 * granule) return;  // no heap: every allocation fails
    // Align the start, then split the region into blocks and the start bitmap
    // (one bit per granule, so 1/65 of the region).
    auto b = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = (b + granule - 1) & ~(std::uintptr_t{granule} - 1);
    size -= static_cast<std::size_t>(aligned - b);
    const std::size_t granules = (size * 8) / (granule * 8 + 1);
    heap.base = reinterpret_cast<std::uint8_t*>(aligned);
    heap.granules = granules;
    heap.end = heap.base + granules * granule;
    heap.starts = heap.end;
    std::memset(heap.starts, 0, (granules + 7) / 8);
    heap.rover = heap.base;
    heapStats.heapBytes = granules * granule;
    if (granules >= 2) makeBlock(heap.base, granules * granule, freeBit);
    else heap.end = heap.base;
}

void initFromBoard() {
    const board::Region r = board::heapRegion();
    init(r.base, r.size);
}

BOARD_RAM_CODE RAM_CODE_PLAIN_LOOPS void* allocate(std::size_t size) {
    const std::size_t need = (size + sizeof(Header) + granule - 1) & ~(granule - 1);
    if (collectEveryAllocation) collect();
    std::uint8_t* p = take(need);
    if (p == nullptr) {
        collect();
        p = take(need);
    }
    if (p == nullptr) fault::outOfMemory();
    ++heapStats.allocations;
    // The payload zeroed a word at a time: its size is a multiple of the
    // granule, and a loop is cheaper than a call for the few words it has.
    auto* word = reinterpret_cast<std::uint32_t*>(p + sizeof(Header));
    for (std::size_t n = (need - sizeof(Header)) / sizeof(std::uint32_t); n != 0; --n) *word++ = 0;
    return p + sizeof(Header);
}

void collect() {
    if (heap.base == heap.end) return;
    ++heapStats.collections;
    markAll();
    sweep();
    if (heapStats.usedBytes > heapStats.peakLiveBytes) heapStats.peakLiveBytes = heapStats.usedBytes;
    heap.rover = heap.base;
}

void setCollectEveryAllocation(bool on) { collectEveryAllocation = on; }
bool collectsEveryAllocation() { return collectEveryAllocation; }

void addRoot(const void* slot) {
    for (const void*& r : heap.roots) {
        if (r == slot) return;
    }
    for (const void*& r : heap.roots) {
        if (r == nullptr) {
            r = slot;
            return;
        }
    }
    fault::report("Too many roots");
}

void removeRoot(const void* slot) {
    for (const void*& r : heap.roots) {
        if (r == slot) r = nullptr;
    }
}

bool isLive(const void* p) {
    if (heap.base == nullptr) return false;
    return blockContaining(reinterpret_cast<std::uintptr_t>(p)) != nullptr;
}

Stats stats() { return heapStats; }

void reach(Object* obj) {
    if (obj == nullptr) return;
    std::uint8_t* block = blockContaining(reinterpret_cast<std::uintptr_t>(obj));
    if (block == nullptr) return;  // a static object: not the collector's
    at(block)->word |= reachedBit;
}

void constructed(Object* obj) {
    auto* block = reinterpret_cast<std::uint8_t*>(obj) - sizeof(Header);
    if (block >= heap.base && block < heap.end && isStart(granuleOf(block))) at(block)->constructed = 1;
}

void visited(Object* obj) {
    if (obj == nullptr) return;
    std::uint8_t* block = blockContaining(reinterpret_cast<std::uintptr_t>(obj));
    if (block != nullptr) at(block)->word |= reachedBit | visitedBit;
}

}  // namespace gc

BOARD_RAM_CODE Object::Object() { gc::constructed(this); }

void Object::__mark__(Mark step) {
    if (step == Mark::reach) gc::reach(this);
    else gc::visited(this);
}

BOARD_RAM_CODE void* Object::operator new(std::size_t size) { return gc::allocate(size); }
BOARD_RAM_CODE void* Object::operator new(std::size_t size, std::size_t extra) {
    return gc::allocate(size + extra);
}
