#pragma once
// Pin interrupts: eight channels, each watching the pin chosen by SYSCON
// PINTSEL n, raising IRQ n.
//
// Register map (offsets from 0xA0004000; bit n = channel n):
//   0x00 ISEL   0 edge, 1 level
//   0x04 IENR   edge: rising-edge interrupt on; level: interrupt on
//   0x08 SIENR  write 1 sets IENR    0x0C CIENR  write 1 clears IENR
//   0x10 IENF   edge: falling-edge interrupt on; level: active level (1 high)
//   0x14 SIENF  write 1 sets IENF    0x18 CIENF  write 1 clears IENF
//   0x1C RISE   rising edges seen (W1C)
//   0x20 FALL   falling edges seen (W1C)
//   0x24 IST    interrupt requested; write 1: edge mode clears RISE and FALL,
//               level mode flips the active level
//   0x28 PMCTRL 0x2C PMSRC 0x30 PMCFG: kept; pattern-match mode is not modelled
#include <array>
#include <cstdint>

#include "gpio.hpp"
#include "log.hpp"
#include "nvic.hpp"
#include "peripheral.hpp"
#include "state_archive.hpp"

namespace emu {

class Pint final : public Peripheral, public PinWatcher {
public:
    static constexpr int channels = 8;

    Pint(Gpio& gpio, Nvic& nvic, Log& log);
    ~Pint() override;
    Pint(const Pint&) = delete;
    Pint& operator=(const Pint&) = delete;

    const char* name() const override { return "PINT"; }
    void reset() override;
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;
    void pinsChanged(int port, std::uint32_t before, std::uint32_t after) override;

    // SYSCON PINTSEL: channel watches port.pin.
    void select(int channel, int port, int pin);
    std::uint32_t interruptStatus() const;
    int port(int channel) const { return port_[static_cast<std::size_t>(channel)]; }
    int pin(int channel) const { return pin_[static_cast<std::size_t>(channel)]; }

private:
    void updateLines();
    void watchPins();
    bool level(int channel) const;

    Gpio& gpio_;
    Nvic& nvic_;
    Log& log_;
    std::array<int, channels> port_{}, pin_{};
    std::uint32_t isel_ = 0, ienr_ = 0, ienf_ = 0, rise_ = 0, fall_ = 0;
    std::uint32_t pmctrl_ = 0, pmsrc_ = 0, pmcfg_ = 0;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu
