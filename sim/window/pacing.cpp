/*
 * Paces passes by a schedule: untilNextPass() reads due_, passStarting() moves it on, and resume()
 * and setRate() clear started_, so that the next pass is due at once and starts a new schedule.
 */
#include "pacing.hpp"

#include <cstdio>

namespace sim {

FixedRatePacing::FixedRatePacing(unsigned fps)
    : base_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))), period_(base_) {}

FixedRatePacing::FixedRatePacing(std::chrono::nanoseconds period)
    : base_(std::chrono::duration_cast<Clock::duration>(period)), period_(base_) {}

Pacing::Clock::duration FixedRatePacing::untilNextPass(Clock::time_point now) {
    return started_ ? due_ - now : Clock::duration::zero();
}

void FixedRatePacing::passStarting(Clock::time_point now) {
    // On time: the next one is due a period after this one was. Late by
    // more than a period: a period from now.
    if (!started_ || now - due_ > period_) due_ = now;
    // With a 16 ms period and a pass due at 100: started at 105, the next is due at 116; started
    // at 120, at 136.
    due_ += period_;
    started_ = true;
}

void FixedRatePacing::resume(Clock::time_point) { started_ = false; }

void FixedRatePacing::setRate(double multiple, Clock::time_point) {
    // Taken from base_, not period_, so repeated changes do not multiply up.
    period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(base_) / multiple);
    started_ = false;
}

std::string FixedRatePacing::rateText() const {
    char text[48];
    std::snprintf(text, sizeof text, "%.4g passes a second", 1.0 / std::chrono::duration<double>(period_).count());
    return text;
}

std::unique_ptr<FixedRatePacing> windowPacing(std::optional<unsigned> fps) {
    if (!fps) return std::make_unique<FixedRatePacing>(deviceFramePeriod);
    // Caught here, since the constructor divides by fps.
    if (*fps == 0) return nullptr;
    return std::make_unique<FixedRatePacing>(*fps);
}

}  // namespace sim
