#pragma once
// What one frame of the cross-fade is made of: the fade weight, the angle and
// zoom, the texture steps and the texture position of the top-left pixel.
// Pure functions of the frame counter.
#include <cstdint>

#include "runtime/fixed.hpp"

namespace crossfade {

struct FrameParams {
    std::int32_t fade;  // weight of palette A in 256ths (palette B: 256 - fade)
    Fixed angle;        // rotation in radians: frame / 20
    Fixed zoom;         // texels per screen pixel
    Fixed zoomCos;      // u step along a row, v step down a column
    Fixed zoomSin;      // v step along a row, -u step down a column
    std::int32_t rowU;  // texture position of pixel (0, 0), 8 fraction bits
    std::int32_t rowV;
};

// The fade weight: 4 * frame folded into 0..255 by a triangle of period 510
// (negative while 4 * frame, wrapped to 32 bits, is negative).
std::int32_t fadeWeight(std::int32_t frame);

// The parameters of a frame turning about screen point (halfWidth, halfHeight).
FrameParams frameParams(std::int32_t frame, std::int32_t halfWidth, std::int32_t halfHeight);

}  // namespace crossfade
