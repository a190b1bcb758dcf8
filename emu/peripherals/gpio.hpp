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
// Watchers hear of the level changes they watch on their pins: every change,
// or only rising or only falling edges (the LCD bus hears WR rise, not fall).
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "gpio_pins.hpp"
#include "peripheral.hpp"
#include "models/state_archive.hpp"

namespace emu {

class PinWatcher {
public:
    virtual ~PinWatcher() = default;
    virtual void pinsChanged(int port, std::uint32_t before, std::uint32_t after) = 0;
};

class Gpio final : public Peripheral {
public:
    static constexpr int ports = GpioPins::ports;
    static constexpr std::array<std::uint32_t, ports> pinMask = GpioPins::pinMask;

    const char* name() const override { return "GPIO"; }
    void reset() override;
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;
    // The pin state, whose quiet store (GpioPins::quietStore, on pins()) a
    // core may make itself.
    GpioPins& pins() { return pins_; }

    // Pins of port that are driven from outside, and their levels.
    void setExternal(int port, std::uint32_t driven, std::uint32_t levels);
    // Pins held high by a pull-up, and low by a pull-down, when nothing drives them.
    void setPulls(int port, std::uint32_t up, std::uint32_t down);
    enum class Edge : std::uint8_t { any, rising, falling };
    // The watcher hears changes of the pins in mask on port (added to what it watches).
    void watch(PinWatcher* watcher, int port, std::uint32_t mask, Edge edge = Edge::any);
    void unwatchAll(PinWatcher* watcher);
    // The watcher, which watches pin's rising edge on port, hears that edge
    // by report(context) instead of pinsChanged() while no other watcher
    // hears the pin (a store that moves it alone then needs no watcher list).
    // steady, word and words: GpioPins::latchSteady, latchWord and latchWords (may be null).
    void setLatch(PinWatcher* watcher, int port, std::uint32_t pin, void (*report)(void*), void* context,
                  bool (*steady)(void*, unsigned, std::uint32_t) = nullptr, void (*word)(void*, std::uint32_t) = nullptr,
                  void (*words)(void*, const std::uint32_t*, std::uint32_t) = nullptr);

    std::uint32_t level(int port) const { return pins_.level[static_cast<std::size_t>(port)]; }
    std::uint32_t output(int port) const { return pins_.out[static_cast<std::size_t>(port)]; }
    std::uint32_t direction(int port) const { return pins_.dir[static_cast<std::size_t>(port)]; }
    std::uint32_t driven(int port) const { return driven_[static_cast<std::size_t>(port)]; }
    std::uint32_t external(int port) const { return external_[static_cast<std::size_t>(port)]; }
    std::uint32_t pulledUp(int port) const { return pulledUp_[static_cast<std::size_t>(port)]; }
    std::uint32_t pulledDown(int port) const { return pulledDown_[static_cast<std::size_t>(port)]; }

private:
    // Only the outputs change: an input keeps the level refresh() gave it.
    void setOutput(int port, std::uint32_t value) {
        const auto p = static_cast<std::size_t>(port);
        pins_.out[p] = value & pinMask[p];
        const std::uint32_t before = pins_.level[p];
        const std::uint32_t now = pins_.levelWith(static_cast<unsigned>(p), pins_.out[p]);
        pins_.level[p] = now;
        if (pins_.heard(static_cast<unsigned>(p), before, now) != 0) notify(port, before, now);
    }
    void notify(int port, std::uint32_t before, std::uint32_t now) const;
    void updateLatch();
    void setDirection(int port, std::uint32_t value);
    void refresh(int port);
    // Port p's level by its outputs, what drives it and its pulls, from the level it had.
    std::uint32_t levelFrom(std::size_t p, std::uint32_t before) const;

    struct Watch {
        PinWatcher* watcher;
        std::array<std::uint32_t, ports> rise, fall;  // the pins whose rising / falling edges it hears
    };
    GpioPins pins_;  // outputs, directions, masks, levels, and the pins watched
    std::array<std::uint32_t, ports> driven_{}, external_{}, pulledUp_{}, pulledDown_{};
    std::vector<Watch> watches_;
    PinWatcher* latchWatcher_ = nullptr;
    int latchPort_ = 0;
    std::uint32_t latchPin_ = 0;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu
