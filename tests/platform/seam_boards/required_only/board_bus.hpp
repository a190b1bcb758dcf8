#pragma once
// A board with the required inline parts only: the two bus writes, every
// optional part switched off, code that needs no placement.
#include <cstdint>

#define BOARD_RAM_CODE

namespace board {
namespace has {
constexpr bool busDataRepeated = false;
constexpr bool busGlyph = false;
constexpr bool stackScan = false;
}  // namespace has

inline void busIndex(std::uint32_t) {}
inline void busData(std::uint32_t) {}
}  // namespace board
