#pragma once
// Messages of the emulator about the emulated board (warnings about how the
// firmware uses the chip, faults). Each distinct warning is passed on once.
// A note that repeats (a fault handler returning into its fault) is passed
// on its first few times, then as a count at each power of ten and once
// more at flush(); past a bound on distinct messages the rest are counted,
// not kept, so a runaway program cannot grow the log without limit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace emu {

class Log {
public:
    using Sink = std::function<void(const std::string&)>;
    static constexpr std::uint64_t shownRepeats = 3;     // times a repeated note is passed on in full
    static constexpr std::size_t maxDistinct = 200;      // distinct warnings and notes kept apart

    void setSink(Sink sink) { sink_ = std::move(sink); }

    void warn(const std::string& text) {
        if (seen_.count(text) != 0) return;
        if (seen_.size() >= maxDistinct) {
            if (unshown_++ == 0) emit("warning: more than " + std::to_string(maxDistinct) + " distinct warnings; the rest are counted");
            return;
        }
        seen_.insert(text);
        emit("warning: " + text);
    }
    void note(const std::string& text) {
        auto it = repeats_.find(text);
        if (it == repeats_.end()) {
            if (repeats_.size() >= maxDistinct) {
                if (unshown_++ == 0) emit("more than " + std::to_string(maxDistinct) + " distinct messages; the rest are counted");
                return;
            }
            it = repeats_.emplace(text, Repeat{}).first;
        }
        Repeat& r = it->second;
        ++r.count;
        if (r.count <= shownRepeats) {
            emit(text);
            r.reported = r.count;
        } else if (isPowerOfTen(r.count)) {
            emit(text + " (" + std::to_string(r.count) + " times so far)");
            r.reported = r.count;
        }
    }
    // The counts not yet passed on: at the end of a run.
    void flush() {
        for (auto& [text, r] : repeats_) {
            if (r.count == r.reported) continue;
            emit(text + " (" + std::to_string(r.count) + " times in all)");
            r.reported = r.count;
        }
        if (unshown_ != unshownReported_) {
            emit(std::to_string(unshown_) + " further distinct messages not shown");
            unshownReported_ = unshown_;
        }
    }
    // Everything passed on so far.
    const std::vector<std::string>& lines() const { return lines_; }

private:
    struct Repeat {
        std::uint64_t count = 0, reported = 0;
    };
    static bool isPowerOfTen(std::uint64_t n) {
        while (n % 10 == 0) n /= 10;
        return n == 1;
    }
    void emit(const std::string& line) {
        lines_.push_back(line);
        if (sink_) sink_(line);
    }
    Sink sink_;
    std::set<std::string> seen_;
    std::map<std::string, Repeat> repeats_;
    std::uint64_t unshown_ = 0, unshownReported_ = 0;
    std::vector<std::string> lines_;
};

}  // namespace emu
