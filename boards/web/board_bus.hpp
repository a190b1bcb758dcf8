#pragma once
// The web board's inline parts (see board.hpp): the LCD bus, each write
// straight to the controller model. The collector cannot read WebAssembly's
// locals as memory, so the board scans the stack for it (board::scanStack);
// code needs no placement.
#include <cstdint>

#include "lcd_controller.hpp"

namespace web {
// The controller of the running console.
extern model::LcdController lcd;
}  // namespace web

#define BOARD_RAM_CODE

namespace board {

namespace has {
constexpr bool busDataRepeated = false;
constexpr bool busGlyph = false;
constexpr bool stackScan = true;
}  // namespace has

inline void busIndex(std::uint32_t word) { web::lcd.writeIndex(static_cast<std::uint16_t>(word)); }
inline void busData(std::uint32_t word) { web::lcd.writeData(static_cast<std::uint16_t>(word)); }

}  // namespace board
