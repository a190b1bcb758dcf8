#pragma once
// A palette of at most 256 colours for one RGB565 frame, as a GIF frame
// needs. A frame with 256 colours or fewer keeps every colour exactly; a
// frame with more is reduced over its colour histogram by splitting boxes of
// colours (colour_reducer.hpp).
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
