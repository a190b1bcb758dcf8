#pragma once
// How a long run goes, on one line of the terminal: passes done of the
// total, passes a second and the time left, rewritten in place ('\r') and
// cleared when the run ends. Where the stream is not a terminal nothing is
// written, so logs and pipes get only the messages.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

struct ProgressCount {
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0: no limit
    bool deviceMs = false;    // counts ms of device time instead of passes
};

// The line's text after `seconds` of the run: "pass 120 of 300, 85.3
// passes/s, 3 s left"; without a limit "pass 120, 85.3 passes/s"; in device
// time "1200 of 5000 ms of device time, 850 ms/s, 5 s left". The rate and
// time left only once seconds is at least rateAfterSeconds.
std::string progressText(const ProgressCount& count, double seconds);
constexpr double rateAfterSeconds = 0.5;

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // shown: out is a terminal; otherwise the line does nothing. The run is
    // timed from start.
    ProgressLine(std::FILE* out, const char* program, bool shown, Clock::time_point start = Clock::now());
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool shown() const { return shown_; }
    // After a step of the run: redraws the line, at the first step and then
    // at most every redrawEvery.
    void update(const ProgressCount& count, Clock::time_point now = Clock::now());
    // Removes the line (at the end, or before a message).
    void clear();

    static constexpr auto redrawEvery = std::chrono::milliseconds(200);

private:
    std::FILE* out_;
    const char* program_;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_, last_{};
};

// Whether standard error is a terminal (where a progress line is shown).
bool stderrIsTerminal();

// Clears the progress line being shown, if any: for messages printed while
// a run goes on.
void clearProgressLine();

}  // namespace sim
