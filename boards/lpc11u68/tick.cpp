// The 100 ms system tick from SysTick on the core clock, and the progress
// within the current tick for the millisecond clock.
#include "platform/board.hpp"
#include "chip.hpp"
#include "platform/interrupts.hpp"
#include "registers.hpp"

namespace chip {
namespace {

using lpc::reg;
namespace scs = lpc::scs;

constexpr std::uint32_t tickMs = 100;
constexpr std::uint32_t countsPerMs = coreHz / 1000;
// The counter runs reload, ..., 1, 0: reload + 1 counts per tick.
constexpr std::uint32_t reload = tickMs * countsPerMs - 1;
static_assert(reload == 4'799'999 && reload <= 0xFF'FFFF);

// counts / countsPerMs for every count of a tick (0 to reload + 1), without
// a division (the core has no divide instruction): 48,000 = 128 * 375, so
// the quotient is (counts >> 7) / 375, and x / 375 is (x * 44,740) >> 24 for
// every x up to 37,500 (checked below).
constexpr std::uint32_t countsToMs(std::uint32_t counts) { return ((counts >> 7) * 44'740u) >> 24; }
static_assert(countsPerMs == 128 * 375 && (reload + 1) >> 7 == 37'500);
constexpr bool countsToMsIsExact() {
    for (std::uint32_t x = 0; x <= 37'500; ++x) {
        if (countsToMs(x << 7) != x / 375) return false;
    }
    return true;
}
static_assert(countsToMsIsExact());

}  // namespace

void startTick() {
    reg(scs::systRvr) = reload;
    reg(scs::systCvr) = 0;  // any write clears the counter
    reg(scs::systCsr) = scs::systCoreClock | scs::systTickInt | scs::systEnable;
}

}  // namespace chip

extern "C" void sysTickHandler() {
    chip::checkStackGuard();
    platform::onSystemTick();
}

namespace board {

std::uint32_t msIntoTick() {
    using lpc::reg;
    namespace scs = lpc::scs;
    for (;;) {
        const std::uint32_t first = reg(scs::systCvr);
        const bool pending = (reg(scs::icsr) & scs::icsrPendStSet) != 0;
        const std::uint32_t value = reg(scs::systCvr);
        // The counter counts down: a larger second reading means it reloaded
        // between the reads, and the pending bit may belong to either side.
        if (value > first) continue;
        // The tick fires as the counter reaches 0, so 0 is the start of a new
        // tick and value v > 0 lies reload + 1 - v counts into one.
        const std::uint32_t counts = value == 0 ? 0 : chip::reload + 1 - value;
        const std::uint32_t ms = chip::countsToMs(counts);
        // A tick that has fired but whose interrupt has not run yet (the
        // caller masks interrupts, or runs at the tick's priority or above)
        // is not in the library's count: add it here.
        return pending ? ms + chip::tickMs : ms;
    }
}

}  // namespace board
