#pragma once
// Window pacing by the emulated device's own clock: the next pass is due
// when wall time, scaled by the speed, has caught up with device time
// (device_schedule.hpp).
#include "device_schedule.hpp"
#include "emu_console.hpp"
#include "sim/window/pacing.hpp"

namespace emu {

class DevicePacing final : public sim::Pacing {
public:
    DevicePacing(const EmuConsole& console, double speed) : console_(console), speed_(speed), schedule_(speed) {}

    Clock::duration untilNextPass(Clock::time_point now) override;
    void passStarting(Clock::time_point now) override;
    void resume(Clock::time_point now) override;
    void setRate(double multiple, Clock::time_point now) override;
    std::string rateText() const override;

private:
    const EmuConsole& console_;
    double speed_;  // as made with
    DeviceSchedule schedule_;
};

}  // namespace emu
