#pragma once
// The core's SysTick timer, counted in core cycles.
//
// Register map (offsets from 0xE000E010):
//   0x0 CSR    bit 0 ENABLE, 1 TICKINT, 2 CLKSOURCE, 16 COUNTFLAG (cleared by the read)
//   0x4 RVR    24-bit reload value
//   0x8 CVR    current value; any write makes it 0 and clears COUNTFLAG
//   0xC CALIB  read-only, 0
//
// The counter runs down from RVR to 0 and reloads on the next clock (a period
// of RVR + 1 cycles); reaching 0 sets COUNTFLAG and, with TICKINT, pends the
// SysTick exception. Its value is computed from the cycle count when read;
// the scheduler wakes it only at the 1 -> 0 steps.
#include <cstdint>

#include "log.hpp"
#include "nvic.hpp"
#include "peripheral.hpp"
#include "scheduler.hpp"
#include "state_archive.hpp"

namespace emu {

class SysTick final : public Peripheral {
public:
    SysTick(Scheduler& scheduler, Nvic& nvic, Log& log);

    const char* name() const override { return "SysTick"; }
    void reset() override;
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;

    // Brings COUNTFLAG and the exception up to date with the cycle count.
    void advance(std::uint64_t now);
    std::uint32_t current(std::uint64_t now) const;
    bool enabled() const { return (csr_ & enable) != 0; }

    static constexpr std::uint32_t enable = 1u << 0, tickInt = 1u << 1, clkSource = 1u << 2, countFlag = 1u << 16;

private:
    void schedule();
    void anchor(std::uint64_t now, std::uint32_t value);

    Scheduler& scheduler_;
    Nvic& nvic_;
    Log& log_;
    int event_;
    std::uint32_t csr_ = 0;  // ENABLE, TICKINT, CLKSOURCE
    std::uint32_t rvr_ = 0;
    bool countFlag_ = false;
    std::uint32_t stopped_ = 0;   // the counter while disabled
    std::int64_t zeroAt_ = 0;     // a cycle at which the counter was 0 (and then reloaded)
    std::uint64_t nextZero_ = 0;  // the next 1 -> 0 step while enabled
public:
    // Snapshots: the state that reset() sets (state_archive.hpp). Loading
    // needs the scheduler's times (loaded first).
    void state(state::Archive& a);
};

}  // namespace emu
