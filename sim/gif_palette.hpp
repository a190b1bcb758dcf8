#pragma once
// A palette of at most 256 colours for one RGB565 frame, as a GIF frame
// needs. A frame with 256 colours or fewer keeps every colour exactly; a
// frame with more is reduced by median cut over its colour histogram: the
// box of colours with the widest channel range (in 8-bit terms) is split at
// its pixel-weighted median until there are 256 boxes, and each box becomes
// the pixel-weighted mean of its colours.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "png_writer.hpp"

namespace sim {

struct FramePalette {
    std::vector<Rgb> colours;           // 1 to 256 entries
    std::vector<std::uint8_t> indices;  // one per pixel, into colours
    bool exact = false;                 // every pixel keeps its own colour
};

FramePalette paletteFor(const std::uint16_t* pixels, std::size_t count);

}  // namespace sim
