#pragma once
// What every front-end program (the desktop build, the emulator) does
// around its console: the shared options, the command line read with a
// usage mistake as exit status 2, and the choice between the window and a
// headless run.
#include <optional>
#include <string>
#include <vector>

#include "command_line/app.hpp"

#include "sim/run_options.hpp"
#include "files/same_file.hpp"
#include "window_options.hpp"

namespace sim {

struct FrontEndOptions {
    RunOptions run;
    WindowOptions window;
};

// Declares the run and window options on app.
void addFrontEndOptions(cmdline::App& app, FrontEndOptions& options);

// Parses the command line and checks the shared options. Nothing: go on.
// A value: the program's exit status (0 after --help or --version, 2 on a
// mistake, with the message printed).
std::optional<int> parseFrontEnd(cmdline::App& app, int argc, const char* const* argv, FrontEndOptions& options, const char* program);

// The files the shared options write (the dump directory, the recording,
// the test screenshots), for files::checkDistinct with the program's own.
std::vector<files::NamedFile> frontEndFiles(const RunOptions& run, const WindowOptions& window);

// Passes run when there is no display and no --frames: a finite run.
constexpr std::uint64_t fallbackFrames = 300;

// True for a headless run: when asked, or when no window can be opened (said
// on stderr; without a frame limit, fallbackFrames passes are run).
bool runsHeadless(bool asked, RunOptions& run, const char* program);

}  // namespace sim
