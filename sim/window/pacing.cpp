#include "pacing.hpp"

namespace sim {

FixedRatePacing::FixedRatePacing(unsigned fps)
    : period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))) {}

FixedRatePacing::FixedRatePacing(std::chrono::nanoseconds period)
    : period_(std::chrono::duration_cast<Clock::duration>(period)) {}

Pacing::Clock::duration FixedRatePacing::untilNextPass(const Console&, Clock::time_point now) {
    return started_ ? due_ - now : Clock::duration::zero();
}

void FixedRatePacing::passStarting(const Console&, Clock::time_point now) {
    // On time: the next one is due a period after this one was. Late by
    // more than a period: a period from now.
    if (!started_ || now - due_ > period_) due_ = now;
    due_ += period_;
    started_ = true;
}

void FixedRatePacing::resume(const Console&, Clock::time_point) { started_ = false; }

std::unique_ptr<FixedRatePacing> windowPacing(std::optional<unsigned> fps) {
    if (!fps) return std::make_unique<FixedRatePacing>(deviceFramePeriod);
    if (*fps == 0) return nullptr;
    return std::make_unique<FixedRatePacing>(*fps);
}

}  // namespace sim
