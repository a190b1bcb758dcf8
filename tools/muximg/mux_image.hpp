#pragma once
// The two-picture image: palette A, palette B (16 x red, green, blue each),
// 256 x 256 pixel bytes (picture A's index in bits 0-3, picture B's in bits
// 4-7) and the two trailer bytes 0xFF 0xFF.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.hpp"

namespace muximg {

constexpr std::size_t paletteAOffset = 0;
constexpr std::size_t paletteBOffset = 48;
constexpr std::size_t pixelOffset = 96;
constexpr std::size_t imageSize = pixelOffset + pixelCount + 2;

// Offset of the pixel byte of column x, row y.
constexpr std::size_t pixelAt(int x, int y) {
    return pixelOffset + static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x);
}

std::vector<std::uint8_t> muxImage(const IndexedPicture& a, const IndexedPicture& b);

// The pictures back out of an image of imageSize bytes.
IndexedPicture pictureA(const std::uint8_t* image);
IndexedPicture pictureB(const std::uint8_t* image);

}  // namespace muximg
