#pragma once
// crossfade-emu running in the background for the debugger's tests: its
// standard output and error in files (it names the port it waits on on
// standard error), its exit status once it ends, and killed when the test
// leaves it running.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "emulator_cli.hpp"

namespace emu::test {

// Waits until the file holds a match of pattern, for up to 60 s; text: what it held.
inline bool waitForMatch(const std::string& path, const std::regex& pattern, std::smatch& m, std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        text = readFile(path);
        if (std::regex_search(text, m, pattern)) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Waits until the file exists, for up to 60 s.
inline bool waitForFile(const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class BackgroundEmulator {
public:
    // environment: assignments for the command; empty: no display.
    BackgroundEmulator(const std::string& arguments, const std::string& name, const std::string& environment = "") {
        dir_ = testing::TempDir() + "emu-bg-" + name + "-" + std::to_string(getpid());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        err_ = dir_ + "/err";
        const std::string env = environment.empty() ? "env -u DISPLAY -u WAYLAND_DISPLAY " : "env " + environment + " ";
        const std::string command = "(" + env + std::string(EMU_CLI) + " " + arguments + " >" + dir_ + "/out 2>" + err_ +
                                    " & echo $! >" + dir_ + "/pid; wait $!; echo $? >" + dir_ + "/status) &";
        if (std::system(command.c_str()) != 0) return;
        std::smatch m;
        std::string text;
        if (waitForMatch(err_, std::regex("127\\.0\\.0\\.1:([0-9]+)"), m, text)) port_ = std::stoi(m[1]);
    }
    ~BackgroundEmulator() {
        if (!readFile(dir_ + "/status").empty()) return;
        const std::string pid = readFile(dir_ + "/pid");
        if (!pid.empty()) kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }
    BackgroundEmulator(const BackgroundEmulator&) = delete;
    BackgroundEmulator& operator=(const BackgroundEmulator&) = delete;

    // The port it named on standard error; 0 if none within 60 s.
    int port() const { return port_; }
    std::string err() const { return readFile(err_); }
    // Its standard output (the serial port) so far.
    std::string out() const { return readFile(dir_ + "/out"); }
    // Sends it a signal while it runs.
    void signal(int number) const {
        const std::string pid = readFile(dir_ + "/pid");
        if (!pid.empty() && readFile(dir_ + "/status").empty()) kill(static_cast<pid_t>(std::stol(pid)), number);
    }
    const std::string& dir() const { return dir_; }
    // Its exit status once it has ended (-1 if not within 60 s).
    int wait() const {
        std::smatch m;
        std::string text;
        if (!waitForMatch(dir_ + "/status", std::regex("[0-9]+"), m, text)) return -1;
        return std::stoi(m[0]);
    }

private:
    std::string dir_, err_;
    int port_ = 0;
};

}  // namespace emu::test
