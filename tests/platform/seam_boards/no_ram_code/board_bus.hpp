#pragma once
// A board header without BOARD_RAM_CODE.
#include <cstdint>

namespace board {
namespace has {
constexpr bool busDataRepeated = false;
constexpr bool busGlyph = false;
constexpr bool stackScan = false;
}  // namespace has

inline void busIndex(std::uint32_t) {}
inline void busData(std::uint32_t) {}
}  // namespace board
