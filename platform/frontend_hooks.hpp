#pragma once
// The frame loop's moments that a front-end watches. Not hardware: the chip
// board implements them as empty functions, the desktop board hands them to
// the console that runs it.
class State;

// Called by the frame loop after each pass. On the chip this is an empty
// function of its own section, kept by the linker, at a symbol the emulator
// counts passes by: it is never inlined, renamed or dropped.
extern "C" void crossfade_pass_end();

namespace frontend {

// Called by the frame loop right after a state's init(). The desktop board
// uses it to set up a run (for example a starting frame).
void stateStarted(State& state);

}  // namespace frontend
