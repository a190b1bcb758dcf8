#pragma once
// A board header that does not say which optional parts it has.
#include <cstdint>

#define BOARD_RAM_CODE

namespace board {
inline void busIndex(std::uint32_t) {}
inline void busData(std::uint32_t) {}
}  // namespace board
