#pragma once
// Scene 0, "Cross Fade": the mux image tiled, turned and zoomed about a
// screen point while its colours fade between the image's two pictures.
// Each of the 176 rows is computed into rowBuffer and sent before the next.
#include <cstdint>

#include "lcd/registers.hpp"
#include "runtime/int_array.hpp"
#include "runtime/string.hpp"

namespace crossfade {

constexpr std::int32_t rows = lcd::height;

// Draws frame `frame` turning about (halfWidth, halfHeight). palette (256
// entries) and rowBuffer (220 entries) are rewritten. Returns the scene's
// name, a new string.
String draw(std::int32_t frame, const IntArray& palette, const IntArray& rowBuffer, std::int32_t halfWidth,
            std::int32_t halfHeight);

}  // namespace crossfade
