#include "fade_palette.hpp"

#include "data/imgmux.hpp"
#include "platform/ram_code.hpp"
#include "runtime/wrap.hpp"

namespace crossfade {

std::int32_t pack565(std::int32_t r, std::int32_t g, std::int32_t b) {
    return wrap::shl((r >> 3) & 31, 11) | (wrap::shl(g, 3) & 0x7E0) | ((b >> 3) & 31);
}

namespace {

// Any weight: each channel's two products once per colour (96
// multiplications), not once per entry: entry 16 * k + j adds A's colour j
// times fade and B's colour k times (256 - fade), the same wrapping sums as
// blending anew. Kept out of line: it stays in flash, away from the chip's
// small RAM, for the frames whose weight leaves 0..256.
[[gnu::noinline]] void blendAnyWeight(const IntArray& palette, std::int32_t fade, const std::uint8_t* image) {
    const std::int32_t other = 256 - fade;
    std::int32_t weightedA[16 * 3], weightedB[16 * 3];
    for (std::int32_t i = 0; i < 16 * 3; ++i) {
        weightedA[i] = wrap::mul(image[imgmux::paletteAOffset + i], fade);
        weightedB[i] = wrap::mul(image[imgmux::paletteBOffset + i], other);
    }
    // Sizes checked once: a 256-entry array takes every entry unchecked.
    std::int32_t* entries = palette.length() >= 256 ? palette.object()->data() : nullptr;
    for (std::int32_t k = 0; k < 16; ++k) {
        const std::int32_t* b = weightedB + 3 * k;
        for (std::int32_t j = 0; j < 16; ++j) {
            const std::int32_t* a = weightedA + 3 * j;
            const std::int32_t colour =
                pack565(wrap::add(a[0], b[0]) >> 8, wrap::add(a[1], b[1]) >> 8, wrap::add(a[2], b[2]) >> 8);
            if (entries != nullptr) entries[16 * k + j] = colour;
            else palette[16 * k + j] = colour;
        }
    }
}

// A colour's two weighted sums' addends: red times w in the high half and
// blue times w in the low half of one word, green times w in the high half
// of another.
struct Weighted {
    std::uint32_t redBlue, green;
};

Weighted weighted(const std::uint8_t* rgb, std::uint32_t w) {
    return {(rgb[0] * w) << 16 | rgb[2] * w, (rgb[1] * w) << 16};
}

}  // namespace

BOARD_RAM_CODE void buildPalette(const IntArray& palette, std::int32_t fade, const std::uint8_t* image) {
    if (palette.length() < 256 || fade < 0 || fade > 256) {
        blendAnyWeight(palette, fade, image);
        return;
    }
    // Weights 0..256 keep every product and every sum of two below 65536, so
    // red and blue share a word (blue's sum never carries into red's half)
    // and each field of the colour is a bit range of a sum: bits 11-15 of
    // red, 10-15 of green, 11-15 of blue, as the packing keeps them.
    // Loops kept as loops: this code runs from the chip's small RAM.
    const auto w = static_cast<std::uint32_t>(fade);
    Weighted a[16];
#pragma GCC unroll 1
    for (std::int32_t j = 0; j < 16; ++j) a[j] = weighted(image + imgmux::paletteAOffset + 3 * j, w);
    std::int32_t* out = palette.object()->data();
#pragma GCC unroll 1
    for (std::int32_t k = 0; k < 16; ++k) {
        const Weighted b = weighted(image + imgmux::paletteBOffset + 3 * k, 256 - w);
#pragma GCC unroll 1
        for (std::int32_t j = 0; j < 16; ++j) {
            const std::uint32_t redBlue = a[j].redBlue + b.redBlue, green = a[j].green + b.green;
            *out++ = static_cast<std::int32_t>((redBlue >> 27 << 11) | (green >> 26 << 5) | (redBlue << 16 >> 27));
        }
    }
}

}  // namespace crossfade
