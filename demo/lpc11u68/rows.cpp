// The chip's own path for a frame's rows (rows.S, run from RAM): the fused
// fetch, look-up and bus write per pixel, with the same bus words and CD
// levels as the portable row loop. The image's options can ask for the
// portable loop instead, so that both can be measured on one image.
#include <cstddef>
#include <cstdint>

#include "cross_fade.hpp"
#include "image_options.hpp"
#include "own_rows.hpp"
#include "row_kernel.hpp"

extern "C" {
void crossfadeShiftPalette(const std::int32_t* palette, std::uint32_t* shifted);
void crossfadeSendRows(const crossfade::FrameRows* rows, const std::uint32_t* shifted);
}

static_assert(crossfade::rows == 176 && crossfade::rowPixels == 220, "rows.S sends 176 rows of 4 x 55 pixels");

// rows.S reads the fields at these offsets.
static_assert(offsetof(crossfade::FrameRows, palette) == 0);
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

namespace crossfade {

bool sendOwnRows(const FrameRows& frameRows) {
    if (image::crossfadeImageOptions.portableRows != 0) return false;
    crossfadeShiftPalette(frameRows.palette, shiftedPalette);
    crossfadeSendRows(&frameRows, shiftedPalette);
    return true;
}

}  // namespace crossfade
