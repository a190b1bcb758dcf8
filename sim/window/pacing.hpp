#pragma once
// When the window runs the next pass of the frame loop. The console itself
// runs unpaced; a pacing only waits between passes, so the animation plays
// at a device-like rate. The desktop build paces to a fixed rate; a console
// that models the device's time can pace to that instead.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "boards/common/device_frame.hpp"

namespace sim {

// The device's frame period (device_frame.hpp), the desktop build's default
// pace.
constexpr std::chrono::nanoseconds deviceFramePeriod{device::framePeriodNs};

class Pacing {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~Pacing() = default;
    // How long to wait from now until the next pass is due (zero or less:
    // due now).
    virtual Clock::duration untilNextPass(Clock::time_point now) = 0;
    // The next pass starts now.
    virtual void passStarting(Clock::time_point now) = 0;
    // The loop was stopped (paused) and runs again: no catching up.
    virtual void resume(Clock::time_point now) = 0;
    // From now on, pace at multiple times the pace it was made with; the
    // next pass is due at once.
    virtual void setRate(double multiple, Clock::time_point now) = 0;
    // The pace as it is now, for a message ("2x device speed").
    virtual std::string rateText() const = 0;
};

// A fixed number of passes per second. A pass that comes late moves the
// schedule on rather than being followed by a quick burst.
class FixedRatePacing final : public Pacing {
public:
    explicit FixedRatePacing(unsigned fps);
    explicit FixedRatePacing(std::chrono::nanoseconds period);
    Clock::duration period() const { return period_; }
    Clock::duration untilNextPass(Clock::time_point now) override;
    void passStarting(Clock::time_point now) override;
    void resume(Clock::time_point now) override;
    void setRate(double multiple, Clock::time_point now) override;
    std::string rateText() const override;

private:
    Clock::duration base_;  // the period it was made with
    Clock::duration period_;
    Clock::time_point due_{};
    bool started_ = false;
};

// The window's pacing for --fps: none given, the device's frame period; 0,
// none (unpaced); N, N passes a second.
std::unique_ptr<FixedRatePacing> windowPacing(std::optional<unsigned> fps);

}  // namespace sim
