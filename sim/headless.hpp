#pragma once
// The headless runner: passes of any console with scripted buttons, the
// panel dumped after each.
#include <cstdint>
#include <functional>
#include <string>

#include "boards/common/console.hpp"
#include "progress_line.hpp"
#include "run_options.hpp"

namespace sim {

// How one pass of a headless run went.
enum class PassResult : std::uint8_t {
    ran,     // go on
    last,    // the run ends after this pass (its panel is still dumped)
    halted,  // the console stopped
};

// What a front-end may change about the run: how a pass is run (by default
// console.runPass) and what the progress line counts after a pass (by
// default passes of the frame limit).
struct HeadlessSteps {
    std::function<PassResult(std::uint64_t pass, const Buttons& buttons)> runPass;
    std::function<ProgressCount(std::uint64_t pass)> progress;
    bool ownLimit = false;  // the run ends by a limit of its own (e.g. device time), not by --frames
};

// Runs until the frame limit (or until the console stops, or a pass is the
// last). Returns the exit status: 0, or 1 when the console halted or a dump
// failed (with a message on stderr). On a terminal, shows a progress line
// while it runs (and, without a limit, how to stop it); at the end says what
// the dump wrote.
int runHeadless(Console& console, const RunOptions& options, const char* program, const HeadlessSteps& steps = {});

// What a dump of `frames` passes into dir left: "wrote 300 frames to DIR/".
std::string dumpSummary(const std::string& dir, std::uint64_t frames);

}  // namespace sim
