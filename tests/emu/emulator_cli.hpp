#pragma once
// Runs the crossfade-emu command as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace emu::test {

struct CliRun {
    int status = -1;  // exit status, -1 if it did not exit normally
    std::string out, err;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each run's output goes to files of its own: tests may run in parallel processes.
// environment: assignments for the command ("NAME=value ..."); without any,
// the emulator runs with no display.
inline CliRun runEmulator(const std::string& arguments, const std::string& environment = "") {
    static int runs = 0;
    const std::string stem = testing::TempDir() + "emu-cli-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
    const std::string outPath = stem + ".out";
    const std::string errPath = stem + ".err";
    const std::string env = environment.empty() ? "env -u DISPLAY -u WAYLAND_DISPLAY " : "env " + environment + " ";
    // Bounded, for arguments that would run for ever.
    const std::string command = env + "timeout 120 " + std::string(EMU_CLI) + " " + arguments + " >" + outPath + " 2>" + errPath;
    const int status = std::system(command.c_str());
    CliRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return r;
}

}  // namespace emu::test
