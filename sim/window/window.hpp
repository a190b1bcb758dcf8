#pragma once
// The window front-end: any console's panel in an SDL window, scaled by a
// whole number and centred, with the console's buttons on keys and gamepads
// (key_map.hpp), pause and single steps, PNG screenshots and GIF recordings.
#include <string>

#include "boards/common/console.hpp"
#include "pacing.hpp"
#include "sim/run_options.hpp"
#include "window_options.hpp"

namespace sim {

// True when a window can be opened; otherwise false with SDL's reason.
bool displayAvailable(std::string& why);

// Runs console in a window until the window is closed (or --frames passes
// have run). Buttons are the keys and gamepads held, or'd with the press
// script; --dump and --record work as without a window. pacing may be null
// (unpaced). Returns 0, or 1 when the console halted or a file could not be
// written (with a message on stderr).
int runWindow(Console& console, const RunOptions& run, const WindowOptions& options, Pacing* pacing,
              const char* program);

}  // namespace sim
