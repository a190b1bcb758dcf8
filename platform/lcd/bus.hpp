#pragma once
// The writes on the LCD's 16-bit bus, over the board's own (board.hpp):
// index writes name a controller register, data writes give its value.
#include <cstdint>

#include "board.hpp"

#include "lcd/registers.hpp"

namespace lcd {

inline void writeIndex(std::uint32_t index) { board::busIndex(index); }
inline void writeData(std::uint32_t word) { board::busData(word); }

// count data writes of the same word (none for count <= 0).
inline void writeDataRepeated(std::uint32_t word, std::int32_t count) {
    if constexpr (board::has::busDataRepeated) {
        board::busDataRepeated(word, count);
    } else {
        for (std::int32_t i = 0; i < count; ++i) board::busData(word);
    }
}

inline void writeRegister(std::uint32_t index, std::uint32_t value) {
    board::busIndex(index);
    board::busData(value);
}

// Moves the RAM address to (x, y).
inline void setAddress(std::uint32_t x, std::uint32_t y) {
    writeRegister(reg::addressColumn, x);
    writeRegister(reg::addressRow, y);
}

// Programs the controller after the board has pulsed its reset line: the
// geometry, then display on, leaving index 0x22 selected.
void startup();

}  // namespace lcd
