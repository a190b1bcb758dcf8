/*
 * Tells the window how long to wait before its next pass, from a pair of anchors taken at one
 * moment: wall time and device time. At speed 2, 100 ms of device time after the anchor is due 50
 * ms of wall time after it.
 */
#include "device_pacing.hpp"

namespace emu {

namespace {
// Further behind than this, the schedule starts again from now.
constexpr auto maxLag = std::chrono::milliseconds(100);
}  // namespace

void DevicePacing::anchor(Clock::time_point now) {
    started_ = true;
    wallAnchor_ = now;
    deviceAnchorNs_ = console_.machine().timeNs();
}

sim::Pacing::Clock::duration DevicePacing::untilNextPass(const sim::Console&, Clock::time_point now) {
    if (!started_) return Clock::duration::zero();
    const double deviceNs = static_cast<double>(console_.machine().timeNs() - deviceAnchorNs_);
    const auto due = wallAnchor_ + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double, std::nano>(deviceNs / speed_));
    if (now - due > maxLag) {
        anchor(now);
        return Clock::duration::zero();
    }
    return due - now;
}

void DevicePacing::passStarting(const sim::Console&, Clock::time_point now) {
    // Only the first pass anchors; anchoring at each would forget any lag.
    if (!started_) anchor(now);
}

void DevicePacing::resume(const sim::Console&, Clock::time_point now) { anchor(now); }

}  // namespace emu
