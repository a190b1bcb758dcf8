/*
 * Forks the program onto a new pseudo-terminal and collects its output through the master side.
 * The waiting calls are loops around one bounded read that appends to the shared text, and each
 * call gets a fresh 60-second deadline. Finishing also reaps the child and forgets its pid, which
 * tells the destructor that only the descriptor is left to close.
 */
#include "terminal_run.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

namespace programs::test {
namespace {

// Only a hung program gets this far.
constexpr auto deadline = std::chrono::seconds(60);

}  // namespace

TerminalRun::TerminalRun(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Made before fork(): the child only calls execve.
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // rfind with position 0 tests for a prefix, so "DISPLAY=" does not match
        // "WAYLAND_DISPLAY=" and both need their own test.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output the
        // child inherited from the test process.
        _exit(127);
    }
}

TerminalRun::~TerminalRun() {
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

bool TerminalRun::readSome(int timeoutMs) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    // A timeout is not the end of the output, so it returns true and the caller's clock decides
    // whether to go on.
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    // EIO: the program's side of the terminal is closed.
    if (n <= 0) return false;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool TerminalRun::waitFor(const std::function<bool(const std::string&)>& done) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done(shown_)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return done(shown_);
    }
    return true;
}

int TerminalRun::finish() {
    if (child_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        ended = !readSome(static_cast<int>(left.count()));
    }
    // The output ended: the program closed its terminal on its way out.
    if (!ended) kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
    // Once reaped, the pid may be reused, so the destructor must not signal it; a second finish()
    // returns -1.
    child_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace programs::test
