/*
 * Maps device time to the wall time at which it is due, always measured from one anchor pair so
 * that rounding does not add up from pass to pass.
 */
#include "device_schedule.hpp"

namespace emu {

void DeviceSchedule::anchor(std::uint64_t deviceNs, Clock::time_point now) {
    started_ = true;
    wallAnchor_ = now;
    deviceAnchorNs_ = deviceNs;
}

DeviceSchedule::Clock::time_point DeviceSchedule::due(std::uint64_t deviceNs, Clock::time_point now) {
    if (!started_) {
        anchor(deviceNs, now);
        return now;
    }
    // The difference is unsigned, so deviceNs must not lie before the anchor; anchor again when
    // device time jumps back.
    const double ns = static_cast<double>(deviceNs - deviceAnchorNs_);
    // Needs a speed above 0. At speed 2, 10 ms of device time is due 5 ms after the anchor.
    const auto at = wallAnchor_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::nano>(ns / speed_));
    // Too far behind, the lost time is dropped by a new anchor instead of being made up by a burst
    // of unpaced passes.
    if (now - at > maxLag) {
        anchor(deviceNs, now);
        return now;
    }
    return at;
}

}  // namespace emu
