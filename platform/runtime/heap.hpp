#pragma once
// The allocator and its mark-and-sweep collector over one fixed heap.
//
// Allocation is first fit from a roving pointer. When no free block is large
// enough, the collector runs and the allocation is retried once; only when
// memory is still short does the runtime report "Out of memory" and halt.
//
// The collector keeps what is reachable from:
//   - every word of the program's static variables (the board's static
//     regions: .data and .bss on the chip), so a static String, IntArray or
//     object pointer is a root without being registered,
//   - registered references elsewhere (gc::addRoot),
//   - every word of the stack of the frame loop (conservatively: a word that
//     points anywhere into an object keeps it), including saved registers,
//   - the references that __mark__ of reached objects reports.
// Unreached objects are finalised (their destructor runs) and freed.
#include <cstddef>
#include <cstdint>

class Object;

namespace gc {

// Kept in gc::heapStats; tools that read the chip's memory (the emulator's
// soak run) take its fields as consecutive 32-bit words in this order.
struct Stats {
    std::size_t heapBytes = 0;       // size of the managed region
    std::size_t usedBytes = 0;       // bytes in live blocks, headers included
    std::uint32_t allocations = 0;   // successful allocations since init
    std::uint32_t collections = 0;   // collector runs since init
    std::uint32_t freedObjects = 0;  // objects reclaimed since init
    std::size_t peakUsedBytes = 0;   // most bytes in blocks at once (garbage not yet collected included)
    std::size_t peakLiveBytes = 0;   // most bytes a collection found reachable
};

// Takes over a region as the heap; everything in it is forgotten.
void init(std::uint8_t* base, std::size_t size);
// Uses the board's heap region (the library's start-up calls this).
void initFromBoard();

// Raw storage for an object of `size` bytes, zero-filled, 8-byte aligned.
void* allocate(std::size_t size);

// Runs the collector now.
void collect();

// Torture mode: every allocation first runs a full collection, so that an
// object the collector fails to see is reclaimed (and its memory reused) at
// once. Kept across init(); off by default.
void setCollectEveryAllocation(bool on);
bool collectsEveryAllocation();

// Registers the address of a reference (a pointer-sized word) outside the
// stack and the static regions as a root: whatever object it points into is
// kept. The table is small and fixed.
void addRoot(const void* slot);
void removeRoot(const void* slot);

// True when p points into a live block of the heap.
bool isLive(const void* p);

Stats stats();

}  // namespace gc
