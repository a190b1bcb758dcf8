/*
 * Counts how often each of the 65536 possible pixel values occurs, gives each value that occurs a
 * palette index, then maps the pixels through that table. Beyond 256 distinct values,
 * reduceColours makes several of them share an entry.
 */
#include "gif_palette.hpp"

#include "colour_reducer.hpp"

namespace sim {
namespace {
constexpr std::size_t maxColours = 256;
}

FramePalette paletteFor(const std::uint16_t* pixels, std::size_t count) {
    std::vector<std::uint32_t> histogram(65536, 0);
    for (std::size_t i = 0; i < count; ++i) ++histogram[pixels[i]];
    std::vector<std::uint16_t> distinct;
    for (std::size_t c = 0; c < histogram.size(); ++c)
        if (histogram[c] != 0) distinct.push_back(static_cast<std::uint16_t>(c));

    FramePalette out;
    std::vector<std::uint8_t> indexOf(65536, 0);
    if (distinct.size() <= maxColours) {
        out.exact = true;
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            out.colours.push_back(widen(distinct[i]));
            indexOf[distinct[i]] = static_cast<std::uint8_t>(i);
        }
        // Reached only when count is 0; it keeps the palette from being empty.
        if (out.colours.empty()) out.colours.push_back(Rgb{0, 0, 0});
    } else {
        std::vector<ColourCount> colours;
        colours.reserve(distinct.size());
        for (std::uint16_t c : distinct) colours.push_back({widen(c), histogram[c]});
        ColourReduction reduced = reduceColours(colours, maxColours);
        out.colours = std::move(reduced.palette);
        // boxOf follows the order of colours, which was filled in the order of distinct, so one i
        // serves both.
        for (std::size_t i = 0; i < distinct.size(); ++i) indexOf[distinct[i]] = static_cast<std::uint8_t>(reduced.boxOf[i]);
    }
    out.indices.resize(count);
    for (std::size_t i = 0; i < count; ++i) out.indices[i] = indexOf[pixels[i]];
    return out;
}

}  // namespace sim
