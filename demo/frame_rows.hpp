#pragma once
// What a frame's rows need, for a board that sends them its own way: the
// fade palette, the pixel grid, the texture walk and where the last row's
// colours go. The chip's hand-written path reads these fields by offset, so
// their order and types are fixed.
#include <cstdint>

namespace crossfade {

struct FrameRows {
    const std::int32_t* palette;  // 256 RGB565 colours, each 0..0xFFFF
    const std::uint8_t* grid;     // the 256 x 256 pixel bytes
    std::int32_t rowU, rowV;      // texture position of row 0's first pixel
    std::int32_t du, dv;          // step to the next pixel; the next row starts (-dv, du) on
    std::int32_t* lastRow;        // gets the last row's 220 colours (rowBuffer)
};

}  // namespace crossfade
