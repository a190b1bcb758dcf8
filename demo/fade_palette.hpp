#pragma once
// The fade: the 256-entry colour table that maps every pixel byte of the mux
// image (palette A's index in bits 0-3, palette B's in bits 4-7) to the blend
// of its two colours.
#include <cstdint>

#include "runtime/int_array.hpp"

namespace crossfade {

// RGB565 of three 8-bit channels, each kept to its field (a channel outside
// 0..255 loses its other bits).
std::int32_t pack565(std::int32_t r, std::int32_t g, std::int32_t b);

// Entry 16 * k + j of palette becomes palette A's colour j weighted by fade
// and palette B's colour k weighted by 256 - fade, for j and k from 0 to 15.
// image is the mux image (its two palettes come first).
void buildPalette(const IntArray& palette, std::int32_t fade, const std::uint8_t* image);

}  // namespace crossfade
