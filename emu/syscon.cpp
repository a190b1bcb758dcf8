/*
 * Models the chip's system configuration block as stored register words plus the clock rates that
 * follow from them. write() masks and stores a value; for the clock registers it goes on through
 * applyMainClock() to mainHz_ and recomputeCore() to coreHz_, and a hook passes a changed core
 * clock on. Clock source selections are held twice, as written and as applied, and an edge on the
 * update-enable register copies one to the other. Doubtful settings draw a warning and are still
 * stored. The PLL lock is worked out from the cycle count passed in, so no timer event is needed
 * for it.
 */
#include "syscon.hpp"

#include <string>

#include "hex.hpp"

namespace emu {

namespace {
namespace reg {
constexpr std::uint32_t sysMemRemap = 0x000, presetCtrl = 0x004, sysPllCtrl = 0x008, sysPllStat = 0x00C,
                        sysOscCtrl = 0x020, wdtOscCtrl = 0x024, ircCtrl = 0x028, sysRstStat = 0x030,
                        sysPllClkSel = 0x040, sysPllClkUen = 0x044, mainClkSel = 0x070, mainClkUen = 0x074,
                        sysAhbClkDiv = 0x078, sysAhbClkCtrl = 0x080, ssp0ClkDiv = 0x094, usart0ClkDiv = 0x098,
                        ssp1ClkDiv = 0x09C, frgClkDiv = 0x0A0, uartFrgDiv = 0x0F0, uartFrgMult = 0x0F4,
                        ioconClkDiv6 = 0x134, ioconClkDiv0 = 0x14C, bodCtrl = 0x150, sysTckCal = 0x154,
                        irqLatency = 0x170, nmiSrc = 0x174, pintSel0 = 0x178, pintSel7 = 0x194, starterP0 = 0x204,
                        starterP1 = 0x214, pdSleepCfg = 0x230, pdAwakeCfg = 0x234, pdRunCfg = 0x238;
}  // namespace reg
// Bits 0 to 4, 6 and 16 are set: GPIO and IOCON are clocked after reset, while USART0 (bit 12) and
// the pin interrupts (bit 19) stay off until the firmware enables them.
constexpr std::uint32_t ahbClockCtrlReset = 0x0001'005F;
// Bit 7 is set and bits 0 and 1 are clear, so the machine starts with the PLL powered down and the
// IRC running.
constexpr std::uint32_t pdRunCfgReset = 0xEDF0;
constexpr std::uint32_t pdRunCfgMustBeOne = 0xC800;
constexpr std::uint32_t pdSysPll = 1u << 7, pdIrcOut = 1u << 0, pdIrc = 1u << 1;
constexpr std::uint32_t rstPor = 1u << 0, rstSysRst = 1u << 4;
}  // namespace

Syscon::Syscon(Log& log, Hooks hooks) : log_(log), hooks_(std::move(hooks)) {}

// Puts the registers at their start values and tells the hooks about pins, core clock and clock
// enables, so the hooks' targets must exist by now. The rate is set directly instead of through
// applyMainClock(), since the start selection is known to be the IRC.
void Syscon::reset() {
    sysMemRemap_ = 2;
    presetCtrl_ = 0;
    sysPllCtrl_ = 0;
    sysOscCtrl_ = 0;
    wdtOscCtrl_ = 0xA0;
    ircCtrl_ = 0x80;
    sysRstStat_ = rstPor;
    sysPllClkSel_ = appliedPllSel_ = 0;
    // Starting at 1 means that a lone write of 1 is no edge: the firmware has to write 0 and then
    // 1 before a new selection counts. MAINCLKUEN below works the same way.
    sysPllClkUen_ = 1;
    mainClkSel_ = appliedMainSel_ = 0;
    mainClkUen_ = 1;
    ahbClkDiv_ = 1;
    ahbClockCtrl_ = ahbClockCtrlReset;
    ssp0ClkDiv_ = usart0ClkDiv_ = ssp1ClkDiv_ = frgClkDiv_ = 0;
    frgDiv_ = 0;
    frgMult_ = 0;
    ioconClkDiv_.fill(0);
    bodCtrl_ = 0;
    sysTckCal_ = 0;
    irqLatency_ = 0x10;
    nmiSrc_ = 0;
    for (std::size_t i = 0; i < pintSel_.size(); ++i) {
        pintSel_[i] = 0;
        if (hooks_.pinSelected) hooks_.pinSelected(static_cast<int>(i), 0, 0);
    }
    starterP0_ = starterP1_ = 0;
    pdSleepCfg_ = 0;
    pdAwakeCfg_ = pdRunCfgReset;
    pdRunCfg_ = pdRunCfgReset;
    pllPoweredAt_ = 0;
    mainHz_ = ircHz;
    coreHz_ = 0;  // so that the hook hears the clock of the new start
    // Needs mainHz_ and the divider set above; it yields 12 MHz / 1.
    recomputeCore();
    if (hooks_.clockEnablesChanged) hooks_.clockEnablesChanged();
}

// Replaces the whole status, so it has to follow reset(), which would put the power-on bit back.
void Syscon::noteSystemReset() { sysRstStat_ = rstSysRst; }

// The power bit is active low. Powered at cycle 5000, the PLL reads as locked from cycle 6200 on.
// The subtraction is unsigned, so now must not lie before pllPoweredAt_.
bool Syscon::pllLocked(std::uint64_t now) const { return (pdRunCfg_ & pdSysPll) == 0 && now - pllPoweredAt_ >= pllLockCycles; }

std::uint32_t Syscon::pllInputHz() const {
    switch (appliedPllSel_) {
    case 0: return ircHz;
    case 1: return sysOscHz;
    // A selection without a modelled rate gives 0, which carries through the multiplication in
    // mainClockHz() and stops the core clock if the PLL input or output drives it.
    default: return 0;
    }
}

std::uint32_t Syscon::mainClockHz() const {
    switch (appliedMainSel_) {
    case 0: return ircHz;
    case 1: return pllInputHz();
    case 2: return ircHz;  // the watchdog oscillator is not modelled
    // Selections are masked to two bits, so this is selection 3, the PLL output. SYSPLLCTRL = 0x23
    // has 3 in its low five bits, giving 12 MHz * 4 = 48 MHz. The largest product, 12 MHz * 32 =
    // 384 MHz, still fits 32 bits.
    default: return pllInputHz() * ((sysPllCtrl_ & 0x1Fu) + 1);
    }
}

// Selections number the pins of the ports in one row: 0-23 are port 0, 24-55 port 1 and 56-63 port
// 2. So 30 is port 1 pin 6, and 60 is port 2 pin 4. The higher bound has to be tested first, as 60
// also passes the test for 24.
void Syscon::pinOf(std::uint32_t selection, int& port, int& pin) {
    pin = static_cast<int>(selection);
    port = 0;
    if (pin >= 56) port = 2, pin -= 56;
    else if (pin >= 24) port = 1, pin -= 24;
}

// Brings mainHz_ in line with the applied selections after one of them, or the setting of a PLL in
// use, has changed. The warnings do not alter the rate: a PLL that is unlocked or out of range
// still counts at its nominal output.
void Syscon::applyMainClock(std::uint64_t now) {
    const std::uint32_t hz = mainClockHz();
    switch (appliedMainSel_) {
    case 2:
        log_.warn("SYSCON: the main clock is the watchdog oscillator, which is not modelled; running at the IRC's 12 MHz");
        break;
    case 3: {
        const std::uint32_t p = 1u << ((sysPllCtrl_ >> 5) & 3u);
        // Computed in 64 bits, since 2 * 8 * 384 MHz would overflow 32. For SYSPLLCTRL = 0x23, p
        // is 2 and the CCO runs at 2 * 2 * 48 = 192 MHz, inside the limits below.
        const std::uint64_t cco = 2ull * p * hz;
        // A powered-down PLL is also unlocked, so this is tested first to give the more exact
        // message.
        if ((pdRunCfg_ & pdSysPll) != 0) log_.warn("SYSCON: the main clock is the PLL output, but the PLL is powered down");
        else if (!pllLocked(now)) log_.warn("SYSCON: the main clock was switched to the PLL before it locked (SYSPLLSTAT)");
        if (hz < 10'000'000 || cco < 156'000'000 || cco > 320'000'000)
            log_.warn("SYSCON: PLL out of range: " + std::to_string(hz / 1000) + " kHz out, CCO " +
                      std::to_string(cco / 1'000'000) + " MHz (SYSPLLCTRL " + hex(sysPllCtrl_) + ")");
        if (pllInputHz() == 0) log_.warn("SYSCON: the PLL input is not a clock the PLL can use");
        break;
    }
    default: break;
    }
    // Main selection 1 passes the PLL input straight through, so with input selection 0 it is the
    // IRC as well.
    if (appliedMainSel_ == 0 || (appliedMainSel_ == 1 && appliedPllSel_ == 0)) {
        if ((pdRunCfg_ & (pdIrc | pdIrcOut)) != 0) log_.warn("SYSCON: the main clock runs from the IRC, which is powered down");
    }
    mainHz_ = hz;
    recomputeCore();
}

// A divider of 0 stands for a stopped clock and must not reach the division. The hook hears only
// real changes, and coreHz_ is stored first so that a hook reading coreHz() gets the new rate.
void Syscon::recomputeCore() {
    const std::uint32_t hz = ahbClkDiv_ == 0 ? 0 : mainHz_ / ahbClkDiv_;
    if (hz != coreHz_) {
        coreHz_ = hz;
        if (hooks_.coreClockChanged) hooks_.coreClockChanged(hz);
    }
}

// Takes word accesses only; false means that the size or offset is not handled and value was left
// alone. Reading changes no state.
bool Syscon::read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) {
    if (size != 4) return false;
    switch (offset) {
    case reg::sysMemRemap: value = sysMemRemap_; return true;
    case reg::presetCtrl: value = presetCtrl_; return true;
    case reg::sysPllCtrl: value = sysPllCtrl_; return true;
    case reg::sysPllStat: value = pllLocked(now) ? 1u : 0u; return true;
    case reg::sysOscCtrl: value = sysOscCtrl_; return true;
    case reg::wdtOscCtrl: value = wdtOscCtrl_; return true;
    case reg::ircCtrl: value = ircCtrl_; return true;
    case reg::sysRstStat: value = sysRstStat_; return true;
    case reg::sysPllClkSel: value = sysPllClkSel_; return true;
    case reg::sysPllClkUen: value = sysPllClkUen_; return true;
    case reg::mainClkSel: value = mainClkSel_; return true;
    case reg::mainClkUen: value = mainClkUen_; return true;
    case reg::sysAhbClkDiv: value = ahbClkDiv_; return true;
    case reg::sysAhbClkCtrl: value = ahbClockCtrl_; return true;
    case reg::ssp0ClkDiv: value = ssp0ClkDiv_; return true;
    case reg::usart0ClkDiv: value = usart0ClkDiv_; return true;
    case reg::ssp1ClkDiv: value = ssp1ClkDiv_; return true;
    case reg::frgClkDiv: value = frgClkDiv_; return true;
    case reg::uartFrgDiv: value = frgDiv_; return true;
    case reg::uartFrgMult: value = frgMult_; return true;
    case reg::bodCtrl: value = bodCtrl_; return true;
    case reg::sysTckCal: value = sysTckCal_; return true;
    case reg::irqLatency: value = irqLatency_; return true;
    case reg::nmiSrc: value = nmiSrc_; return true;
    case reg::starterP0: value = starterP0_; return true;
    case reg::starterP1: value = starterP1_; return true;
    case reg::pdSleepCfg: value = pdSleepCfg_; return true;
    case reg::pdAwakeCfg: value = pdAwakeCfg_; return true;
    case reg::pdRunCfg: value = pdRunCfg_; return true;
    default: break;
    }
    // The array follows the addresses, not the register numbers: index 0 is IOCONCLKDIV6 at 0x134
    // and index 6 is IOCONCLKDIV0 at 0x14C.
    if (offset >= reg::ioconClkDiv6 && offset <= reg::ioconClkDiv0 && (offset & 3u) == 0) {
        value = ioconClkDiv_[(offset - reg::ioconClkDiv6) / 4];
        return true;
    }
    if (offset >= reg::pintSel0 && offset <= reg::pintSel7 && (offset & 3u) == 0) {
        value = pintSel_[(offset - reg::pintSel0) / 4];
        return true;
    }
    return false;
}

// The masks here must agree with those in state(), or a value the firmware can store would not fit
// the range its snapshot allows.
bool Syscon::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) {
    if (size != 4) return false;
    switch (offset) {
    case reg::sysMemRemap: sysMemRemap_ = value & 3u; return true;
    case reg::presetCtrl: presetCtrl_ = value; return true;
    case reg::sysPllCtrl:
        sysPllCtrl_ = value & 0x7Fu;
        pllPoweredAt_ = now;  // a new setting has to lock again
        // The lock time has just been restarted, so changing a powered PLL while it drives the
        // main clock also draws the warning about switching before lock.
        if (appliedMainSel_ == 3) applyMainClock(now);
        return true;
    case reg::sysPllStat: return true;  // read-only
    case reg::sysOscCtrl: sysOscCtrl_ = value & 3u; return true;
    case reg::wdtOscCtrl: wdtOscCtrl_ = value & 0x1FFu; return true;
    case reg::ircCtrl: ircCtrl_ = value & 0xFFu; return true;
    case reg::sysRstStat: sysRstStat_ &= ~value; return true;
    case reg::sysPllClkSel: sysPllClkSel_ = value & 3u; return true;
    case reg::sysPllClkUen:
        // The old enable bit is compared before it is overwritten below; storing it first would
        // hide the edge.
        if ((sysPllClkUen_ & 1u) == 0 && (value & 1u) != 0) {
            appliedPllSel_ = sysPllClkSel_;
            pllPoweredAt_ = now;
            if (appliedPllSel_ == 3) log_.warn("SYSCON: the PLL input is the RTC oscillator, which the PLL cannot use");
            // Needed for main selections 1 and 3, which depend on the PLL input. With the others
            // the rate comes out the same and the core clock hook stays silent.
            applyMainClock(now);
        }
        sysPllClkUen_ = value & 1u;
        return true;
    case reg::mainClkSel: mainClkSel_ = value & 3u; return true;
    case reg::mainClkUen:
        if ((mainClkUen_ & 1u) == 0 && (value & 1u) != 0) {
            appliedMainSel_ = mainClkSel_;
            applyMainClock(now);
        }
        mainClkUen_ = value & 1u;
        return true;
    case reg::sysAhbClkDiv:
        ahbClkDiv_ = value & 0xFFu;
        if (ahbClkDiv_ == 0) log_.warn("SYSCON: SYSAHBCLKDIV = 0 stops the core clock");
        recomputeCore();
        return true;
    case reg::sysAhbClkCtrl:
        ahbClockCtrl_ = value;
        if ((value & 1u) == 0) log_.warn("SYSCON: SYSAHBCLKCTRL bit 0 (the system clock) cleared");
        // Called after the store, so that clockEnabled() already gives the new bits inside the
        // hook.
        if (hooks_.clockEnablesChanged) hooks_.clockEnablesChanged();
        return true;
    case reg::ssp0ClkDiv: ssp0ClkDiv_ = value & 0xFFu; return true;
    case reg::usart0ClkDiv: usart0ClkDiv_ = value & 0xFFu; return true;
    case reg::ssp1ClkDiv: ssp1ClkDiv_ = value & 0xFFu; return true;
    case reg::frgClkDiv: frgClkDiv_ = value & 0xFFu; return true;
    case reg::uartFrgDiv: frgDiv_ = value & 0xFFu; return true;
    case reg::uartFrgMult: frgMult_ = value & 0xFFu; return true;
    case reg::bodCtrl: bodCtrl_ = value & 0x1Fu; return true;
    case reg::sysTckCal: sysTckCal_ = value & 0x3FF'FFFFu; return true;
    case reg::irqLatency: irqLatency_ = value & 0xFFu; return true;
    case reg::nmiSrc: nmiSrc_ = value; return true;
    case reg::starterP0: starterP0_ = value & 0xFFu; return true;
    case reg::starterP1: starterP1_ = value; return true;
    case reg::pdSleepCfg: pdSleepCfg_ = value; return true;
    case reg::pdAwakeCfg: pdAwakeCfg_ = value; return true;
    case reg::pdRunCfg: {
        if ((value & pdRunCfgMustBeOne) != pdRunCfgMustBeOne)
            log_.warn("SYSCON: PDRUNCFG written with bits 11, 14 or 15 clear (they must be 1): " + hex(value));
        // Sampled before the register is overwritten. Only a change from off to on restarts the
        // lock time; rewriting the register with the PLL already running keeps its lock.
        const bool pllWasOff = (pdRunCfg_ & pdSysPll) != 0;
        pdRunCfg_ = value & 0xFFFFu;
        if (pllWasOff && (pdRunCfg_ & pdSysPll) == 0) pllPoweredAt_ = now;
        if (appliedMainSel_ == 3 && (pdRunCfg_ & pdSysPll) != 0)
            log_.warn("SYSCON: the PLL was powered down while it drives the main clock");
        return true;
    }
    default: break;
    }
    if (offset >= reg::ioconClkDiv6 && offset <= reg::ioconClkDiv0 && (offset & 3u) == 0) {
        ioconClkDiv_[(offset - reg::ioconClkDiv6) / 4] = value & 0xFFu;
        return true;
    }
    if (offset >= reg::pintSel0 && offset <= reg::pintSel7 && (offset & 3u) == 0) {
        // Offset 0x180 is channel 2; writing 30 there reports port 1 pin 6 to the hook, even if
        // the selection is unchanged.
        const std::size_t channel = (offset - reg::pintSel0) / 4;
        pintSel_[channel] = value & 0x3Fu;
        int port = 0, bit = 0;
        pinOf(pintSel_[channel], port, bit);
        if (hooks_.pinSelected) hooks_.pinSelected(static_cast<int>(channel), port, bit);
        return true;
    }
    return false;
}

// --- Snapshots -------------------------------------------------------------

void Syscon::state(state::Archive& a) {
    constexpr std::uint32_t any = 0xFFFF'FFFFu;
    a.bits(sysMemRemap_, "SYSMEMREMAP", 3u);
    a.field(presetCtrl_);
    a.bits(sysPllCtrl_, "SYSPLLCTRL", 0x7Fu);
    a.bits(sysOscCtrl_, "SYSOSCCTRL", 3u);
    a.bits(wdtOscCtrl_, "WDTOSCCTRL", 0x1FFu);
    a.bits(ircCtrl_, "IRCCTRL", 0xFFu);
    a.bits(sysRstStat_, "SYSRSTSTAT", 0x1Fu);
    a.bits(sysPllClkSel_, "SYSPLLCLKSEL", 3u);
    a.bits(sysPllClkUen_, "SYSPLLCLKUEN", 1u);
    // Saved apart from SYSPLLCLKSEL, because a selection may have been written without its update
    // edge yet.
    a.bits(appliedPllSel_, "the PLL input in use", 3u);
    a.bits(mainClkSel_, "MAINCLKSEL", 3u);
    a.bits(mainClkUen_, "MAINCLKUEN", 1u);
    a.bits(appliedMainSel_, "the main clock in use", 3u);
    a.bits(ahbClkDiv_, "SYSAHBCLKDIV", 0xFFu);
    a.bits(ahbClockCtrl_, "SYSAHBCLKCTRL", any);
    a.bits(ssp0ClkDiv_, "SSP0CLKDIV", 0xFFu);
    a.bits(usart0ClkDiv_, "USART0CLKDIV", 0xFFu);
    a.bits(ssp1ClkDiv_, "SSP1CLKDIV", 0xFFu);
    a.bits(frgClkDiv_, "FRGCLKDIV", 0xFFu);
    a.bits(frgDiv_, "UARTFRGDIV", 0xFFu);
    a.bits(frgMult_, "UARTFRGMULT", 0xFFu);
    a.bits(ioconClkDiv_, "IOCONCLKDIV", 0xFFu);
    a.bits(bodCtrl_, "BODCTRL", 0x1Fu);
    a.bits(sysTckCal_, "SYSTCKCAL", 0x3FF'FFFFu);
    a.bits(irqLatency_, "IRQLATENCY", 0xFFu);
    a.field(nmiSrc_);
    a.bits(pintSel_, "PINTSEL", 0x3Fu);
    a.bits(starterP0_, "STARTERP0", 0xFFu);
    a.field(starterP1_);
    a.field(pdSleepCfg_);
    a.field(pdAwakeCfg_);
    a.bits(pdRunCfg_, "PDRUNCFG", 0xFFFFu);
    // A cycle later than now would make the subtraction in pllLocked() wrap and show a lock at
    // once.
    a.field(pllPoweredAt_, "the cycle the PLL was powered", std::uint64_t{0}, a.now());
    a.field(mainHz_);
    a.field(coreHz_);
    // The clocks follow from the registers.
    a.check(mainHz_ == mainClockHz(), "the main clock", "it must be the rate the clock selection gives");
    // Repeats the rule of recomputeCore(), including the stopped clock. No hook is called from
    // here.
    a.check(coreHz_ == (ahbClkDiv_ == 0 ? 0 : mainHz_ / ahbClkDiv_), "the core clock",
            "it must be the main clock divided by SYSAHBCLKDIV");
}

}  // namespace emu
