#pragma once
// Runs one of the project's programs on a pseudo-terminal, as a user at a
// terminal would (standard input, output and error all on it), and reads
// what it shows there.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace programs::test {

class TerminalRun {
public:
    // Starts program with arguments (no shell), without a display.
    TerminalRun(const std::string& program, const std::vector<std::string>& arguments);
    // A program still running is killed.
    ~TerminalRun();
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    // Reads what the program shows until `done` holds for all of it so far;
    // false when the program ended, or a generous deadline passed, first.
    bool waitFor(const std::function<bool(const std::string& shown)>& done);
    // Reads to the end of the program; its exit status (-1: it did not end
    // by itself before the deadline, or was killed by a signal).
    int finish();
    // Everything the program showed so far (the terminal turns "\n" into
    // "\r\n").
    const std::string& shown() const { return shown_; }

private:
    bool readSome(int timeoutMs);  // false at the end of the output
    pid_t child_ = -1;
    int master_ = -1;
    std::string shown_;
};

}  // namespace programs::test
