/*
 * Serves one register, which reads back as written; waitStates() derives the delay from it at each
 * call, so a write has nothing else to update.
 */
#include "flash_ctrl.hpp"

namespace emu {

namespace {
constexpr std::uint32_t flashCfg = 0x010;
}

bool FlashCtrl::read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t) {
    if (size != 4 || offset != flashCfg) return false;
    value = flashCfg_;
    return true;
}

bool FlashCtrl::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t) {
    if (size != 4 || offset != flashCfg) return false;
    // Still stored as 3; waitStates() turns it into 2 extra clocks.
    if ((value & 3u) == 3u) log_.warn("flash controller: FLASHTIM = 3 is reserved (taken as 3 clocks)");
    flashCfg_ = value;
    return true;
}

// --- Snapshots -------------------------------------------------------------

void FlashCtrl::state(state::Archive& a) { a.field(flashCfg_); }

}  // namespace emu
