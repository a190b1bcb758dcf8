// crossfade: the demo on the desktop board, in a window or headless.
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "front_end.hpp"
#include "host_console.hpp"
#include "key_map.hpp"
#include "main.hpp"
#include "pacing.hpp"
#include "recording_console.hpp"
#include "window.hpp"

int consoleMain();

namespace {

constexpr const char* program = "crossfade";

bool parseClock(const std::string& text, host::HostConsole::Options& o, std::string& error) {
    if (text == "real") {
        o.clock = host::ClockMode::real;
        return true;
    }
    if (text.rfind("step:", 0) == 0) {
        const std::string ms = text.substr(5);
        try {
            std::size_t used = 0;
            const unsigned long v = std::stoul(ms, &used);
            if (used == ms.size() && v <= 1000000) {
                o.clock = host::ClockMode::stepped;
                o.stepMs = static_cast<std::uint32_t>(v);
                return true;
            }
        } catch (...) {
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
    sim::FrontEndOptions front;
    sim::addFrontEndOptions(app, front);
    sim::RunOptions& run = front.run;
    unsigned fps = sim::deviceLikeFps;
    app.add_option("--fps", fps, "Window: passes of the frame loop per second, waiting between them (0: unpaced)")
        ->check(CLI::Range(0u, 1000u))
        ->capture_default_str();
    std::int32_t startFrame = 0;
    bool haveStartFrame = false;
    app.add_option_function<std::int32_t>(
        "--start-frame", [&](std::int32_t v) { startFrame = v, haveStartFrame = true; },
        "The demo's frame counter starts at N (any signed 32-bit value)");
    std::string clock;
    app.add_option("--clock", clock,
                   "Clock behind System.millis(): 'real', or 'step:MS' (each pass takes MS ms). "
                   "Default: real in the window (the status line shows the wait), step:40 headless");
    std::size_t heap = 0;
    app.add_option("--heap", heap, "Heap size in bytes (default: the firmware's)")->check(CLI::Range(256, 1 << 26));
    bool gcTorture = false;
    app.add_flag("--gc-torture", gcTorture, "Run a full collection before every allocation (a test of the collector)");
    app.footer(sim::pressHelp() + "\n\n" +
               sim::controlsHelp() +
               "F12/F8 write crossfade-PASS.png and F9 crossfade-PASS.gif in the working directory.");

    if (const auto status = sim::parseFrontEnd(app, argc, argv, front, program)) return *status;
    const bool headless = sim::runsHeadless(run.headless, run, program);

    host::HostConsole::Options options;
    options.clock = headless ? host::ClockMode::stepped : host::ClockMode::real;
    std::string error;
    if (!clock.empty() && !parseClock(clock, options, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
    }
    options.heapBytes = heap;
    options.collectEveryAllocation = gcTorture;
    options.echoSerial = true;
    if (haveStartFrame) {
        options.stateStarted = [startFrame](State& s) {
            if (s.__instanceof__(TypeId::Main)) static_cast<Main&>(s).frame = startFrame;
        };
    }

    host::HostConsole console(&consoleMain, options);
    if (headless) return sim::runHeadlessRecorded(console, run, program);
    std::unique_ptr<sim::Pacing> pacing;
    if (fps != 0) pacing = std::make_unique<sim::FixedRatePacing>(fps);
    return sim::runWindow(console, run, front.window, pacing.get(), program);
}
