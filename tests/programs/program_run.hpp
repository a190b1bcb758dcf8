#pragma once
// Runs one of the project's programs as a user would, with what is behind
// its standard streams and its limits chosen by the test.
#include <string>
#include <vector>

namespace programs::test {

struct ProgramRun {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out, err;
};

struct RunSetup {
    // Standard output or error sent to this file (e.g. /dev/full) instead
    // of being read by the test.
    std::string stdoutPath, stderrPath;
    // Writes to regular files past this many bytes fail with EFBIG (SIGXFSZ
    // ignored); -1: no limit.
    long fileSizeLimit = -1;
};

// Runs program with arguments (no shell), without a display, and waits for
// it to end; one that runs past a generous deadline is killed (status -1).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments, const RunSetup& setup = {});

}  // namespace programs::test
