/*
 * Binds the window settings to command-line options and checks their values. Parsing fills one
 * WindowOptions, and the screenshot callback keeps a reference to it, so that object must outlive
 * the parse. finishWindowOptions belongs after the parse: it reads the filled-in values and stops
 * at the first bad one, leaving a message that starts with the option's name.
 */
#include "window_options.hpp"

#include <charconv>

#include "sim/option_checks.hpp"
#include "sim/run_options.hpp"
#include "test_input.hpp"

namespace sim {

void addWindowOptions(cmdline::App& app, WindowOptions& o) {
    app.option("--scale", o.scale, "Window size as a whole-number multiple of the panel")
        .check(cmdline::range(1, 16))
        .showDefault();
    app.flag("--fullscreen", o.fullscreen, "Start in fullscreen (F11 toggles)");
    // Test hooks: no group, so --help does not list them.
    app.option("--test-input", o.testInput, "Scripted key/gamepad events by pass").group("");
    // The pass read as digits: the parser would wrap "-1" and cap a number
    // past the largest.
    app.optionFunction<std::vector<std::pair<std::string, std::string>>>(
           "--test-screenshot-after",
           [&o](const std::vector<std::pair<std::string, std::string>>& shots) -> std::string {
               for (const auto& [text, file] : shots) {
                   std::uint64_t pass = 0;
                   // Pairs are stored as they are checked, so those ahead of a bad one are already
                   // in testScreenshots when the error returns.
                   if (!parseWholeNumber(text, maxFrames, pass) || pass == 0 || file.empty())
                       return "expected a pass from 1 to " + std::to_string(maxFrames) + " and a file name, got '" +
                              text + "'";
                   o.testScreenshots.emplace_back(pass, file);
               }
               return {};
           },
           "After pass N, write the window's picture to FILE")
        .group("")
        .noExtraArguments();
    app.option("--test-window-size", o.testWindowSize, "First window size WxH").group("");
    app.flag("--test-trace", o.testTrace, "Print the window title as it changes").group("");
}

bool parseWindowSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const char* end = text.data() + text.size();
    // Each number must end exactly where its part does: "640x480" passes, but in "640x480x2" the
    // height stops at the second x and fails. A missing number, or one too big for int, shows in
    // ec. Width and height may be overwritten even when the result is false.
    const auto w = std::from_chars(text.data(), text.data() + x, width);
    const auto h = std::from_chars(text.data() + x + 1, end, height);
    return w.ec == std::errc() && w.ptr == text.data() + x && h.ec == std::errc() && h.ptr == end && width >= 1 &&
           height >= 1 && width <= 8192 && height <= 8192;
}

bool finishWindowOptions(const WindowOptions& o, std::string& error) {
    // Only the verdict and the reason are used here; the parsed events are dropped.
    if (!TestInput::parse(o.testInput, error)) {
        error = "--test-input: " + error;
        return false;
    }
    int w = 0, h = 0;
    if (!o.testWindowSize.empty() && !parseWindowSize(o.testWindowSize, w, h)) {
        error = "--test-window-size: expected WxH, got '" + o.testWindowSize + "'";
        return false;
    }
    // Covers pairs put into the struct without going through the option's callback.
    for (const auto& [pass, file] : o.testScreenshots) {
        if (pass == 0 || file.empty()) {
            error = "--test-screenshot-after: expected a pass from 1 and a file name";
            return false;
        }
    }
    return true;
}

}  // namespace sim
