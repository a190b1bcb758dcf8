#pragma once
// The GPIO ports 0, 1 and 2 (P0.0-23, P1.0-31, P2.0-23).
//
// Register map (offsets from 0xA0000000; p = port, n = pin):
//   0x0000 + 32p + n   B     byte pin: reads the level in bit 0; bit 0 of a write sets the output
//   0x1000 + 128p + 4n W     word pin: reads 0 or 0xFFFFFFFF; a non-zero write sets the output
//   0x2000 + 4p        DIR   1 = output
//   0x2080 + 4p        MASK  1 = left out of MPIN reads and writes
//   0x2100 + 4p        PIN   reads the levels; a write sets all outputs
//   0x2180 + 4p        MPIN  reads levels AND NOT MASK; a write sets the unmasked outputs
//   0x2200 + 4p        SET   write 1: output high; reads the output latch
//   0x2280 + 4p        CLR   write 1: output low
//   0x2300 + 4p        NOT   write 1: output toggles
//
// A pin's level is its output latch when it is an output; otherwise what
// drives it from outside (the buttons), or else its pull resistor; a pin with
// neither keeps the level it had (it floats, and its charge holds).
// Watchers hear of every level change on the pins they watch.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "peripheral.hpp"
#include "state_stream.hpp"

namespace emu {

class PinWatcher {
public:
    virtual ~PinWatcher() = default;
    virtual void pinsChanged(int port, std::uint32_t before, std::uint32_t after) = 0;
};

class Gpio final : public Peripheral {
public:
    static constexpr int ports = 3;
    static constexpr std::array<std::uint32_t, ports> pinMask = {0x00FF'FFFFu, 0xFFFF'FFFFu, 0x00FF'FFFFu};

    const char* name() const override { return "GPIO"; }
    void reset() override;
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;

    // Pins of port that are driven from outside, and their levels.
    void setExternal(int port, std::uint32_t driven, std::uint32_t levels);
    // Pins held high by a pull-up, and low by a pull-down, when nothing drives them.
    void setPulls(int port, std::uint32_t up, std::uint32_t down);
    // The watcher hears changes of the pins in mask on port (added to what it watches).
    void watch(PinWatcher* watcher, int port, std::uint32_t mask);
    void unwatchAll(PinWatcher* watcher);

    std::uint32_t level(int port) const { return level_[static_cast<std::size_t>(port)]; }
    std::uint32_t output(int port) const { return out_[static_cast<std::size_t>(port)]; }
    std::uint32_t direction(int port) const { return dir_[static_cast<std::size_t>(port)]; }

private:
    void setOutput(int port, std::uint32_t value);
    void setDirection(int port, std::uint32_t value);
    void refresh(int port);

    struct Watch {
        PinWatcher* watcher;
        std::array<std::uint32_t, ports> mask;
    };
    std::array<std::uint32_t, ports> out_{}, dir_{}, mask_{}, driven_{}, external_{}, pulledUp_{}, pulledDown_{}, level_{};
    std::array<std::uint32_t, ports> watched_{};  // union of the watchers' masks
    std::vector<Watch> watches_;
public:
    // Snapshots: the state that reset() sets, written and read back.
    void saveState(state::StateOut& out) const;
    void loadState(state::StateIn& in);
};

}  // namespace emu
