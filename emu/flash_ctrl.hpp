#pragma once
// The flash controller: the flash access time.
//
// Register map (offsets from 0x4003C000):
//   0x010 FLASHCFG  bits 1:0 FLASHTIM: flash accesses take FLASHTIM + 1 system clocks
//                   (3 is reserved); the other bits are kept as written.
// Reset value assumed: FLASHTIM = 2 (3 clocks, safe up to 50 MHz).
#include <cstdint>

#include "log.hpp"
#include "peripheral.hpp"
#include "state_archive.hpp"

namespace emu {

class FlashCtrl final : public Peripheral {
public:
    explicit FlashCtrl(Log& log) : log_(log) {}
    const char* name() const override { return "flash controller"; }
    void reset() override { flashCfg_ = resetValue; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;

    // Extra clocks per flash access: 0, 1 or 2.
    std::uint32_t waitStates() const { return (flashCfg_ & 3u) == 3u ? 2u : (flashCfg_ & 3u); }

private:
    static constexpr std::uint32_t resetValue = 0x0000'0002;
    Log& log_;
    std::uint32_t flashCfg_ = resetValue;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu
