#pragma once
// A 256 x 256 picture of at most 16 colours: its palette and one index
// (0-15) per pixel, row after row.
#include <array>
#include <cstdint>
#include <vector>

#include "data/imgmux.hpp"
#include "sim/png_writer.hpp"

namespace muximg {

// The size of the image's grid and palettes.
constexpr int side = imgmux::side;
constexpr std::size_t pixelCount = imgmux::gridBytes;
constexpr int paletteSize = static_cast<int>(imgmux::paletteColours);

using Rgb = sim::Rgb;
using Palette = std::array<Rgb, paletteSize>;

struct IndexedPicture {
    Palette palette{};
    std::vector<std::uint8_t> index;  // pixelCount entries, each 0-15
};

// The same picture with its rows in reverse order.
template <typename T>
std::vector<T> flipRows(const std::vector<T>& pixels, int width, int height) {
    std::vector<T> out(pixels.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[static_cast<std::size_t>(height - 1 - y) * width + x] = pixels[static_cast<std::size_t>(y) * width + x];
    return out;
}

// The colours of an indexed picture, one per pixel.
std::vector<Rgb> colours(const IndexedPicture& picture);

}  // namespace muximg
