// crossfade: the demo on the desktop board, in a window or headless.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "crossfade_cli.hpp"
#include "front_end.hpp"
#include "host_console.hpp"
#include "key_map.hpp"
#include "message.hpp"
#include "pacing.hpp"
#include "recording_console.hpp"
#include "run.hpp"
#include "run_options.hpp"
#include "standard_streams.hpp"
#include "window.hpp"
#include "window_options.hpp"

namespace {

constexpr const char* program = "crossfade";

}  // namespace

int main(int argc, char** argv) {
    sim::CrossfadeArguments args;
    if (const int status = sim::parseCrossfadeArguments(argc, argv, args); status >= 0) return status;
    sim::RunOptions& run = args.run;
    const sim::WindowOptions& window = args.window;
    std::string error;
    const bool headless = sim::runsHeadless(run.headless, run, program);

    host::HostConsole::Options options;
    if (args.clock) {
        options.clock = args.clock->real ? host::ClockMode::real : host::ClockMode::stepped;
        if (!args.clock->real) options.stepMs = args.clock->stepMs;
    } else {
        options.clock = headless ? host::ClockMode::stepped : host::ClockMode::real;
    }
    if (!sim::makeRunOutputs(run, error)) {
        sim::say(program, error);
        return 2;
    }
    options.heapBytes = args.heap;
    options.collectEveryAllocation = args.gcTorture;
    // What the console sends on its serial port, as messages of the program.
    options.serialLines = [](const std::string& line) { sim::say(program, "serial: " + line); };
    // The demo's options from the command line.
    crossfade::Options demo;
    if (args.startFrame) demo.startFrame = *args.startFrame;

    host::HostConsole console([demo]() -> int { crossfade::run(demo); }, options);
    int status = 0;
    if (headless) {
        status = sim::runHeadlessRecorded(console, run, program);
    } else {
        const std::unique_ptr<sim::FixedRatePacing> pacing = sim::windowPacing(args.fps);
        status = sim::runWindow(console, run, window, pacing.get(), program);
    }
    // The serial output is echoed on standard error.
    if (!files::standardStreamsWritten(program) && status == 0) status = 1;
    return status;
}
