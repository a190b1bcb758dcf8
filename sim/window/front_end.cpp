/*
 * Joins the run and window options into one front-end: declares both sets, parses and checks them,
 * lists the files they name and decides between window and headless.
 */
#include "front_end.hpp"

#include <cstdio>

#include "sim/command_line.hpp"
#include "sim/message.hpp"
#include "window.hpp"

namespace sim {

void addFrontEndOptions(cmdline::App& app, FrontEndOptions& o) {
    addRunOptions(app, o.run);
    addWindowOptions(app, o.window);
}

// A returned value is the exit status to end with; nullopt means go on. The finish steps need the
// parsed values, and the first one to fail supplies the message.
std::optional<int> parseFrontEnd(cmdline::App& app, int argc, const char* const* argv, FrontEndOptions& o, const char* program) {
    if (const auto status = parseCommandLine(app, argc, argv, program)) return status;
    std::string error;
    if (!finishRunOptions(o.run, error) || !finishWindowOptions(o.window, error)) {
        say(program, error);
        return 2;
    }
    return std::nullopt;
}

std::vector<files::NamedFile> frontEndFiles(const RunOptions& run, const WindowOptions& window) {
    std::vector<files::NamedFile> named;
    if (!run.dumpDir.empty()) named.push_back({"--dump", run.dumpDir, true});
    if (!run.recordPath.empty()) named.push_back({"--record", run.recordPath, true});
    for (const auto& [pass, file] : window.testScreenshots) named.push_back({"--test-screenshot-after", file, true});
    return named;
}

// Call it before the run starts, since it may change run.frames: without a display, a run with no
// limit gets fallbackFrames. That also gives --record the frame limit it needs. An explicit
// --headless leaves frames as given, even 0.
bool runsHeadless(bool asked, RunOptions& run, const char* program) {
    if (asked) return true;
    std::string why;
    if (displayAvailable(why)) return false;
    if (run.frames == 0) run.frames = fallbackFrames;
    std::string text = "no display (" + why + "); running " + std::to_string(run.frames) + " passes headless";
    if (run.dumpDir.empty() && run.recordPath.empty())
        text += ", which writes nothing: --dump DIR keeps each frame as a PNG, --record FILE.gif as a GIF";
    say(program, text);
    return true;
}

}  // namespace sim
