// A recursion that runs into the stack's guard band, one pass after start:
// with button B held it stays at its deepest call (the tick finds the stack
// pointer in the band), else it returns (the tick finds the band's paint
// gone). The guard reports on the serial port and halts.
#include <cstdint>

#include "board.hpp"
#include "chip.hpp"
#include "linker_symbols.hpp"

namespace {

volatile bool stay = false;

std::uintptr_t stackPointer() {
    std::uintptr_t sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    return sp;
}

// Stops a quarter of the band above its bottom, leaving room for the tick's frame.
__attribute__((noinline)) std::uint32_t recurse(std::uint32_t depth) {
    volatile std::uint32_t frame[8];
    frame[0] = depth;
    if (stackPointer() > reinterpret_cast<std::uintptr_t>(__stack_limit) + chip::stackGuardBytes * 3 / 4)
        return recurse(depth + 1) + frame[0];
    while (stay) {
    }
    return frame[0];
}

}  // namespace

int main() {
    crossfade_pass_end();
    stay = board::pinHigh(board::Pin::B);
    recurse(0);
    for (;;) crossfade_pass_end();
}
