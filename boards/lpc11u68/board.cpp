// The chip board: bring-up, memory regions, restart and halt.
#include "platform/board.hpp"

#include "chip.hpp"
#include "linker_symbols.hpp"
#include "boards/common/memory_budget.hpp"
#include "registers.hpp"
#include "runtime/heap.hpp"

// The build reads the RAM budget from memory_budget.hpp and hands the same
// numbers to the linker script (which reserves the heap and the stack) and to
// this file: a mismatch between the two readings stops the build here.
static_assert(CROSSFADE_HEAP_BYTES == budget::heapBytes, "linker heap size differs from the budget");
static_assert(CROSSFADE_STACK_BYTES == budget::stackBytes, "linker stack size differs from the budget");
static_assert(CROSSFADE_RAM_BYTES == budget::ramBytes, "linker RAM size differs from the budget");
static_assert(CROSSFADE_RAM_CODE_BYTES == budget::ramCodeBytes, "linker RAM code size differs from the budget");

namespace board {

// Images built to test the collector (see CMakeLists.txt):
// CROSSFADE_GC_TORTURE runs a full collection before every allocation,
// CROSSFADE_HEAP_LIMIT gives the collector only that many bytes of the heap.
void start() {
#if defined(CROSSFADE_GC_TORTURE)
    gc::setCollectEveryAllocation(true);
#endif
    chip::startClock();
    chip::startPins();
    chip::startSerial();
    chip::startTick();
    chip::startPinInterrupts();
}

void restart() {
    __asm__ volatile("dsb" ::: "memory");
    lpc::reg(lpc::scs::aircr) = lpc::scs::aircrSysResetReq;
    __asm__ volatile("dsb" ::: "memory");
    for (;;) {
    }
}

// This build has no program loader: the menu's "Change Game" restarts.
void enterLoader() { restart(); }

void halt() {
    for (;;) __asm__ volatile("wfi");
}

Region heapRegion() {
    std::size_t size = static_cast<std::size_t>(__heap_end - __heap_start);
#if defined(CROSSFADE_HEAP_LIMIT)
    if (size > CROSSFADE_HEAP_LIMIT) size = CROSSFADE_HEAP_LIMIT;
#endif
    return {__heap_start, size};
}

std::size_t staticRegions(Region* out, std::size_t max) {
    const Region all[] = {
        {reinterpret_cast<std::uint8_t*>(__data_start), static_cast<std::size_t>(__data_end - __data_start) * 4u},
        {reinterpret_cast<std::uint8_t*>(__bss_start), static_cast<std::size_t>(__bss_end - __bss_start) * 4u},
    };
    std::size_t n = 0;
    for (const Region& r : all) {
        if (n < max) out[n++] = r;
    }
    return n;
}

const void* stackBase() { return __stack_top; }

}  // namespace board
