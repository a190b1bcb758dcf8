#pragma once
// Reducing a set of colours to a few, by splitting boxes of colours: the box
// whose pixels lie farthest (squared distance) from their mean is cut, along
// the channel and at the place that leaves the least error in the two
// halves, until there are enough boxes or every box holds one colour. Each
// box becomes the pixel-weighted mean of its colours. Clusters of near
// colours stay whole this way, where a cut at the median can split them.
// The result depends only on the set of colours and their counts, not on
// their order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "png_writer.hpp"

namespace sim {

struct ColourCount {
    Rgb colour;            // each colour once
    std::uint64_t pixels;  // how many pixels have it (> 0)
};

struct ColourReduction {
    std::vector<Rgb> palette;        // one colour per box, at most maxColours
    std::vector<std::size_t> boxOf;  // for each input colour, its palette entry
};

ColourReduction reduceColours(const std::vector<ColourCount>& colours, std::size_t maxColours);

}  // namespace sim
