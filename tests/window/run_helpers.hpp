#pragma once
// Helpers of the window tests: a scratch directory, running crossfade with
// its stderr kept, pictures read back, and a virtual X server.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/png_writer.hpp"

namespace wtest {

// A fresh directory, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct RunResult {
    int status = -1;  // exit status; -1 when killed or not run
    std::string err;  // what it wrote to stderr
};

// Runs crossfade with args (a shell-quoted string) in dir, for at most a
// minute; withoutDisplay hides every display from it. With a display, leak
// detection is off in sanitizer builds: SDL, D-Bus and Mesa keep memory to
// the end and unload their modules, so what LeakSanitizer finds there can
// be neither attributed nor suppressed. Memory errors are still caught.
RunResult crossfade(const std::string& args, const std::filesystem::path& dir, bool withoutDisplay = false);

// Waits until done() holds, checking every few milliseconds, for up to
// `deadline`: a generous bound that only a hang reaches. False at the deadline.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60));

// crossfade started in dir and left running, for a test that needs it in the
// middle of its run: args as for crossfade(), its stderr in a file beside dir,
// SIGINT and SIGTERM at their defaults as for a program started from a
// terminal. Killed if still running at the end. windowed: it opens a window
// (leak detection off as for crossfade()).
class BackgroundRun {
public:
    BackgroundRun(const std::string& args, const std::filesystem::path& dir, bool windowed = false);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) const;
    // Its wait status (as from waitpid) once it has ended; none if it has
    // not within a minute.
    std::optional<int> wait();
    // What it has written to stderr so far.
    std::string err() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string errFile_;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<sim::Rgb> pixels;
    const sim::Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
Picture readPicture(const std::string& path);  // fails the test when unreadable

// A virtual X server for this test process (DISPLAY points at it while it
// runs). Xvfb picks a free display number itself, so parallel tests do not
// collide.
class VirtualDisplay {
public:
    // False with a message when Xvfb cannot be started.
    bool start(std::string& error);
    void stop();
    ~VirtualDisplay() { stop(); }

private:
    pid_t pid_ = -1;
};

}  // namespace wtest
