#pragma once
// Runs the crossfade-emu command as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

inline CliRun runEmulator(const std::string& arguments) {
    const std::string outPath = testing::TempDir() + "emu-cli-stdout";
    const std::string errPath = testing::TempDir() + "emu-cli-stderr";
    const std::string command = std::string(EMU_CLI) + " " + arguments + " >" + outPath + " 2>" + errPath;
    const int status = std::system(command.c_str());
    CliRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

}  // namespace emu::test
