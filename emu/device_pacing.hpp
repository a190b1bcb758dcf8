#pragma once
// Window pacing by the emulated device's own clock: the next pass is due
// when wall time, scaled by the speed, has caught up with device time. A
// run that falls behind (a slow host, a pause) moves the schedule on instead
// of racing to catch up.
#include "emu_console.hpp"
#include "pacing.hpp"

namespace emu {

class DevicePacing final : public sim::Pacing {
public:
    DevicePacing(const EmuConsole& console, double speed) : console_(console), speed_(speed) {}

    Clock::duration untilNextPass(const sim::Console& console, Clock::time_point now) override;
    void passStarting(const sim::Console& console, Clock::time_point now) override;
    void resume(const sim::Console& console, Clock::time_point now) override;

private:
    void anchor(Clock::time_point now);
    const EmuConsole& console_;
    double speed_;
    bool started_ = false;
    Clock::time_point wallAnchor_{};
    std::uint64_t deviceAnchorNs_ = 0;
};

}  // namespace emu
