#pragma once
// What the board's interrupt handlers call in the library.
#include "board.hpp"

namespace platform {

// The 100 ms system tick.
void onSystemTick();
// A rising edge on a button pin with a pin interrupt (Reset, Flash).
void onPinRise(board::Pin pin);

// Library start-up, run by the board before static construction of the
// program: heap, clock, buttons and the LCD controller.
void startup();

}  // namespace platform
