/*
 * Models the SysTick down counter without stepping it: the value is derived from the cycle count
 * and a reference cycle, zeroAt_, at which the counter was 0. anchor() sets that reference
 * whenever counting starts or is disturbed and finds the next zero step, which schedule() hands to
 * the scheduler. advance() handles the steps that are due, whether called by the scheduler's event
 * or by a register access. While the timer is disabled, stopped_ holds the value instead.
 */
#include "systick.hpp"

namespace emu {

namespace {
constexpr std::uint32_t csrOffset = 0x0, rvrOffset = 0x4, cvrOffset = 0x8, calibOffset = 0xC;
constexpr std::uint32_t counterMask = 0x00FF'FFFF;
}  // namespace

SysTick::SysTick(Scheduler& scheduler, Nvic& nvic, Log& log)
    : scheduler_(scheduler), nvic_(nvic), log_(log) {
    // The callback keeps this pointer, so the object must stay where it is while the event can
    // fire.
    event_ = scheduler_.add([this](std::uint64_t now) { advance(now); });
}

void SysTick::reset() {
    csr_ = 0;
    rvr_ = 0;
    countFlag_ = false;
    stopped_ = 0;
    zeroAt_ = 0;
    scheduler_.cancel(event_);
}

std::uint32_t SysTick::current(std::uint64_t now) const {
    if (!enabled()) return stopped_;
    const std::int64_t elapsed = static_cast<std::int64_t>(now) - zeroAt_;
    if (elapsed <= 0 || rvr_ == 0) return 0;
    // With RVR = 3 and zeroAt_ = 100, cycles 101 to 104 read 3, 2, 1, 0 and cycle 105 reads 3
    // again. The minus 1 makes the reload fall on the cycle after the zero.
    const std::uint64_t phase = static_cast<std::uint64_t>(elapsed - 1) % (static_cast<std::uint64_t>(rvr_) + 1);
    return rvr_ - static_cast<std::uint32_t>(phase);
}

// Sets the reference so that the counter reads value at cycle now.
void SysTick::anchor(std::uint64_t now, std::uint32_t value) {
    if (value == 0) {
        zeroAt_ = static_cast<std::int64_t>(now);
    } else {
        // Places the last zero in the past. With RVR = 9 and value 4 at cycle 1000, zeroAt_ is 994
        // and the next zero falls at 1004, four cycles on.
        zeroAt_ = static_cast<std::int64_t>(now) + value - (static_cast<std::int64_t>(rvr_) + 1);
    }
    const std::uint64_t period = static_cast<std::uint64_t>(rvr_) + 1;
    // The first 1 -> 0 step after now.
    const std::int64_t elapsed = static_cast<std::int64_t>(now) - zeroAt_;
    const std::uint64_t periods = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed) / period;
    nextZero_ = static_cast<std::uint64_t>(zeroAt_ + static_cast<std::int64_t>((periods + 1) * period));
    schedule();
}

void SysTick::schedule() {
    // A reload value of 0 gives no steps to wake for, so the event is dropped.
    if (enabled() && rvr_ != 0) scheduler_.at(event_, nextZero_);
    else scheduler_.cancel(event_);
}

void SysTick::advance(std::uint64_t now) {
    if (!enabled() || rvr_ == 0) return;
    if (now < nextZero_) {
        schedule();
        return;
    }
    const std::uint64_t period = static_cast<std::uint64_t>(rvr_) + 1;
    countFlag_ = true;
    if ((csr_ & tickInt) != 0) nvic_.setPending(map::exc::sysTick);
    // Skips all the steps that have passed, pending the exception once for them together. With
    // nextZero_ = 1004, a period of 10 and now = 1027, it moves on by 30 to 1034.
    nextZero_ += ((now - nextZero_) / period + 1) * period;
    schedule();
}

bool SysTick::read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) {
    if (size != 4) return false;
    // A step may be due before its event has run; COUNTFLAG would miss it otherwise.
    advance(now);
    switch (offset) {
    case csrOffset:
        value = csr_ | (countFlag_ ? countFlag : 0u);
        countFlag_ = false;
        return true;
    case rvrOffset: value = rvr_; return true;
    case cvrOffset: value = current(now); return true;
    case calibOffset: value = 0; return true;
    default: return false;
    }
}

bool SysTick::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) {
    if (size != 4) return false;
    advance(now);
    switch (offset) {
    case csrOffset: {
        // Taken before CSR changes, since current() returns stopped_ once the enable bit is clear.
        const std::uint32_t counter = current(now);
        const bool wasEnabled = enabled();
        csr_ = value & (enable | tickInt | clkSource);
        if (enabled() && (csr_ & clkSource) == 0)
            log_.warn("SysTick: CLKSOURCE = 0 (the reference clock) is not modelled; it counts core cycles");
        if (enabled() && !wasEnabled) anchor(now, stopped_);
        else if (!enabled() && wasEnabled) stopped_ = counter;
        schedule();
        return true;
    }
    case rvrOffset: {
        // The count has to be read under the old reload value, because zeroAt_ is meaningful only
        // together with RVR.
        const std::uint32_t counter = current(now);
        rvr_ = value & counterMask;
        if (enabled()) anchor(now, counter);
        return true;
    }
    case cvrOffset:
        countFlag_ = false;
        // The write itself pends nothing: the counter reloads on the next cycle and reaches zero a
        // full period from now.
        if (enabled()) anchor(now, 0);
        else stopped_ = 0;
        return true;
    case calibOffset: return true;  // read-only
    default: return false;
    }
}

// --- Snapshots -------------------------------------------------------------

void SysTick::state(state::Archive& a) {
    // The counter's zero is set at most a period (2^24 cycles) from the
    // cycle it is set at, and the next zero step within two periods.
    constexpr std::int64_t period = std::int64_t{counterMask} + 1;
    const std::uint64_t now = a.now();
    a.bits(csr_, "CSR", enable | tickInt | clkSource);
    a.bits(rvr_, "RVR", counterMask);
    a.flag(countFlag_, "COUNTFLAG");
    a.bits(stopped_, "the stopped counter", counterMask);
    // May be negative: value 4 with RVR = 9 anchored at cycle 2 gives -4.
    a.field(zeroAt_, "the counter's zero", -period, static_cast<std::int64_t>(now) + period);
    a.field(nextZero_, "the next zero step", std::uint64_t{0}, now + 2 * period);
    // The event time is checked, not set, which is why the scheduler has to be loaded first.
    const std::uint64_t due = enabled() && rvr_ != 0 ? nextZero_ : Scheduler::never;
    a.check(scheduler_.when(event_) == due, "its event time", "the scheduler's event must be the next zero step");
}

}  // namespace emu
