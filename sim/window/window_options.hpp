#pragma once
// Options of the window front-end, shared by every console that uses it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "command_line/app.hpp"

namespace sim {

struct WindowOptions {
    std::string title = "crossfade";  // also the stem of screenshot names
    int scale = 3;
    bool fullscreen = false;

    // Test hooks (hidden from --help).
    std::string testInput;  // see test_input.hpp
    std::vector<std::pair<std::uint64_t, std::string>> testScreenshots;  // window picture after pass N
    std::string testWindowSize;  // "WxH": the window's first size instead of the panel's
    bool testTrace = false;      // print the title each time it changes
};

// Declares --scale and --fullscreen, and the hidden test hooks.
void addWindowOptions(cmdline::App& app, WindowOptions& options);

// Checks the test hooks; false with a message naming the option.
bool finishWindowOptions(const WindowOptions& options, std::string& error);

// The width and height of --test-window-size, or false.
bool parseWindowSize(const std::string& text, int& width, int& height);

}  // namespace sim
