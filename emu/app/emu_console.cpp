/*
 * Runs the emulated machine one pass at a time or up to a device time, and keeps it to the chosen
 * speed and limits. runPass and runUntilMs set the buttons and go through runTo, which calls the
 * machine repeatedly and sorts out why each call returned. The schedule turns device time into
 * sleeps between those calls. A failure or the wall limit sets stopped_ with its message, and
 * nothing here clears it, so later runs return at once.
 */
#include "emu_console.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace emu {

namespace {
constexpr std::uint64_t sliceNs = 10'000'000;  // runs toward a time limit in steps of 10 ms of device time
constexpr std::uint64_t noLimit = ~std::uint64_t{0};
}  // namespace

EmuConsole::EmuConsole(const FirmwareImage& image, Options options)
    : options_(std::move(options)),
      machine_(std::make_unique<Machine>(image, options_.machine)),
      schedule_(options_.speed) {
    if (!machine_->setupError().empty()) {
        // A failed setup still leaves a constructed object; callers learn of it through the
        // stopped state, and no instruction runs.
        stopped_ = true;
        stopMessage_ = machine_->setupError();
    }
}

// Runs until a pass ends (if toPassEnd), or cycle untilCycle or device time
// untilNs (both time up). The time limit is reached in slices, as the core
// clock may change on the way.
EmuConsole::Outcome EmuConsole::runTo(std::uint64_t untilCycle, bool toPassEnd, std::uint64_t untilNs) {
    if (stopped_) return Outcome::stopped;
    for (;;) {
        std::uint64_t target = untilCycle;
        const std::uint64_t now = machine_->timeNs();
        if (untilNs != noLimit) {
            if (now >= untilNs) return Outcome::timeUp;
            const std::uint64_t stepNs = std::min(untilNs - now, sliceNs);
            // 10 ms at 48 MHz is 480,000 cycles. The minimum of 1 matters near the end: 10 ns left
            // would round down to 0 cycles, and the loop would make no progress.
            const std::uint64_t stepCycles = std::max<std::uint64_t>(1, stepNs * machine_->coreHz() / 1'000'000'000);
            target = std::min(target, machine_->cycles() + stepCycles);
        }
        // Tested only between calls of run, so a run may overshoot the limit by the length of one
        // call.
        if (overWallLimit()) return Outcome::stopped;
        const auto started = DeviceSchedule::Clock::now();
        const StopReason why = machine_->run(target);
        // Only time inside run is added, which leaves the sleeps of pace out of the wall limit.
        emulating_ += DeviceSchedule::Clock::now() - started;
        if (why == StopReason::passEnd) {
            if (toPassEnd) return Outcome::passEnd;
            continue;
        }
        if (why == StopReason::deadline) {
            // A deadline short of untilCycle is just the end of a slice: pace there, so that a
            // long pass also keeps to the speed, and go on.
            if (machine_->cycles() >= untilCycle) return Outcome::timeUp;
            pace();
            continue;
        }
        stopped_ = true;
        stopMessage_ = machine_->stopMessage();
        return Outcome::stopped;
    }
}

bool EmuConsole::overWallLimit() {
    if (options_.wallLimitSeconds <= 0 || std::chrono::duration<double>(emulating_).count() < options_.wallLimitSeconds)
        return false;
    char text[160];
    std::snprintf(text, sizeof text, "stopped by the wall-clock limit: %g s of host time spent emulating (--wall-limit)",
                  options_.wallLimitSeconds);
    stopped_ = true;
    stopMessage_ = text;
    return true;
}

// Negative once the limit has been passed, and the largest duration when there is no limit.
DeviceSchedule::Clock::duration EmuConsole::hostTimeLeft() const {
    using Duration = DeviceSchedule::Clock::duration;
    if (options_.wallLimitSeconds <= 0) return Duration::max();
    const auto limit = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(options_.wallLimitSeconds));
    return limit - emulating_;
}

void EmuConsole::pace() {
    // Speed 0 means unpaced and must not reach the schedule, which divides by it.
    if (options_.speed <= 0) return;
    const auto now = DeviceSchedule::Clock::now();
    const auto due = schedule_.due(machine_->timeNs(), now);
    if (due > now) std::this_thread::sleep_until(due);
}

EmuConsole::Outcome EmuConsole::runPassUntil(const sim::Buttons& buttons, std::uint64_t untilMs) {
    if (stopped_) return Outcome::stopped;
    if (!machine_->countsPasses()) {
        stopped_ = true;
        stopMessage_ = "the image has no symbol " + options_.machine.passFunction + " to count passes by";
        return Outcome::stopped;
    }
    pace();
    machine_->setButtons(buttons);
    const std::uint64_t passLimitNs = machine_->timeNs() + options_.passLimitMs * 1'000'000;
    // noLimit is passed through as it is, since multiplying it would wrap to a smaller number.
    const std::uint64_t untilNs = untilMs == noLimit ? noLimit : untilMs * 1'000'000;
    Outcome o = runTo(noLimit, true, std::min(passLimitNs, untilNs));
    // Time up before untilNs can only be the pass limit, which is an error. Reaching untilNs
    // itself is a normal end and stays timeUp.
    if (o == Outcome::timeUp && machine_->timeNs() < untilNs) {
        stopped_ = true;
        stopMessage_ = "no end of a pass within " + std::to_string(options_.passLimitMs) + " ms of device time";
        o = Outcome::stopped;
    }
    pace();
    return o;
}

bool EmuConsole::runPass(const sim::Buttons& buttons) { return runPassUntil(buttons, noLimit) == Outcome::passEnd; }

// ms is a point in device time, not a length: if the machine is already past it, this returns true
// without running anything.
bool EmuConsole::runUntilMs(std::uint64_t ms, const sim::Buttons& buttons) {
    if (stopped_) return false;
    machine_->setButtons(buttons);
    pace();
    return runTo(noLimit, false, ms * 1'000'000) == Outcome::timeUp;
}

}  // namespace emu
