// crossfade: the demo on the desktop board, in a window or headless.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "host_console.hpp"
#include "key_map.hpp"
#include "main.hpp"
#include "number_option.hpp"
#include "pacing.hpp"
#include "recording_console.hpp"
#include "run_options.hpp"
#include "window.hpp"
#include "window_options.hpp"

int consoleMain();

namespace {

// Passes run when there is no display and no --frames: a finite run.
constexpr std::uint64_t fallbackFrames = 300;

bool parseClock(const std::string& text, host::HostConsole::Options& o, std::string& error) {
    if (text == "real") {
        o.clock = host::ClockMode::real;
        return true;
    }
    if (text.rfind("step:", 0) == 0) {
        std::uint64_t v = 0;
        if (sim::parseWholeNumber(text.substr(5), 1000000, v)) {
            o.clock = host::ClockMode::stepped;
            o.stepMs = static_cast<std::uint32_t>(v);
            return true;
        }
    }
    error = "--clock: expected 'real' or 'step:MS' (MS from 0 to 1000000), got '" + text + "'";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"crossfade: the cross-fading rotozoom demo on the desktop model of the console.\n"
                 "Opens a window when there is a display, and runs headless otherwise."};
    app.set_version_flag("--version", "crossfade 0.1");
    sim::RunOptions run;
    sim::addRunOptions(app, run);
    sim::WindowOptions window;
    sim::addWindowOptions(app, window);
    unsigned fps = sim::deviceLikeFps;
    app.add_option("--fps", fps, "Window: passes of the frame loop per second, waiting between them (0: unpaced)")
        ->check(sim::wholeNumber(0, 1000))
        ->capture_default_str();
    std::int32_t startFrame = 0;
    bool haveStartFrame = false;
    app.add_option_function<std::int32_t>(
        "--start-frame", [&](std::int32_t v) { startFrame = v, haveStartFrame = true; },
        "The demo's frame counter starts at N (any signed 32-bit value)")
        ->check(sim::signedNumber(INT32_MIN, INT32_MAX));
    std::string clock;
    app.add_option("--clock", clock,
                   "Clock behind System.millis(): 'real', or 'step:MS' (each pass takes MS ms). "
                   "Default: real in the window (the status line shows the wait), step:40 headless");
    std::size_t heap = 0;
    app.add_option("--heap", heap, "Heap size in bytes (default: the firmware's)")->check(sim::wholeNumber(256, 1 << 26));
    app.footer(sim::pressHelp() + "\n\n" +
               sim::controlsHelp() +
               "F12/F8 write crossfade-PASS.png and F9 crossfade-PASS.gif in the working directory.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    std::string error;
    host::HostConsole::Options options;
    if (!sim::finishRunOptions(run, error) || !sim::finishWindowOptions(window, error) ||
        (!clock.empty() && !parseClock(clock, options, error))) {
        std::fprintf(stderr, "crossfade: %s\n", error.c_str());
        return 2;
    }
    bool headless = run.headless;
    if (!headless) {
        std::string why;
        if (!sim::displayAvailable(why)) {
            headless = true;
            if (run.frames == 0) run.frames = fallbackFrames;
            std::fprintf(stderr, "crossfade: no display (%s); running %llu passes headless\n", why.c_str(),
                         static_cast<unsigned long long>(run.frames));
        }
    }

    if (clock.empty()) options.clock = headless ? host::ClockMode::stepped : host::ClockMode::real;
    if (!sim::makeRunOutputs(run, error)) {
        std::fprintf(stderr, "crossfade: %s\n", error.c_str());
        return 2;
    }
    options.heapBytes = heap;
    options.echoSerial = true;
    if (haveStartFrame) {
        options.stateStarted = [startFrame](State& s) {
            if (s.__instanceof__(TypeId::Main)) static_cast<Main&>(s).frame = startFrame;
        };
    }

    host::HostConsole console(&consoleMain, options);
    if (headless) return sim::runHeadlessRecorded(console, run, "crossfade");
    std::unique_ptr<sim::Pacing> pacing;
    if (fps != 0) pacing = std::make_unique<sim::FixedRatePacing>(fps);
    return sim::runWindow(console, run, window, pacing.get(), "crossfade");
}
