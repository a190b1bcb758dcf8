/*
 * Answers the window's timing calls by passing device time and wall time to a DeviceSchedule,
 * which holds the anchor that ties the two together.
 */
#include "device_pacing.hpp"

#include <cstdio>

namespace emu {

sim::Pacing::Clock::duration DevicePacing::untilNextPass(Clock::time_point now) {
    if (!schedule_.started()) return Clock::duration::zero();
    // Negative when the pass is already a little late; a larger lag makes due re-anchor and gives
    // zero.
    return schedule_.due(console_.machine().timeNs(), now) - now;
}

void DevicePacing::passStarting(Clock::time_point now) {
    if (!schedule_.started()) schedule_.anchor(console_.machine().timeNs(), now);
}

void DevicePacing::resume(Clock::time_point now) {
    schedule_.anchor(console_.machine().timeNs(), now);
}

void DevicePacing::setRate(double multiple, Clock::time_point now) {
    // The multiple applies to the speed given at construction, so repeated changes do not
    // compound. The fresh schedule has no anchor and gets one at once.
    schedule_ = DeviceSchedule(speed_ * multiple);
    schedule_.anchor(console_.machine().timeNs(), now);
}

std::string DevicePacing::rateText() const {
    char text[48];
    std::snprintf(text, sizeof text, "%gx device speed", schedule_.speed());
    return text;
}

}  // namespace emu
