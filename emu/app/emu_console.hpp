#pragma once
// The emulated firmware as a console for the front-ends: one pass of the
// firmware's frame loop per runPass(), the LCD panel, device time and the
// serial output.
#include <cstdint>
#include <memory>
#include <string>

#include "boards/common/console.hpp"
#include "device_schedule.hpp"
#include "emu/image/firmware_image.hpp"
#include "emu/machine/machine.hpp"

namespace emu {

class EmuConsole final : public sim::Console {
public:
    struct Options {
        MachineOptions machine;
        // Pacing as a multiple of real time: 1 runs as fast as the device, 0 unpaced.
        double speed = 0;
        // A pass that takes longer than this in device time stops the console.
        std::uint64_t passLimitMs = 10'000;
        // Host time the console may spend emulating (pacing waits not
        // counted) before it stops, in seconds; 0: no limit.
        double wallLimitSeconds = 0;
    };

    EmuConsole(const FirmwareImage& image, Options options);

    bool runPass(const sim::Buttons& buttons) override;
    const model::LcdController& lcd() const override { return machine_->lcd(); }
    std::uint64_t passes() const override { return machine_->passes(); }
    // Device time since the last reset: the clock behind the status line.
    std::uint64_t timeMs() const override { return machine_->timeNsSinceReset() / 1'000'000; }
    std::string serial() const override { return machine_->serial(); }

    enum class Outcome : std::uint8_t { passEnd, timeUp, stopped };
    // Runs one pass, but stops when device time since power-on reaches
    // untilMs (mid-pass, if that comes first).
    Outcome runPassUntil(const sim::Buttons& buttons, std::uint64_t untilMs);
    // Runs with the buttons held until device time since power-on reaches
    // ms, through any number of passes; false if the console stopped first.
    bool runUntilMs(std::uint64_t ms, const sim::Buttons& buttons);

    // Host time spent on the run outside runPass() (a debugger's runs and
    // the waits for it), counted against the wall-clock limit.
    void addHostTime(DeviceSchedule::Clock::duration d) { emulating_ += d; }
    // Host time left under the wall-clock limit (duration::max() without one).
    DeviceSchedule::Clock::duration hostTimeLeft() const;
    double wallLimitSeconds() const { return options_.wallLimitSeconds; }

    bool stopped() const { return stopped_; }
    // Why the console stopped (empty while it runs).
    const std::string& stopMessage() const { return stopMessage_; }
    Machine& machine() { return *machine_; }
    const Machine& machine() const { return *machine_; }

private:
    Outcome runTo(std::uint64_t untilCycle, bool toPassEnd, std::uint64_t untilNs);
    void pace();
    bool overWallLimit();

    Options options_;
    std::unique_ptr<Machine> machine_;
    bool stopped_ = false;
    std::string stopMessage_;
    DeviceSchedule schedule_;
    DeviceSchedule::Clock::duration emulating_{};
};

}  // namespace emu
