#pragma once
// The command line of crossfade-emu: every option parsed and checked, with
// nothing written yet.
#include <cstdint>
#include <string>

#include "sim/run_options.hpp"
#include "sim/window/window_options.hpp"

namespace emu {

struct EmuArguments {
    std::string firmware;
    sim::RunOptions run;
    sim::WindowOptions window;
    std::uint64_t ms = 0;         // headless run length in device time; 0: none
    std::string serialPath;       // empty: standard output
    bool strict = false, lenient = false, profile = false;
    std::string profileDir;       // --profile-out: the profile's files go there (empty: none)
    int flashPenalty = -1;        // -1: from FLASHCFG
    double speed = -1;            // -1: the default for window or headless
    std::uint64_t trace = 0;
    std::uint64_t passLimit = 10'000;
    // Seconds of host time spent emulating before the run stops (0: none);
    // in the window only when given.
    std::uint64_t wallLimit = 600;
    bool wallLimitGiven = false;
    std::string core = "own";             // own or unicorn
    bool noNative = false;                // --no-native: the own core without native translation
    std::string flashModel = "prefetch";  // prefetch or uncached
    // The debugger's port (--gdb): serve one when debugger is set.
    bool debugger = false;
    std::uint16_t gdbPort = 3333;
    // Snapshots: saved after pass savePass or at cycle saveCycle (one of them), loaded at the start.
    std::string saveState, loadState;
    std::uint64_t savePass = 0, saveCycle = 0;
    // The window's snapshot keys save to and load from this file (by
    // default the image's name with .snap, in the working directory).
    std::string slot;
};

// Parses and checks the arguments. Returns -1 when the program should run,
// otherwise the exit status (0 after --help or --version, 2 for a usage
// error, with the message already printed).
int parseArguments(int argc, const char* const* argv, EmuArguments& arguments);

}  // namespace emu
