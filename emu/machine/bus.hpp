#pragma once
// The bus decoder for peripheral space: which model answers an address, and
// whether its clock is on. Flash and RAM are the core's own business
// (core/cpu.hpp); everything else reaches the machine through here.
#include <cstdint>
#include <vector>

#include "emu/peripherals/peripheral.hpp"
#include "emu/peripherals/syscon.hpp"

namespace emu {

class Bus {
public:
    struct Window {
        std::uint32_t base;
        std::uint32_t size;
        Peripheral* device;
        int clockBit;  // SYSAHBCLKCTRL bit the block needs, or -1
        bool ioPort;
    };
    enum class Outcome : std::uint8_t {
        ok,
        noRegister,  // the window's model has no such register or width
        clockOff,    // the block's clock is off (the access was still made)
        noDevice,    // no window there
    };
    struct Access {
        Outcome outcome;
        const Window* window;
    };

    explicit Bus(const Syscon& syscon) : syscon_(syscon) {}
    void add(const Window& w) { windows_.push_back(w); }
    const std::vector<Window>& windows() const { return windows_; }
    const Window* find(std::uint32_t address) const {
        for (const Window& w : windows_)
            if (address - w.base < w.size) return &w;
        return nullptr;
    }
    bool clockOn(const Window& w) const {
        return w.clockBit < 0 || syscon_.clockEnabled(static_cast<Syscon::ClockBit>(w.clockBit));
    }

    Access read(std::uint32_t address, unsigned size, std::uint32_t& value, std::uint64_t now) const {
        const Window* w = find(address);
        if (w == nullptr) return {Outcome::noDevice, nullptr};
        if (!clockOn(*w)) return {Outcome::clockOff, w};
        return {w->device->read(address - w->base, size, value, now) ? Outcome::ok : Outcome::noRegister, w};
    }
    Access write(std::uint32_t address, unsigned size, std::uint32_t value, std::uint64_t now) const {
        const Window* w = find(address);
        if (w == nullptr) return {Outcome::noDevice, nullptr};
        if (!clockOn(*w)) return {Outcome::clockOff, w};
        return {w->device->write(address - w->base, size, value, now) ? Outcome::ok : Outcome::noRegister, w};
    }

private:
    const Syscon& syscon_;
    std::vector<Window> windows_;
};

}  // namespace emu
