#pragma once
// Command-line options shared by the console front-ends (desktop build and
// emulator): how long to run, what to dump, which buttons to press.
#include <cstdint>
#include <optional>
#include <string>

#include "command_line/app.hpp"
#include "press_script.hpp"

namespace sim {

struct RunOptions {
    bool headless = false;
    std::uint64_t frames = 0;   // passes of the frame loop to run; 0: no limit
    std::string dumpDir;        // empty: no dump
    std::string pressText;
    PressScript press;
    std::string recordPath;     // empty: no GIF recording
    int shotScale = 1;          // screenshots and recordings at this many times the panel
};

// Declares --headless, --frames, --dump, --press, --record and --shot-scale
// on app.
void addRunOptions(cmdline::App& app, RunOptions& options);

// The largest --frames.
constexpr std::uint64_t maxFrames = 1'000'000'000'000;

// Checks what the parser could not, without writing anything: the press
// script, the dump directory (a writable directory, or one that can be made)
// and the recording's file name (a .gif that can be written). On a mistake
// returns false with a message that names the option.
bool finishRunOptions(RunOptions& options, std::string& error);

// Whether dir is, or could be made as, a directory to write files in: the
// path or its nearest existing ancestor is a writable directory (else why not).
bool directoryUsable(const std::string& dir, std::string& why);

// Makes the dump directory; call once every option has been checked, just
// before the run.
bool makeRunOutputs(const RunOptions& options, std::string& error);

// What the buttons of --press do, for the front-ends' --help.
std::string pressHelp();

// The dump file of pass n (from 1): DIR/frame-NNNNNN.png.
std::string dumpPath(const std::string& dir, std::uint64_t pass);

}  // namespace sim
