#include "fade_palette.hpp"

#include "imgmux.hpp"
#include "runtime/wrap.hpp"

namespace crossfade {

std::int32_t pack565(std::int32_t r, std::int32_t g, std::int32_t b) {
    return wrap::shl((r >> 3) & 31, 11) | (wrap::shl(g, 3) & 0x7E0) | ((b >> 3) & 31);
}

void buildPalette(const IntArray& palette, std::int32_t fade, const std::uint8_t* image) {
    const std::int32_t other = 256 - fade;
    auto blend = [&](std::int32_t a, std::int32_t b) {
        return wrap::add(wrap::mul(a, fade), wrap::mul(b, other)) >> 8;
    };
    const std::uint8_t* colourB = image + imgmux::paletteBOffset;
    for (std::int32_t k = 0; k < 16; ++k, colourB += 3) {
        const std::uint8_t* colourA = image + imgmux::paletteAOffset;
        for (std::int32_t j = 0; j < 16; ++j, colourA += 3) {
            palette[16 * k + j] = pack565(blend(colourA[0], colourB[0]), blend(colourA[1], colourB[1]),
                                          blend(colourA[2], colourB[2]));
        }
    }
}

}  // namespace crossfade
