#pragma once
// The web board: the console's pins, clock, serial port and LCD bus in a
// WebAssembly module that a page drives.
//
// The page runs the program and the frame loop as the chip would, but the
// module gives control back at the end of every pass: crossfade_pass_end()
// suspends the whole call stack (Asyncify) until the page asks for the next
// pass. The same suspension spills the locals that WebAssembly holds outside
// linear memory, for the collector (board::scanStack), and leaves the stack
// for good at a restart or a halt. Each suspension says why in a Sleep code,
// which the page's side of the board (web_driver.js) acts on.
#include <cstdint>
#include <string>

#include "platform/board.hpp"

namespace web {

enum class Sleep : std::int32_t {
    endOfPass = 1,  // a pass is over: resume for the next one
    scan = 2,       // the collector wants the spilled registers scanned
    restart = 3,    // power the console on again (the stack is dropped)
    halt = 4,       // stopped after a fault (the stack is dropped)
};

// Button levels as the page sets them, one bit per button (bit 0 A, 1 B,
// 2 Reset, 3 Flash). They take effect at the start of the next pass.
void setButtons(std::uint32_t bits);

// The pins take the requested levels; the pin interrupts fire on rising
// edges. Runs at the start of every pass, between passes as on the desktop
// board.
void applyButtons();

// Suspends the module for good (restart or halt).
[[noreturn]] void leave(Sleep why);

// Sets a pin's level at once, with no interrupt (for tests of the library).
void setPin(board::Pin pin, bool high);

// Called by board::halt() in place of stopping, when set: a test that
// expects a halt lands back in its own code this way.
void setHaltHook(void (*hook)());

// Serial output since power-on of the module (the board keeps it over
// restarts, as a terminal would).
const std::string& serialOutput();
void clearSerial();

}  // namespace web
