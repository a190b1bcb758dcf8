#pragma once
// The per-pixel work of the renderer: one display row of texels looked up in
// the fade palette while the texture position walks by two additions per
// pixel. The texel of position (u, v) is column (u >> 8) & 255 and row
// (v >> 8) & 255 of the pixel grid, so the grid repeats in both directions.
//
// fillRow is the form the renderer runs; referenceRow is the same walk
// written step by step with every array access checked, kept as the measure
// a faster fillRow is held against.
#include <cstdint>

#include "lcd/registers.hpp"
#include "runtime/int_array.hpp"
#include "runtime/wrap.hpp"

namespace crossfade {

constexpr std::int32_t rowPixels = lcd::width;

// Texture position of the row's first pixel and its step from one pixel to
// the next (8 fraction bits each; they wrap freely).
struct RowWalk {
    std::int32_t u, v, du, dv;
};

// out: rowPixels entries; palette: 256 entries; grid: the 256 x 256 pixel
// bytes. The caller guarantees the sizes.
inline void fillRow(std::int32_t* out, const std::int32_t* palette, const std::uint8_t* grid, RowWalk w) {
    auto u = static_cast<std::uint32_t>(w.u), v = static_cast<std::uint32_t>(w.v);
    const auto du = static_cast<std::uint32_t>(w.du), dv = static_cast<std::uint32_t>(w.dv);
    for (std::int32_t x = 0; x < rowPixels; ++x) {
        out[x] = palette[grid[(v & 0xFF00u) | ((u >> 8) & 0xFFu)]];
        u += du;
        v += dv;
    }
}

// The plain form: the same result through the arrays' checked accesses.
inline void referenceRow(const IntArray& out, const IntArray& palette, const std::uint8_t* grid, RowWalk w) {
    std::int32_t u = w.u, v = w.v;
    for (std::int32_t x = 0; x < rowPixels; ++x) {
        const std::int32_t row = (v >> 8) & 255;
        const std::int32_t column = (u >> 8) & 255;
        const std::int32_t texel = grid[(row << 8) + column];
        out[x] = palette[texel];
        u = wrap::add(u, w.du);
        v = wrap::add(v, w.dv);
    }
}

}  // namespace crossfade
