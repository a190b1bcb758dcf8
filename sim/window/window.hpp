#pragma once
// The window front-end: any console's panel in an SDL window, scaled by a
// whole number and centred, with the console's buttons on keys and gamepads
// (key_map.hpp), pause and single steps, PNG screenshots and GIF recordings.
#include <string>

#include "console.hpp"
#include "pacing.hpp"
#include "run_options.hpp"
#include "state_slot.hpp"
#include "window_options.hpp"

namespace sim {

// True when a window can be opened; otherwise false with SDL's reason.
bool displayAvailable(std::string& why);

// Runs console in a window until the window is closed (or --frames passes
// have run). Buttons are the keys and gamepads held, or'd with the press
// script; --dump and --record work as without a window. pacing may be null
// (unpaced); its speed is changed by keys. slot, when given, is where the
// snapshot keys save and load. Returns 0, or 1 when the console halted or a
// file could not be written (with a message on stderr). Messages also show
// on the window for a while, and F1 shows the keys, both over the panel in
// the window only: never in screenshots or recordings.
int runWindow(Console& console, const RunOptions& run, const WindowOptions& options, Pacing* pacing,
              const char* program, StateSlot* slot = nullptr);

}  // namespace sim
