/*
 * Sends a frame's rows through the assembly routines in rows.S, or returns false with nothing sent
 * when the image options ask for portable rows.
 */
#include <cstddef>
#include <cstdint>

#include "board_rows.hpp"
#include "demo/cross_fade.hpp"
#include "image_options.hpp"
#include "demo/row_kernel.hpp"

extern "C" {
void crossfadeShiftPalette(const std::int32_t* palette, std::uint32_t* shifted);
void crossfadeSendRows(const crossfade::FrameRows* rows, const std::uint32_t* shifted);
}

static_assert(crossfade::rows == 176 && crossfade::rowPixels == 220, "rows.S sends 176 rows of 4 x 55 pixels");

// rows.S reads the fields at these offsets.
static_assert(offsetof(crossfade::FrameRows, palette) == 0);
// An offset of 4 holds only where the palette pointer is 32 bits wide; moving a field stops the
// build instead of letting rows.S read the wrong one.
static_assert(offsetof(crossfade::FrameRows, grid) == 4);
static_assert(offsetof(crossfade::FrameRows, rowU) == 8);
static_assert(offsetof(crossfade::FrameRows, rowV) == 12);
static_assert(offsetof(crossfade::FrameRows, du) == 16);
static_assert(offsetof(crossfade::FrameRows, dv) == 20);
static_assert(offsetof(crossfade::FrameRows, lastRow) == 24);

namespace {
// The palette shifted left by 3 for the data port, rewritten every frame.
std::uint32_t shiftedPalette[256];
}  // namespace

namespace board {

bool sendRows(const crossfade::FrameRows& frameRows) {
    if (image::crossfadeImageOptions.portableRows != 0) return false;
    // Must run before the send, which reads this table. LCD D0 is on port bit 3, so 0x0001 becomes
    // 0x0008.
    crossfadeShiftPalette(frameRows.palette, shiftedPalette);
    crossfadeSendRows(&frameRows, shiftedPalette);
    return true;
}

}  // namespace board
