// The chip board: bring-up, memory regions, restart and halt.
#include "board.hpp"

#include "chip.hpp"
#include "linker_symbols.hpp"
#include "memory_budget.hpp"
#include "registers.hpp"

// The build reads the RAM budget from memory_budget.hpp and hands the same
// numbers to the linker script (which reserves the heap and the stack) and to
// this file: a mismatch between the two readings stops the build here.
static_assert(CROSSFADE_HEAP_BYTES == budget::heapBytes, "linker heap size differs from the budget");
static_assert(CROSSFADE_STACK_BYTES == budget::stackBytes, "linker stack size differs from the budget");
static_assert(CROSSFADE_RAM_BYTES == budget::ramBytes, "linker RAM size differs from the budget");
static_assert(CROSSFADE_RAM_CODE_BYTES == budget::ramCodeBytes, "linker RAM code size differs from the budget");

namespace board {

void start() {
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
    return {__heap_start, static_cast<std::size_t>(__heap_end - __heap_start)};
}

const void* stackBase() { return __stack_top; }

void endOfPass() {}


}  // namespace board
