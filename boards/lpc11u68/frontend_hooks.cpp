// The chip's front-end moments (board.hpp): nothing to hand over, but the end
// of each pass stays a real call to a function the emulator can find in the
// image.
#include "board.hpp"

// Its own section, which the linker script keeps; the empty asm is a side
// effect no optimiser may remove.
extern "C" __attribute__((noinline, used, section(".pass_end"))) void crossfade_pass_end() {
    __asm__ volatile("" ::: "memory");
}

namespace frontend {

// Nothing watches a state's start on the chip.
void stateStarted(State&) {}

}  // namespace frontend
