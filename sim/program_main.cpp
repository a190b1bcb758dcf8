// The desktop front-end of a program without options of its own: the
// program's main() (consoleMain, renamed by its build: cmake/program.cmake)
// on the desktop board, in a window or headless. CROSSFADE_PROGRAM_NAME is
// the program's name.
#include <memory>
#include <string>

#include "command_line.hpp"
#include "sim/window/front_end.hpp"
#include "boards/host/host_console.hpp"
#include "sim/window/key_map.hpp"
#include "message.hpp"
#include "sim/window/pacing.hpp"
#include "recording_console.hpp"
#include "files/standard_streams.hpp"
#include "sim/window/window.hpp"

int consoleMain();

namespace {

constexpr const char* program = CROSSFADE_PROGRAM_NAME;

}  // namespace

int main(int argc, char** argv) {
    cmdline::App app{std::string(program) + ": a program of the game library on the desktop model of the console.\n"
                     "Opens a window when there is a display, and runs headless otherwise."};
    app.versionFlag("--version", std::string(program) + " 0.1");
    sim::FrontEndOptions front;
    sim::addFrontEndOptions(app, front);
    app.footer(sim::controlsHelp(false) + "\n" +
               sim::exitStatusHelp("the run failed (the console halted, or a file could not be written)",
                                   "bad arguments"));
    if (const auto status = sim::parseFrontEnd(app, argc, argv, front, program)) return *status;
    std::string error;
    if (!files::checkDistinct(sim::frontEndFiles(front.run, front.window), error)) {
        sim::say(program, error);
        return 2;
    }
    const bool headless = sim::runsHeadless(front.run.headless, front.run, program);
    if (!sim::makeRunOutputs(front.run, error)) {
        sim::say(program, error);
        return 2;
    }

    // The clock as the demo's front-end has it by default: each pass takes
    // the stepped time headless (reproducible dumps), the real time in the
    // window.
    host::HostConsole::Options options;
    options.clock = headless ? host::ClockMode::stepped : host::ClockMode::real;
    options.serialLines = [](const std::string& line) { sim::say(program, "serial: " + line); };
    host::HostConsole console(&consoleMain, options);
    int status = 0;
    if (headless) {
        status = sim::runHeadlessRecorded(console, front.run, program);
    } else {
        const std::unique_ptr<sim::FixedRatePacing> pacing = sim::windowPacing(std::nullopt);
        status = sim::runWindow(console, front.run, front.window, pacing.get(), program);
    }
    if (!files::standardStreamsWritten(program) && status == 0) status = 1;
    return status;
}
