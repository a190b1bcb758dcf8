// The chip's front-end hooks: nothing to hand over, but the end of each pass
// stays a real call to a function the emulator can find in the image.
#include "platform/frontend_hooks.hpp"

// Its own section, which the linker script keeps; the empty asm is a side
// effect no optimiser may remove.
extern "C" __attribute__((noinline, used, section(".pass_end"))) void crossfade_pass_end() {
    __asm__ volatile("" ::: "memory");
}

namespace frontend {

// Nothing to set up; the firmware replaces this with the demo's start frame
// (start_frame.cpp), which programs without the demo leave out.
__attribute__((weak)) void stateStarted(State&) {}

}  // namespace frontend
