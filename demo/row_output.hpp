#pragma once
// One display row out on the LCD bus: the address to (0, y), index 0x22, the
// row's 220 colours left to right, then the address back to (0, 0) as every
// drawing operation leaves it. 229 bus writes.
//
// Built on lcd::writeIndex/writeData, which each board supplies inline (on
// the chip they drive the bus pins directly). A build may also send a whole
// frame's rows its own way (own_rows.hpp).
#include <cstdint>

#include "lcd/bus.hpp"
#include "row_kernel.hpp"

namespace crossfade {

inline void beginRow(std::int32_t y) {
    lcd::writeIndex(lcd::reg::addressColumn);
    lcd::writeData(0);
    lcd::writeIndex(lcd::reg::addressRow);
    lcd::writeData(static_cast<std::uint32_t>(y));
    lcd::writeIndex(lcd::reg::gram);
}

inline void endRow() {
    lcd::writeIndex(lcd::reg::addressColumn);
    lcd::writeData(0);
    lcd::writeIndex(lcd::reg::addressRow);
    lcd::writeData(0);
}

// words: rowPixels colours; the controller takes each one's low 16 bits.
inline void sendRow(std::int32_t y, const std::int32_t* words) {
    beginRow(y);
    for (std::int32_t x = 0; x < rowPixels; ++x) lcd::writeData(static_cast<std::uint32_t>(words[x]));
    endRow();
}

// The same through the array's checked accesses.
inline void sendRow(std::int32_t y, const IntArray& words) {
    beginRow(y);
    for (std::int32_t x = 0; x < rowPixels; ++x) lcd::writeData(static_cast<std::uint32_t>(words[x]));
    endRow();
}

}  // namespace crossfade
