#pragma once
// The command line of crossfade: every option parsed and checked, with
// nothing written yet.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/window/pacing.hpp"
#include "run_options.hpp"
#include "sim/window/window_options.hpp"

namespace sim {

struct CrossfadeArguments {
    struct Clock {
        bool real = false;
        std::uint32_t stepMs = 0;  // for the stepped clock
    };
    RunOptions run;
    WindowOptions window;
    std::optional<unsigned> fps;  // none: the device's rate; 0: unpaced
    std::optional<std::int32_t> startFrame;
    std::optional<Clock> clock;  // none: real in the window, stepped headless
    std::size_t heap = 0;        // 0: the firmware's size
    bool gcTorture = false;      // a full collection before every allocation
};

// Parses and checks the arguments. Returns -1 when the program should run,
// otherwise the exit status (0 after --help or --version, 2 for a usage
// error, with the message already printed).
int parseCrossfadeArguments(int argc, const char* const* argv, CrossfadeArguments& arguments);

// The device's rate and where it comes from, for --help: "81.6 a second: a
// frame of the firmware takes 587944 cycles at 48 MHz ...".
std::string deviceRateText();

}  // namespace sim
