#pragma once
// Messages of the emulator about the emulated board (warnings about how the
// firmware uses the chip, faults). Each distinct warning is passed on once.
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace emu {

class Log {
public:
    using Sink = std::function<void(const std::string&)>;
    void setSink(Sink sink) { sink_ = std::move(sink); }

    void warn(const std::string& text) {
        if (!seen_.insert(text).second) return;
        emit("warning: " + text);
    }
    void note(const std::string& text) { emit(text); }
    // Everything passed on so far.
    const std::vector<std::string>& lines() const { return lines_; }

private:
    void emit(const std::string& line) {
        lines_.push_back(line);
        if (sink_) sink_(line);
    }
    Sink sink_;
    std::set<std::string> seen_;
    std::vector<std::string> lines_;
};

}  // namespace emu
