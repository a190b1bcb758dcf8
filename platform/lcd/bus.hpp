#pragma once
// The two writes on the LCD's 16-bit bus. Each board supplies them inline in
// its own <board_bus.hpp>:
//   board::busIndex(word)  CD low: the word names a register
//   board::busData(word)   CD high: the word is that register's value
// Only the low 16 bits of a word reach the controller.
#include <cstdint>

#include <board_bus.hpp>

#include "lcd/registers.hpp"

namespace lcd {

inline void writeIndex(std::uint32_t index) { board::busIndex(index); }
inline void writeData(std::uint32_t word) { board::busData(word); }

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
