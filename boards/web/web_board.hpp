#pragma once
// The web board: the model board (model_board.hpp) in a WebAssembly module
// that a page drives, with the page's clock and the LCD bus.
//
// The page runs the program and the frame loop as the chip would, but the
// module gives control back at the end of every pass: crossfade_pass_end()
// suspends the whole call stack (Asyncify) until the page asks for the next
// pass. The same suspension spills the locals that WebAssembly holds outside
// linear memory, for the collector (board::scanStack), and leaves the stack
// for good at a restart or a halt. Each suspension says why in a Sleep code,
// which the page's side of the board (web_driver.js) acts on.
#include <cstdint>

#include "model_board.hpp"

namespace web {

enum class Sleep : std::int32_t {
    endOfPass = 1,  // a pass is over: resume for the next one
    scan = 2,       // the collector wants the spilled registers scanned
    restart = 3,    // power the console on again (the stack is dropped)
    halt = 4,       // stopped after a fault (the stack is dropped)
};

// The module's one board.
extern model::Board board;

// Button levels as the page sets them (model::PinLevels). They take effect
// at the start of the next pass.
void setButtons(model::PinLevels levels);

// The board's pins take the levels the page set last (model::Board::
// applyLevels). Runs at the start of every pass, between passes as on the
// desktop board.
void applyButtons();

// Suspends the module for good (restart or halt).
[[noreturn]] void leave(Sleep why);

// Called by board::halt() in place of stopping, when set: a test that
// expects a halt lands back in its own code this way (halt_landing.cpp).
void setHaltHook(void (*hook)());

}  // namespace web
