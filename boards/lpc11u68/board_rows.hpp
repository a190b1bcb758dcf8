#pragma once
// The chip's own path for a frame's rows (rows.S, run from RAM): the fused
// fetch, look-up and bus write per pixel, with the same bus words and CD
// levels as the portable row loop. The image can ask for the portable loop
// instead (image_options.hpp), so that both can be measured on one image.
#include "demo/frame_rows.hpp"

namespace board {

// Sends all 176 rows and fills frameRows.lastRow; false if this image leaves
// the rows to the portable loop.
bool sendRows(const crossfade::FrameRows& frameRows);

}  // namespace board
