// crossfade: the demo on the desktop board, headless or in a window.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "headless.hpp"
#include "host_console.hpp"
#include "main.hpp"
#include "run_options.hpp"

int consoleMain();

namespace {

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
    CLI::App app{"crossfade: the cross-fading rotozoom demo on the desktop model of the console"};
    app.set_version_flag("--version", "crossfade 0.1");
    sim::RunOptions run;
    sim::addRunOptions(app, run);
    std::int32_t startFrame = 0;
    bool haveStartFrame = false;
    app.add_option_function<std::int32_t>(
        "--start-frame", [&](std::int32_t v) { startFrame = v, haveStartFrame = true; },
        "The demo's frame counter starts at N (any signed 32-bit value)");
    std::string clock = "step:40";
    app.add_option("--clock", clock, "Clock behind System.millis(): 'real', or 'step:MS' (each pass takes MS ms)")
        ->capture_default_str();
    std::size_t heap = 0;
    app.add_option("--heap", heap, "Heap size in bytes (default: the firmware's)")->check(CLI::Range(256, 1 << 26));
    app.footer("Buttons in --press: A restarts the animation, B selects scene 0, Reset opens the pause menu "
               "(B moves, A chooses), Flash restarts the console.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    host::HostConsole::Options options;
    std::string error;
    if (!parseClock(clock, options, error) || !sim::finishRunOptions(run, error)) {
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

    if (!run.headless) std::fprintf(stderr, "crossfade: this build has no window; running headless\n");
    host::HostConsole console(&consoleMain, options);
    return sim::runHeadless(console, run, "crossfade");
}
