#pragma once
// The web board's LCD bus: each write goes straight to the controller model.
#include <cstdint>

#include "models/lcd/lcd_controller.hpp"

namespace web {
// The controller of the running console.
extern model::LcdController lcd;
}  // namespace web

namespace board {

inline void busIndex(std::uint32_t word) { web::lcd.writeIndex(static_cast<std::uint16_t>(word)); }
inline void busData(std::uint32_t word) { web::lcd.writeData(static_cast<std::uint16_t>(word)); }

}  // namespace board
