#pragma once
// The two-picture image, laid out as imgmux.hpp says.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/imgmux.hpp"
#include "picture.hpp"

namespace muximg {

// Offset of the pixel byte of column x, row y.
constexpr std::size_t pixelAt(int x, int y) {
    return imgmux::gridOffset + static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x);
}

std::vector<std::uint8_t> muxImage(const IndexedPicture& a, const IndexedPicture& b);

// The pictures back out of an image of imgmux::size bytes.
IndexedPicture pictureA(const std::uint8_t* image);
IndexedPicture pictureB(const std::uint8_t* image);

}  // namespace muximg
