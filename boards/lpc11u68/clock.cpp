// 48 MHz core clock: the 12 MHz internal oscillator through the PLL (x4).
// The flash wait states are raised before the faster clock is selected.
#include "chip.hpp"
#include "registers.hpp"

namespace chip {
namespace {

using lpc::reg;
namespace syscon = lpc::syscon;

// A clock source change takes effect on a 0-to-1 write of its update enable.
void latchClockSource(lpc::Address updateEnable) {
    reg(updateEnable) = 0;
    reg(updateEnable) = syscon::clockUpdate;
}

// PDRUNCFG with the given blocks powered (bits cleared) or down (set). Writes
// keep the bits that must read as one.
void setPowerDown(std::uint32_t blocks, bool down) {
    std::uint32_t v = reg(syscon::pdRunCfg) & syscon::powerValidBits;
    v = down ? (v | blocks) : (v & ~blocks);
    reg(syscon::pdRunCfg) = v | syscon::powerMustBeOne;
}

}  // namespace

void startClock() {
    reg(syscon::sysAhbClkCtrl) |= syscon::clockIocon | syscon::clockGpio | syscon::clockPint;
    setPowerDown(syscon::powerIrcOut | syscon::powerIrc, false);

    reg(syscon::sysPllClkSel) = syscon::pllInputIrc;
    latchClockSource(syscon::sysPllClkUen);

    reg(lpc::fmc::flashCfg) = (reg(lpc::fmc::flashCfg) & ~lpc::fmc::flashTimMask) | lpc::fmc::flashTim3Clocks;

    setPowerDown(syscon::powerSysPll, true);
    reg(syscon::sysPllCtrl) = syscon::pll48MHzFromIrc;
    setPowerDown(syscon::powerSysPll, false);
    while ((reg(syscon::sysPllStat) & syscon::pllLocked) == 0) {
    }

    reg(syscon::sysAhbClkDiv) = 1;
    reg(syscon::mainClkSel) = syscon::mainClockPllOutput;
    latchClockSource(syscon::mainClkUen);
    while ((reg(syscon::mainClkUen) & syscon::clockUpdate) == 0) {
    }
}

void delayMs(std::uint32_t ms) {
    // Three cycles per turn at best (subs 1, taken bne 2).
    std::uint32_t turns = ms * (coreHz / 1000 / 3);
    if (turns == 0) return;
    // GCC passes Thumb-1 inline assembly in divided syntax; this is unified.
    __asm__ volatile(
        ".syntax unified\n"
        "1: subs %0, %0, #1\n"
        "   bne 1b\n"
        ".syntax divided\n"
        : "+l"(turns)
        :
        : "cc");
}

}  // namespace chip
