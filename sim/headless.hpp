#pragma once
// The headless runner: passes of any console with scripted buttons, the
// panel dumped after each.
#include <cstdint>
#include <functional>
#include <string>

#include "console.hpp"
#include "run_options.hpp"

namespace sim {

// How one pass of a headless run went.
enum class PassResult : std::uint8_t {
    ran,     // go on
    last,    // the run ends after this pass (its panel is still dumped)
    halted,  // the console stopped
};

// What a front-end may change about the run: how a pass is run (by default
// console.runPass) and the progress line after a pass (by default "pass N of
// M", shown for runs of 100 passes or more).
struct HeadlessSteps {
    std::function<PassResult(std::uint64_t pass, const Buttons& buttons)> runPass;
    std::function<std::string(std::uint64_t pass)> progress;
};

// Runs until the frame limit (or until the console stops, or a pass is the
// last). Returns the exit status: 0, or 1 when the console halted or a dump
// failed (with a message on stderr). Shows progress on a terminal.
int runHeadless(Console& console, const RunOptions& options, const char* program, const HeadlessSteps& steps = {});

}  // namespace sim
