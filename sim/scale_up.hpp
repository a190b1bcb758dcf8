#pragma once
// A picture made n times as wide and high, each pixel an n x n square
// (nearest neighbour), for screenshots and recordings larger than the panel.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// The largest --shot-scale.
constexpr int maxShotScale = 16;

template <class Pixel>
std::vector<Pixel> scaleUp(const Pixel* pixels, int width, int height, int n) {
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t k = static_cast<std::size_t>(n);
    std::vector<Pixel> out(w * k * h * k);
    for (std::size_t y = 0; y < h * k; ++y)
        for (std::size_t x = 0; x < w * k; ++x) out[y * w * k + x] = pixels[(y / k) * w + x / k];
    return out;
}

}  // namespace sim
