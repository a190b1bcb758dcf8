#include "fade_palette.hpp"

#include "imgmux.hpp"
#include "ram_code.hpp"
#include "runtime/wrap.hpp"

namespace crossfade {

std::int32_t pack565(std::int32_t r, std::int32_t g, std::int32_t b) {
    return wrap::shl((r >> 3) & 31, 11) | (wrap::shl(g, 3) & 0x7E0) | ((b >> 3) & 31);
}

BOARD_RAM_CODE void buildPalette(const IntArray& palette, std::int32_t fade, const std::uint8_t* image) {
    const std::int32_t other = 256 - fade;
    // Each channel's two products once per colour (96 multiplications), not
    // once per entry: entry 16 * k + j adds A's colour j times fade and B's
    // colour k times (256 - fade), the same wrapping sums as blending anew.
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

}  // namespace crossfade
