#pragma once
// When the window runs the next pass of the frame loop. The console itself
// runs unpaced; a pacing only waits between passes, so the animation plays
// at a device-like rate. The desktop build paces to a fixed rate; a console
// that models the device's time can pace to that instead.
#include <chrono>

#include "console.hpp"

namespace sim {

// A pass rate close to the device's, for the desktop build: the emulator
// measures a frame of the firmware at about 30 ms of device time at 48 MHz.
constexpr unsigned deviceLikeFps = 33;

class Pacing {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Pacing() = default;
    // How long to wait from now until the next pass is due (zero or less:
    // due now).
    virtual Clock::duration untilNextPass(const Console& console, Clock::time_point now) = 0;
    // The next pass starts now.
    virtual void passStarting(const Console& console, Clock::time_point now) = 0;
    // The loop was stopped (paused) and runs again: no catching up.
    virtual void resume(const Console& console, Clock::time_point now) = 0;
};

// A fixed number of passes per second. A pass that comes late moves the
// schedule on rather than being followed by a quick burst.
class FixedRatePacing final : public Pacing {
public:
    explicit FixedRatePacing(unsigned fps);
    Clock::duration untilNextPass(const Console& console, Clock::time_point now) override;
    void passStarting(const Console& console, Clock::time_point now) override;
    void resume(const Console& console, Clock::time_point now) override;

private:
    Clock::duration period_;
    Clock::time_point due_{};
    bool started_ = false;
};

}  // namespace sim
