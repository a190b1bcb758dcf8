// The stack guard. The stack sits at the bottom of RAM, so an overflow runs
// off RAM and locks the core up (the fault cannot be stacked) rather than
// overwrite the data and heap above it; the chip has no MPU to say so first.
// The lowest stackGuardBytes of the stack are a guard band, painted at
// start-up: the system tick and the HardFault handler check that the band
// still holds the paint and that the stack pointer is above it, and report
// an overflow on the serial port and halt instead of running on.
#include "platform/board.hpp"
#include "chip.hpp"
#include "linker_symbols.hpp"

namespace chip {

bool stackGuardBreached() {
    const auto* band = reinterpret_cast<const volatile std::uint32_t*>(__stack_limit);
    std::uint32_t* sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    if (reinterpret_cast<std::uintptr_t>(sp) < reinterpret_cast<std::uintptr_t>(__stack_limit) + stackGuardBytes) return true;
    for (std::uint32_t i = 0; i < stackGuardBytes / 4; ++i)
        if (band[i] != stackPaint) return true;
    return false;
}

void checkStackGuard() {
    if (!stackGuardBreached()) return;
    __asm__ volatile("cpsid i" ::: "memory");
    reportWord("Stack overflow: the stack reached its guard band below ",
               static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(__stack_limit)) + stackGuardBytes);
    board::halt();
}

}  // namespace chip
