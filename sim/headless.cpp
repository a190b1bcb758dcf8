/*
 * Runs a console pass by pass with scripted buttons, through the front-end's runPass if it has
 * one, and writes the panel as a PNG after each pass when a dump directory is set. A halt or a
 * failed dump ends the run at once with status 1 and no closing summary.
 */
#include "headless.hpp"

#include <filesystem>

#include "message.hpp"
#include "png_writer.hpp"
#include "progress_line.hpp"

namespace sim {

std::string dumpSummary(const std::string& dir, std::uint64_t frames) {
    std::string shown = dir;
    // "out" and "out/" both come out as "out/".
    if (shown.empty() || shown.back() != '/') shown += '/';
    return "wrote " + std::to_string(frames) + (frames == 1 ? " frame to " : " frames to ") + shown;
}

int runHeadless(Console& console, const RunOptions& o, const char* program, const HeadlessSteps& steps) {
    ProgressLine progress(stderr, program, stderrIsTerminal());
    if (progress.shown() && o.frames == 0 && !steps.ownLimit)
        say(program, "running without a frame limit (--frames N sets one); Ctrl-C stops the run");
    std::uint64_t dumped = 0;
    // Passes count from 1. A limit of 0 never ends the loop, which then stops only at a last pass,
    // a halt or a failed dump.
    for (std::uint64_t pass = 1; o.frames == 0 || pass <= o.frames; ++pass) {
        const Buttons held = o.press.at(pass);
        const PassResult result = steps.runPass ? steps.runPass(pass, held)
                                                : (console.runPass(held) ? PassResult::ran : PassResult::halted);
        if (result == PassResult::halted) {
            // The console's own reason comes first; the pass number is reported only when it gives
            // none.
            const std::string failure = console.failure();
            say(program, !failure.empty() ? failure : "the console halted in pass " + std::to_string(pass));
            return 1;
        }
        if (!o.dumpDir.empty()) {
            std::string error;
            if (!writePng(dumpPath(o.dumpDir, pass), console.lcd().panel().data(), model::LcdController::width,
                          model::LcdController::height, error)) {
                say(program, error);
                return 1;
            }
            ++dumped;
        }
        if (result == PassResult::last) break;
        progress.update(steps.progress ? steps.progress(pass) : ProgressCount{pass, o.frames, false});
    }
    progress.clear();
    if (!o.dumpDir.empty()) say(program, dumpSummary(o.dumpDir, dumped));
    return 0;
}

}  // namespace sim
