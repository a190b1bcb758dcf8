#pragma once
// Wall time kept in step with the emulated device's time at a speed: device
// time d after the anchor is due at wall time anchor + d / speed. A run that
// falls more than 100 ms behind (a slow host, a pause) is anchored again at
// the present instead of racing to catch up. Both ways of pacing the
// emulator use it: the console's own (headless --speed) and the window's.
#include <chrono>
#include <cstdint>

namespace emu {

class DeviceSchedule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto maxLag = std::chrono::milliseconds(100);

    explicit DeviceSchedule(double speed) : speed_(speed) {}

    bool started() const { return started_; }
    double speed() const { return speed_; }
    // Device time deviceNs happens at wall time now.
    void anchor(std::uint64_t deviceNs, Clock::time_point now);
    // When device time deviceNs is due. Not started, or too far behind: it
    // is anchored at now, and due now.
    Clock::time_point due(std::uint64_t deviceNs, Clock::time_point now);

private:
    double speed_;
    bool started_ = false;
    Clock::time_point wallAnchor_{};
    std::uint64_t deviceAnchorNs_ = 0;
};

}  // namespace emu
