#pragma once
// Reducing a true-colour picture to 16 indexed colours.
#include <optional>
#include <vector>

#include "picture.hpp"

namespace muximg {

// The index of the palette colour nearest to c (squared distance in RGB;
// the lowest index wins a tie).
int nearest(const Palette& palette, Rgb c);

// Each pixel mapped to its nearest palette colour. With dither the
// rounding error of each pixel is spread to its unvisited neighbours
// (Floyd-Steinberg: 7/16 right, 3/16 below left, 5/16 below, 1/16 below
// right), in integer arithmetic so the result is the same on every machine.
std::vector<std::uint8_t> mapToPalette(const std::vector<Rgb>& pixels, int width, int height, const Palette& palette,
                                       bool dither);

// The picture's own colours when it has at most 16, in order of first
// appearance (row after row); unused entries are black. Empty when it has
// more.
std::optional<Palette> exactPalette(const std::vector<Rgb>& pixels);

// A palette of at most 16 colours for the picture, by splitting boxes of its
// colours (colour_reducer.hpp). Unused entries are black.
Palette reducedPalette(const std::vector<Rgb>& pixels);

// Number of different colours in the picture.
std::size_t countColours(const std::vector<Rgb>& pixels);

}  // namespace muximg
