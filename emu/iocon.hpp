#pragma once
// Pin configuration: function, pull resistors and the rest, one register per pin.
//
// Register map (offsets from 0x40044000):
//   0x000-0x05C PIO0_0..PIO0_23   0x060-0x0DC PIO1_0..PIO1_31
//   0x0F0 PIO2_0, 0x0F4 PIO2_1, 0x0FC-0x150 PIO2_2..PIO2_23 (0x0F8 is a hole)
//   bits 2:0 FUNC, 4:3 MODE (0 none, 1 pull-down, 2 pull-up, 3 repeater), 5 HYS,
//   6 INV, 7 ADMODE, 10 OD, 12:11 S_MODE, 15:13 CLK_DIV
// The model keeps every register; of their effects it models the pull
// resistors, which give the level of an input pin that nothing drives. Reset
// value assumed: 0x90 (pull-up, digital) on every pin.
#include <array>
#include <cstdint>
#include <functional>

#include "peripheral.hpp"
#include "state_archive.hpp"

namespace emu {

class Iocon final : public Peripheral {
public:
    static constexpr int ports = 3;
    static constexpr std::array<int, ports> pinCount = {24, 32, 24};

    // Call reset() once the hook's target exists.
    explicit Iocon(std::function<void()> pullsChanged) : pullsChanged_(std::move(pullsChanged)) {}

    const char* name() const override { return "IOCON"; }
    void reset() override;
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;

    std::uint32_t config(int port, int pin) const { return regs_[static_cast<std::size_t>(port)][static_cast<std::size_t>(pin)]; }
    // Pins of a port whose pull-up, or pull-down, sets the level of an
    // undriven input (no pull and the repeater keep the last level).
    std::uint32_t pulledUp(int port) const;
    std::uint32_t pulledDown(int port) const;

    // Register offset of a pin, or -1.
    static int offsetOf(int port, int pin);

private:
    bool locate(std::uint32_t offset, int& port, int& pin) const;
    std::array<std::array<std::uint32_t, 32>, ports> regs_{};
    std::function<void()> pullsChanged_;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu
