#pragma once
// The desktop board's LCD bus: each write goes to the controller model (and
// to a trace, when a test asks for one).
#include <cstdint>
#include <vector>

#include "lcd_controller.hpp"

namespace host {

struct BusWrite {
    bool data;            // false: index write (CD low); true: data write
    std::uint16_t word;
    friend bool operator==(const BusWrite&, const BusWrite&) = default;
};

struct Bus {
    model::LcdController* lcd = nullptr;
    std::vector<BusWrite>* trace = nullptr;
};

// The bus of the running console (or of a test).
extern Bus bus;

}  // namespace host

namespace board {

inline void busIndex(std::uint32_t word) {
    const auto w = static_cast<std::uint16_t>(word);
    if (host::bus.trace != nullptr) host::bus.trace->push_back({false, w});
    if (host::bus.lcd != nullptr) host::bus.lcd->writeIndex(w);
}

inline void busData(std::uint32_t word) {
    const auto w = static_cast<std::uint16_t>(word);
    if (host::bus.trace != nullptr) host::bus.trace->push_back({true, w});
    if (host::bus.lcd != nullptr) host::bus.lcd->writeData(w);
}

}  // namespace board
