/*
 * Runs the crossfade program in child processes and gathers what they leave: status, stderr and
 * pictures. crossfade blocks until its child is done, while BackgroundRun forks one that a test
 * can signal and then wait for, polling through waitUntil. Both name the stderr file after the run
 * directory, so a directory serves one run at a time. VirtualDisplay changes this process's
 * environment, which children started later inherit.
 */
#include "run_helpers.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace wtest {

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "crossfade-window-XXXXXX").string();
    // mkdtemp fills in the Xs in place, so the path is taken from the buffer afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch directory";
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error code overload reports a failed removal without throwing from the destructor.
    std::filesystem::remove_all(path_, ec);
}

RunResult crossfade(const std::string& args, const std::filesystem::path& dir, bool withoutDisplay) {
    // stderr goes to a file beside the directory, which stays as the run left it.
    const std::string errFile = dir.string() + ".stderr";
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The caller's sanitizer options are kept and the leak setting is appended to them.
    const std::string env = withoutDisplay ? "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
                                           : "env ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") +
                                                 ":detect_leaks=0' ";
    const std::string command = "cd '" + dir.string() + "' && " + env + "timeout 60 '" CROSSFADE_EXE "' " + args +
                                " 2>'" + errFile + "' >/dev/null </dev/null";
    RunResult r;
    const int raw = std::system(command.c_str());
    // A run stopped by timeout shows as 124, its exit status for that.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream f(errFile);
    std::stringstream s;
    s << f.rdbuf();
    r.err = s.str();
    std::filesystem::remove(errFile);
    return r;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero deadline.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

BackgroundRun::BackgroundRun(const std::string& args, const std::filesystem::path& dir, bool windowed)
    : errFile_(dir.string() + ".stderr") {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // In a window, leak detection is off as for crossfade().
    const std::string env = windowed ? "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' " : "";
    // exec makes the program take over the shell's process, so pid_ is the program and signals
    // reach it directly.
    const std::string command = env + "exec '" CROSSFADE_EXE "' " + args + " 2>'" + errFile_ + "' >/dev/null </dev/null";
    pid_ = fork();
    if (pid_ == 0) {
        // As from a terminal, whatever the test runner ignores.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // _exit skips the exit handlers and buffered output copied from the test process.
        _exit(127);
    }
    if (pid_ < 0) ADD_FAILURE() << "fork failed";
}

BackgroundRun::~BackgroundRun() {
    // A stored status means the child was already reaped and its pid may belong to another
    // process, so it is not signalled.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(errFile_);
}

void BackgroundRun::signal(int number) const {
    if (pid_ > 0 && !status_) kill(pid_, number);
}

std::optional<int> BackgroundRun::wait() {
    if (pid_ <= 0 || status_) return status_;
    int raw = 0;
    // With WNOHANG waitpid gives 0 while the child runs, so polling goes on. The status is kept
    // because a child can be reaped only once.
    if (waitUntil([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; })) status_ = raw;
    return status_;
}

std::string BackgroundRun::err() const {
    std::ifstream f(errFile_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Picture readPicture(const std::string& path) {
    Picture p;
    std::string error;
    if (!sim::readPng(path, p.pixels, p.width, p.height, error)) ADD_FAILURE() << error;
    return p;
}

bool VirtualDisplay::start(std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe failed";
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        freopen("/dev/null", "w", stderr);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, the read below ends if Xvfb exits without writing;
    // otherwise it would block for ever.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        error = "fork failed";
        return false;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        stop();
        error = "Xvfb did not start (is the xvfb package installed? see scripts/install-deps)";
        return false;
    }
    // A number of 99 becomes the display :99. The other two variables go so that they cannot steer
    // SDL elsewhere.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    return true;
}

void VirtualDisplay::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Makes a second stop, such as the destructor's, do nothing.
    pid_ = -1;
    unsetenv("DISPLAY");
}

}  // namespace wtest
