#pragma once
// System configuration: clock selection, the system PLL, clock enables and
// power, and the pin interrupt selection.
//
// Register map (offsets from 0x40048000):
//   0x000 SYSMEMREMAP   0x004 PRESETCTRL    0x008 SYSPLLCTRL (MSEL 4:0, PSEL 6:5)
//   0x00C SYSPLLSTAT    bit 0 LOCK, some cycles after the PLL is powered
//   0x020 SYSOSCCTRL    0x024 WDTOSCCTRL    0x028 IRCCTRL       0x030 SYSRSTSTAT (W1C)
//   0x040 SYSPLLCLKSEL  0x044 SYSPLLCLKUEN  (the selection takes effect on UEN 0 -> 1)
//   0x070 MAINCLKSEL    0x074 MAINCLKUEN    (0 IRC, 1 PLL input, 2 WDT osc, 3 PLL output)
//   0x078 SYSAHBCLKDIV  0x080 SYSAHBCLKCTRL 0x094 SSP0CLKDIV    0x098 USART0CLKDIV
//   0x09C SSP1CLKDIV    0x0A0 FRGCLKDIV     0x0F0 UARTFRGDIV    0x0F4 UARTFRGMULT
//   0x134-0x14C IOCONCLKDIV6..0             0x150 BODCTRL       0x154 SYSTCKCAL
//   0x170 IRQLATENCY    0x174 NMISRC        0x178-0x194 PINTSEL0-7
//   0x204 STARTERP0     0x214 STARTERP1     0x230 PDSLEEPCFG    0x234 PDAWAKECFG
//   0x238 PDRUNCFG      (1 = powered down; bits 11, 14, 15 must be written 1)
//
// The core clock is the main clock divided by SYSAHBCLKDIV. The IRC and the
// system oscillator run at 12 MHz; the watchdog oscillator is not modelled.
// Reset values of SYSAHBCLKCTRL (0x0001005F: core, memories, GPIO, IOCON) and
// PDRUNCFG (0xEDF0) are assumed from the family's manuals.
#include <array>
#include <cstdint>
#include <functional>

#include "log.hpp"
#include "peripheral.hpp"
#include "state_archive.hpp"

namespace emu {

class Syscon final : public Peripheral {
public:
    static constexpr std::uint32_t ircHz = 12'000'000;
    static constexpr std::uint32_t sysOscHz = 12'000'000;
    static constexpr std::uint64_t pllLockCycles = 1'200;  // about 100 us at 12 MHz

    // Clock enable bits of SYSAHBCLKCTRL that the models check.
    enum ClockBit : std::uint32_t { gpioClock = 6, usart0Clock = 12, ioconClock = 16, pintClock = 19 };

    struct Hooks {
        std::function<void(std::uint32_t hz)> coreClockChanged;     // 0: the clock is stopped
        std::function<void(int channel, int port, int pin)> pinSelected;
        std::function<void()> clockEnablesChanged;
    };

    // Starts in an unset state: call reset() once the hooks' targets exist.
    Syscon(Log& log, Hooks hooks);

    const char* name() const override { return "SYSCON"; }
    void reset() override;
    // After a system reset (not a power-on): SYSRSTSTAT shows it.
    void noteSystemReset();
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;

    std::uint32_t coreHz() const { return coreHz_; }
    std::uint32_t mainHz() const { return mainHz_; }
    bool clockEnabled(ClockBit bit) const { return (ahbClockCtrl_ >> bit & 1u) != 0; }
    // SYSAHBCLKCTRL itself, for a core that checks a clock bit inline.
    const std::uint32_t* ahbClockControl() const { return &ahbClockCtrl_; }
    std::uint32_t usart0ClockDiv() const { return usart0ClkDiv_; }
    bool pllLocked(std::uint64_t now) const;
    // The pin PINTSEL n selects for pin interrupt n.
    std::uint32_t pinSelection(int channel) const { return pintSel_[static_cast<std::size_t>(channel)]; }
    // A PINTSEL value as port and pin.
    static void pinOf(std::uint32_t selection, int& port, int& pin);

private:
    std::uint32_t pllInputHz() const;
    std::uint32_t mainClockHz() const;
    void applyMainClock(std::uint64_t now);
    void recomputeCore();

    Log& log_;
    Hooks hooks_;

    std::uint32_t sysMemRemap_ = 2, presetCtrl_ = 0, sysPllCtrl_ = 0, sysOscCtrl_ = 0, wdtOscCtrl_ = 0, ircCtrl_ = 0;
    std::uint32_t sysRstStat_ = 1;
    std::uint32_t sysPllClkSel_ = 0, sysPllClkUen_ = 1, appliedPllSel_ = 0;
    std::uint32_t mainClkSel_ = 0, mainClkUen_ = 1, appliedMainSel_ = 0;
    std::uint32_t ahbClkDiv_ = 1, ahbClockCtrl_ = 0;
    std::uint32_t ssp0ClkDiv_ = 0, usart0ClkDiv_ = 0, ssp1ClkDiv_ = 0, frgClkDiv_ = 0, frgDiv_ = 0, frgMult_ = 0;
    std::array<std::uint32_t, 7> ioconClkDiv_{};
    std::uint32_t bodCtrl_ = 0, sysTckCal_ = 0, irqLatency_ = 0x10, nmiSrc_ = 0;
    std::array<std::uint32_t, 8> pintSel_{};
    std::uint32_t starterP0_ = 0, starterP1_ = 0, pdSleepCfg_ = 0, pdAwakeCfg_ = 0, pdRunCfg_ = 0;
    std::uint64_t pllPoweredAt_ = 0;  // cycle at which the PLL was last powered up or reprogrammed
    std::uint32_t mainHz_ = ircHz, coreHz_ = ircHz;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu
