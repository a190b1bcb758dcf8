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
    // What storeFast() did with a store.
    struct FastStore {
        enum Kind : std::uint8_t {
            done,   // stored; no watcher hears the change
            heard,  // stored; the change is for tell()
            other,  // not a store storeFast() does: for write()
        } kind;
        int port;
        std::uint32_t before, now;  // heard: the levels of port
    };
    // write() for the stores the LCD bus is driven by (a byte pin, MPIN),
    // inline and free of calls, for the core's fast path to the I/O port.
    FastStore storeFast(std::uint32_t offset, unsigned size, std::uint32_t value) {
        // Port by port, so that each path knows its port's registers and pins.
        if (size == 1) {
            if (offset < 32) return storePin<0>(offset, value);
            if (offset < 64) return storePin<1>(offset - 32, value);
            if (offset < 96) return storePin<2>(offset - 64, value);
        } else if (size == 4) {
            if (offset == mpinRegs + 8) return storeMpin<2>(value);  // the LCD's data lines first
            if (offset == mpinRegs) return storeMpin<0>(value);
            if (offset == mpinRegs + 4) return storeMpin<1>(value);
        }
        return {FastStore::other, 0, 0, 0};
    }
    // The watchers hear a change that storeFast() made.
    void tell(FastStore change) const {
        // A port with one watcher: the union of masks is its masks, so it hears the change.
        if (PinWatcher* w = soleWatcher_[static_cast<std::size_t>(change.port)]) w->pinsChanged(change.port, change.before, change.now);
        else notify(change.port, change.before, change.now);
    }

    // Pins of port that are driven from outside, and their levels.
    void setExternal(int port, std::uint32_t driven, std::uint32_t levels);
    // Pins held high by a pull-up, and low by a pull-down, when nothing drives them.
    void setPulls(int port, std::uint32_t up, std::uint32_t down);
    enum class Edge : std::uint8_t { any, rising, falling };
    // The watcher hears changes of the pins in mask on port (added to what it watches).
    void watch(PinWatcher* watcher, int port, std::uint32_t mask, Edge edge = Edge::any);
    void unwatchAll(PinWatcher* watcher);

    std::uint32_t level(int port) const { return level_[static_cast<std::size_t>(port)]; }
    std::uint32_t output(int port) const { return out_[static_cast<std::size_t>(port)]; }
    std::uint32_t direction(int port) const { return dir_[static_cast<std::size_t>(port)]; }

private:
    static constexpr std::uint32_t mpinRegs = 0x2180;
    // Only the outputs change: an input keeps the level refresh() gave it.
    FastStore drive(std::size_t p, std::uint32_t value) {
        out_[p] = value & pinMask[p];
        const std::uint32_t before = level_[p];
        const std::uint32_t now = ((out_[p] & dir_[p]) | (before & ~dir_[p])) & pinMask[p];
        level_[p] = now;
        // Rising: changed and high now; falling: changed and high before.
        const bool heard = ((now ^ before) & ((now & watchedRise_[p]) | (before & watchedFall_[p]))) != 0;
        return {heard ? FastStore::heard : FastStore::done, static_cast<int>(p), before, now};
    }
    template <std::size_t P>
    FastStore storePin(std::uint32_t pin, std::uint32_t value) {
        const std::uint32_t bit = 1u << pin;
        if ((pinMask[P] & bit) == 0) return {FastStore::other, 0, 0, 0};
        const std::uint32_t high = 0u - (value & 1u);  // all ones or none
        return drive(P, out_[P] ^ ((out_[P] ^ high) & bit));
    }
    template <std::size_t P>
    FastStore storeMpin(std::uint32_t value) {
        return drive(P, (out_[P] & mask_[P]) | (value & ~mask_[P]));
    }
    void setOutput(int port, std::uint32_t value) {
        const FastStore change = drive(static_cast<std::size_t>(port), value);
        if (change.kind == FastStore::heard) tell(change);
    }
    [[gnu::noinline]] void notify(int port, std::uint32_t before, std::uint32_t now) const;
    void unionWatches();
    void setDirection(int port, std::uint32_t value);
    void refresh(int port);

    struct Watch {
        PinWatcher* watcher;
        std::array<std::uint32_t, ports> rise, fall;  // the pins whose rising / falling edges it hears
    };
    std::array<std::uint32_t, ports> out_{}, dir_{}, mask_{}, driven_{}, external_{}, pulledUp_{}, pulledDown_{}, level_{};
    std::array<std::uint32_t, ports> watchedRise_{}, watchedFall_{};  // unions of the watchers' masks
    std::array<PinWatcher*, ports> soleWatcher_{};  // the only watcher of a port's pins, if it has just one
    std::vector<Watch> watches_;
public:
    // Snapshots: the state that reset() sets, written and read back.
    void saveState(state::StateOut& out) const;
    void loadState(state::StateIn& in);
};

}  // namespace emu
