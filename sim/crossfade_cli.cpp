/*
 * Builds the option table of the program, parses it, then checks what no single option can see for
 * itself. The front-end options are collected in a local FrontEndOptions and moved into the
 * caller's arguments only after parsing has succeeded, while the other options except the clock
 * write into those arguments directly. The clock stays text until the end and is parsed last,
 * after the check on the output files.
 */
#include "crossfade_cli.hpp"

#include <cstdio>

#include "command_line.hpp"
#include "boards/common/device_frame.hpp"
#include "sim/window/front_end.hpp"
#include "sim/window/key_map.hpp"
#include "message.hpp"
#include "option_checks.hpp"

namespace sim {
namespace {

// Leaves a.clock untouched on failure. "step:40" gives a stepped clock of 40 ms and "step:0" is
// accepted, but "step:" alone fails, because parseWholeNumber refuses an empty text.
bool parseClock(const std::string& text, CrossfadeArguments& a, std::string& error) {
    if (text == "real") {
        a.clock = CrossfadeArguments::Clock{true, 0};
        return true;
    }
    // rfind from position 0 can match only at the very start, so this is a prefix test; substr(5)
    // then drops those five characters.
    if (text.rfind("step:", 0) == 0) {
        std::uint64_t v = 0;
        if (parseWholeNumber(text.substr(5), 1000000, v)) {
            a.clock = CrossfadeArguments::Clock{false, static_cast<std::uint32_t>(v)};
            return true;
        }
    }
    error = "--clock: expected 'real' or 'step:MS' (MS from 0 to 1000000), got '" + text + "'";
    return false;
}

}  // namespace

std::string deviceRateText() {
    char text[200];
    // The period is in nanoseconds: 1e9 divided by it is the rate, and it divided by 1e6 is
    // milliseconds. 587944 cycles at 48 MHz give 12.25 ms, or 81.6 a second.
    std::snprintf(text, sizeof text,
                  "%.1f a second: a frame of the firmware takes %llu cycles at %llu MHz (%.2f ms), the emulator's "
                  "golden count",
                  1e9 / static_cast<double>(device::framePeriodNs), static_cast<unsigned long long>(device::frameCycles),
                  static_cast<unsigned long long>(device::coreHz / 1'000'000),
                  static_cast<double>(device::framePeriodNs) / 1e6);
    return text;
}

int parseCrossfadeArguments(int argc, const char* const* argv, CrossfadeArguments& a) {
    cmdline::App app{"crossfade: the cross-fading rotozoom demo on the desktop model of the console.\n"
                     "Opens a window when there is a display, and runs headless otherwise."};
    app.versionFlag("--version", "crossfade 0.1");
    FrontEndOptions front;
    addFrontEndOptions(app, front);
    app.optionFunction<unsigned>(
           "--fps",
           [&a](unsigned v) {
               // Set only when the option is given, so an explicit 0 stays distinct from no option
               // at all.
               a.fps = v;
               return std::string();
           },
           "Window: passes of the frame loop per second, waiting between them (0: unpaced). Default: the "
           "device's rate, " + deviceRateText())
        .check(wholeNumber(0, 1000));
    app.optionFunction<std::int32_t>(
           "--start-frame",
           [&a](std::int32_t v) {
               a.startFrame = v;
               return std::string();
           },
           "The demo's frame counter starts at N (any signed 32-bit value)")
        .check(signedNumber(INT32_MIN, INT32_MAX));
    std::string clock;
    app.option("--clock", clock,
               "Clock behind System.millis(): 'real', or 'step:MS' (each pass takes MS ms). "
               "Default: real in the window (the status line shows the wait), step:40 headless");
    app.option("--heap", a.heap, "Heap size in bytes (default: the firmware's)").check(wholeNumber(256, 1 << 26));
    app.flag("--gc-torture", a.gcTorture, "Run a full collection before every allocation (a test of the collector)");
    app.footer(pressHelp() + "\n\n" +
               controlsHelp(false) +
               "F12/F8 write crossfade-PASS.png and F9 crossfade-PASS.gif in the working directory.\n\n" +
               exitStatusHelp("the run failed (the console halted, or a file could not be written)",
                              "bad arguments"));

    if (const auto status = parseFrontEnd(app, argc, argv, front, "crossfade")) return *status;
    a.run = std::move(front.run);
    a.window = std::move(front.window);
    std::string error;
    if (!files::checkDistinct(frontEndFiles(a.run, a.window), error)) {
        say("crossfade", error);
        return 2;
    }
    // Without --clock the text stays empty and a.clock unset, which leaves the choice to the
    // caller, who knows whether the run is headless.
    if (!clock.empty() && !parseClock(clock, a, error)) {
        say("crossfade", error);
        return 2;
    }
    return -1;
}

}  // namespace sim
