#pragma once
// A frame's rows sent the build's own way, for a board where the portable
// row loop is too slow: the same bus writes as sendRow (row_output.hpp) for
// each row in turn. The demo's build for each board supplies this function:
// the chip's is lpc11u68/rows.cpp (from RAM, in assembly); elsewhere
// portable_rows.cpp has none.
#include "frame_rows.hpp"

namespace crossfade {

// Sends all 176 rows and fills frameRows.lastRow; false if this build has no
// path of its own (or the options ask for the portable loop) and the caller
// must send them.
bool sendOwnRows(const FrameRows& frameRows);

}  // namespace crossfade
