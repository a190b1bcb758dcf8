/*
 * Formats and draws a run's progress line, redrawing it at most once per interval. The line that
 * is shown registers itself in a file-wide pointer, through which clearProgressLine() can remove
 * it before a message without knowing the object. The next update() then draws it again.
 */
#include "progress_line.hpp"

#include <unistd.h>

#include <cmath>

namespace sim {
namespace {

// Not owned: the constructor of a shown line sets it and the destructor resets it, so it does not
// outlive the object.
ProgressLine* active = nullptr;  // the line on the terminal now

std::string rateText(double perSecond) {
    char text[32];
    std::snprintf(text, sizeof text, perSecond >= 100 ? "%.0f" : "%.1f", perSecond);
    return text;
}

std::string timeLeft(double seconds) {
    // Rounded up, so 2.25 s reads "3 s left", and 59.5 s becomes 60 and reads "1 min 00 s left".
    const auto s = static_cast<unsigned long long>(std::ceil(seconds));
    char text[48];
    if (s < 60)
        std::snprintf(text, sizeof text, "%llu s left", s);
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%llu min %02llu s left", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%llu h %02llu min left", s / 3600, s / 60 % 60);
    return text;
}

}  // namespace

std::string progressText(const ProgressCount& c, double seconds) {
    const std::string done = std::to_string(c.done), total = std::to_string(c.total);
    std::string text;
    if (c.deviceMs)
        text = (c.total != 0 ? done + " of " + total : done) + " ms of device time";
    else
        text = "pass " + (c.total != 0 ? done + " of " + total : done);
    // Also keeps the divisions below from meeting a zero time or a zero rate.
    if (seconds < rateAfterSeconds || c.done == 0) return text;
    const double rate = static_cast<double>(c.done) / seconds;
    text += ", " + rateText(rate) + (c.deviceMs ? " ms/s" : " passes/s");
    // With 120 of 300 passes after 1.5 s the rate is 80, and 180 / 80 = 2.25 s remain. The test
    // skips runs without a limit and keeps the unsigned difference from wrapping.
    if (c.total > c.done) text += ", " + timeLeft(static_cast<double>(c.total - c.done) / rate);
    return text;
}

ProgressLine::ProgressLine(std::FILE* out, const char* program, bool shown, Clock::time_point start)
    : out_(out), program_(program), shown_(shown), start_(start) {
    if (shown_) active = this;
}

ProgressLine::~ProgressLine() {
    clear();
    // A line constructed later may have taken the pointer over; it must stay registered.
    if (active == this) active = nullptr;
}

void ProgressLine::update(const ProgressCount& count, Clock::time_point now) {
    // The interval counts only while the line is on screen, so the first update and one after
    // clear() draw at once.
    if (!shown_ || (drawn_ && now - last_ < redrawEvery)) return;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // "\033[K" clears what a longer line before left behind.
    std::fprintf(out_, "\r%s: %s\033[K", program_, progressText(count, seconds).c_str());
    std::fflush(out_);
    drawn_ = true;
    last_ = now;
}

void ProgressLine::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
    // Drawn again at the next update.
    last_ = {};
}

bool stderrIsTerminal() { return isatty(fileno(stderr)) != 0; }

void clearProgressLine() {
    if (active != nullptr) active->clear();
}

}  // namespace sim
