#pragma once
// The two writes on the LCD's 16-bit bus. Each board supplies them inline in
// its own <board_bus.hpp>:
//   board::busIndex(word)  CD low: the word names a register
//   board::busData(word)   CD high: the word is that register's value
// Only the low 16 bits of a word reach the controller.
// A board may also supply
//   board::busDataRepeated(word, n)   n data writes of one word
//                                     (defining BOARD_BUS_DATA_REPEATED)
//   board::busGlyph(x, y, rows, height, colour)
//                                     a glyph of text as Direct draws it
//                                     (defining BOARD_BUS_GLYPH)
#include <cstdint>

#include <board_bus.hpp>

#include "lcd/registers.hpp"

namespace lcd {

inline void writeIndex(std::uint32_t index) { board::busIndex(index); }
inline void writeData(std::uint32_t word) { board::busData(word); }

// count data writes of the same word (none for count <= 0).
inline void writeDataRepeated(std::uint32_t word, std::int32_t count) {
#ifdef BOARD_BUS_DATA_REPEATED
    board::busDataRepeated(word, count);
#else
    for (std::int32_t i = 0; i < count; ++i) board::busData(word);
#endif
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
