/*
 * Models the system control block as registers selected by offset and accessed as whole words.
 * Only VTOR and SCR are stored here; pending flags, the active exception and system priorities
 * belong to the Nvic, so reads gather them from it and writes pass them on. A system reset leaves
 * through the resetRequest callback. An unknown offset or another access size returns false, while
 * a write that is merely ignored returns true.
 */
#include "scb.hpp"

#include <cstdio>

namespace emu {

namespace {
constexpr std::uint32_t cpuid = 0x00, icsr = 0x04, vtor = 0x08, aircr = 0x0C, scr = 0x10, ccr = 0x14, shpr2 = 0x1C,
                        shpr3 = 0x20;
constexpr std::uint32_t cortexM0PlusId = 0x410C'C601;
constexpr std::uint32_t nmiPendSet = 1u << 31, pendSvSet = 1u << 28, pendSvClr = 1u << 27, pendStSet = 1u << 26,
                        pendStClr = 1u << 25, isrPending = 1u << 22;
// The key reads back as a different value from the one that must be written.
constexpr std::uint32_t vectKey = 0x05FA, vectKeyStat = 0xFA05, sysResetReq = 1u << 2;
constexpr std::uint32_t stkAlign = 1u << 9, unalignTrap = 1u << 3;
// The VTOR mask keeps the table on a 128-byte boundary: writing 0x080000FF stores 0x08000080. The
// SCR mask keeps bits 1, 2 and 4.
constexpr std::uint32_t vtorBits = 0xFFFF'FF80u, scrBits = 0x16u;
}  // namespace

Scb::Scb(Nvic& nvic, Log& log, std::function<void()> resetRequest)
    : nvic_(nvic), log_(log), resetRequest_(std::move(resetRequest)) {}

// Clears only the two registers stored here; the Nvic's state is not touched.
void Scb::reset() {
    vtor_ = 0;
    scr_ = 0;
}

bool Scb::read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t) {
    if (size != 4) return false;
    switch (offset) {
    case cpuid: value = cortexM0PlusId; return true;
    case icsr: {
        // Two nine-bit fields: the active exception from bit 0 and the highest pending one from
        // bit 12. Active 15 with pending 16 gives 0x0001000F before the flags are added.
        value = static_cast<std::uint32_t>(nvic_.activeException()) & 0x1FFu;
        value |= (static_cast<std::uint32_t>(nvic_.highestPending()) & 0x1FFu) << 12;
        bool anyIrq = false;
        // The scan starts at irq0, so a pending SysTick, PendSV or NMI does not set ISRPENDING.
        for (int e = map::exc::irq0; e < map::exc::count; ++e) anyIrq = anyIrq || nvic_.isPending(e);
        if (anyIrq) value |= isrPending;
        if (nvic_.isPending(map::exc::sysTick)) value |= pendStSet;
        if (nvic_.isPending(map::exc::pendSv)) value |= pendSvSet;
        if (nvic_.isPending(map::exc::nmi)) value |= nmiPendSet;
        return true;
    }
    case vtor: value = vtor_; return true;
    case aircr: value = vectKeyStat << 16; return true;
    case scr: value = scr_; return true;
    case ccr: value = stkAlign | unalignTrap; return true;
    case shpr2: value = static_cast<std::uint32_t>(nvic_.systemPriorityByte(map::exc::svCall)) << 24; return true;
    case shpr3:
        // Priority bytes 0xC0 for SysTick and 0x40 for PendSV read as 0xC0400000.
        value = static_cast<std::uint32_t>(nvic_.systemPriorityByte(map::exc::sysTick)) << 24 |
                static_cast<std::uint32_t>(nvic_.systemPriorityByte(map::exc::pendSv)) << 16;
        return true;
    default: return false;
    }
}

bool Scb::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t) {
    if (size != 4) return false;
    switch (offset) {
    case cpuid:
    case ccr: return true;  // read-only
    case icsr:
        // Each bit acts on its own and zeros change nothing. If a write has both the set and the
        // clear bit of an exception, the clear is applied last.
        if ((value & nmiPendSet) != 0) nvic_.setPending(map::exc::nmi);
        if ((value & pendSvSet) != 0) nvic_.setPending(map::exc::pendSv);
        if ((value & pendSvClr) != 0) nvic_.clearPending(map::exc::pendSv);
        if ((value & pendStSet) != 0) nvic_.setPending(map::exc::sysTick);
        if ((value & pendStClr) != 0) nvic_.clearPending(map::exc::sysTick);
        return true;
    case vtor: vtor_ = value & vtorBits; return true;
    case aircr:
        // Writing back a value just read is ignored too, since its top half is 0xFA05, not the
        // key.
        if ((value >> 16) != vectKey) {
            char text[96];
            std::snprintf(text, sizeof text, "AIRCR written without the key 0x05FA (value 0x%08X): ignored", value);
            log_.warn(text);
            return true;
        }
        if ((value & sysResetReq) != 0) resetRequest_();
        return true;
    case scr: scr_ = value & scrBits; return true;
    case shpr2: nvic_.setSystemPriority(map::exc::svCall, static_cast<std::uint8_t>(value >> 24)); return true;
    case shpr3:
        nvic_.setSystemPriority(map::exc::sysTick, static_cast<std::uint8_t>(value >> 24));
        nvic_.setSystemPriority(map::exc::pendSv, static_cast<std::uint8_t>(value >> 16));
        return true;
    default: return false;
    }
}

// --- Snapshots -------------------------------------------------------------

void Scb::state(state::Archive& a) {
    a.bits(vtor_, "VTOR", vtorBits);
    a.bits(scr_, "SCR", scrBits);
}

}  // namespace emu
