#pragma once
// The headless runner: passes of any console with scripted buttons, the
// panel dumped after each.
#include "console.hpp"
#include "run_options.hpp"

namespace sim {

// Runs until the frame limit (or until the console stops). Returns the exit
// status: 0, or 1 when the console halted or a dump failed (with a message on
// stderr). Shows progress on a terminal.
int runHeadless(Console& console, const RunOptions& options, const char* program);

}  // namespace sim
