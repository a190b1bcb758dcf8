/*
 * Finds a palette for a picture and maps its pixels to one. The exact and the reduced palette both
 * count colours by a packed integer key, and mapping searches the palette linearly for each pixel,
 * with or without carrying rounding errors onward. Palettes may have fewer real colours than
 * entries; the rest stay black and take part in the search like any other.
 */
#include "quantize.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

#include "sim/colour_reducer.hpp"

namespace muximg {

namespace {

// Packs a colour as 0xRRGGBB, so different colours get different keys and they sort by red, then
// green, then blue.
std::uint32_t key(Rgb c) { return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b; }

int channel(Rgb c, int which) { return which == 0 ? c.r : which == 1 ? c.g : c.b; }

int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// v / 16 rounded to nearest, halves away from zero.
int divRound16(int v) { return v >= 0 ? (v + 8) / 16 : -((-v + 8) / 16); }

}  // namespace

int nearest(const Palette& palette, Rgb c) {
    int best = 0;
    // Above any possible distance, which is at most 3 * 255 * 255 = 195075, so the first entry is
    // always taken.
    int bestDistance = 1 << 30;
    for (int i = 0; i < paletteSize; ++i) {
        const Rgb& p = palette[static_cast<std::size_t>(i)];
        const int dr = c.r - p.r, dg = c.g - p.g, db = c.b - p.b;
        const int d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lower index on a tie, so a black pixel finds a black
        // entry before any unused ones after it.
        if (d < bestDistance) bestDistance = d, best = i;
    }
    return best;
}

std::vector<std::uint8_t> mapToPalette(const std::vector<Rgb>& pixels, int width, int height, const Palette& palette,
                                       bool dither) {
    std::vector<std::uint8_t> out(pixels.size());
    // Diffused error in 1/16 units, per channel, for this row and the next;
    // one spare entry at each end so the neighbours need no bounds test.
    const std::size_t w = static_cast<std::size_t>(width);
    // Column x sits at 3 * (x + 1). Errors pushed past either edge land in the spare entries,
    // which are never read.
    std::vector<int> here(3 * (w + 2), 0), below(3 * (w + 2), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
            const Rgb& src = pixels[i];
            if (!dither) {
                out[i] = static_cast<std::uint8_t>(nearest(palette, src));
                continue;
            }
            const std::size_t e = 3 * (static_cast<std::size_t>(x) + 1);
            int want[3];
            // Sixteenths are rounded to whole steps only here. A stored 70 adds (70 + 8) / 16 = 4,
            // and the clamp keeps the sum a valid byte.
            for (int ch = 0; ch < 3; ++ch) want[ch] = clampByte(channel(src, ch) + divRound16(here[e + ch]));
            const Rgb target{static_cast<std::uint8_t>(want[0]), static_cast<std::uint8_t>(want[1]),
                             static_cast<std::uint8_t>(want[2])};
            const int chosen = nearest(palette, target);
            out[i] = static_cast<std::uint8_t>(chosen);
            for (int ch = 0; ch < 3; ++ch) {
                // Measured from the clamped value, so the part cut off by the clamp is not passed
                // on. An error of 10 spreads as 70, 30, 50 and 10 sixteenths, 160 in all, so
                // nothing is lost in the split.
                const int err = want[ch] - channel(palette[static_cast<std::size_t>(chosen)], ch);
                here[e + 3 + ch] += err * 7;
                below[e - 3 + ch] += err * 3;
                below[e + ch] += err * 5;
                below[e + 3 + ch] += err;
            }
        }
        // The next row's errors become the current ones, and the old buffer is cleared because its
        // entries are added to, not assigned.
        std::swap(here, below);
        std::fill(below.begin(), below.end(), 0);
    }
    return out;
}

std::optional<Palette> exactPalette(const std::vector<Rgb>& pixels) {
    Palette palette{};
    std::map<std::uint32_t, int> seen;
    for (const Rgb& c : pixels) {
        if (seen.count(key(c)) != 0) continue;
        // Reached only for a new colour, so exactly 16 colours pass and the 17th gives up at once.
        // Until then seen.size() is the next free palette index.
        if (seen.size() == static_cast<std::size_t>(paletteSize)) return std::nullopt;
        palette[seen.size()] = c;
        seen.emplace(key(c), static_cast<int>(seen.size()));
    }
    return palette;
}

Palette reducedPalette(const std::vector<Rgb>& pixels) {
    std::map<std::uint32_t, std::uint64_t> histogram;
    // The map is ordered by key, so the reducer gets the colours in an order that does not depend
    // on where they stand in the picture.
    for (const Rgb& c : pixels) ++histogram[key(c)];
    std::vector<sim::ColourCount> colours;
    for (const auto& [k, n] : histogram)
        colours.push_back(
            {Rgb{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)}, n});
    const sim::ColourReduction reduced = sim::reduceColours(colours, static_cast<std::size_t>(paletteSize));
    Palette palette{};
    // The copy has no bounds check: it relies on the reducer returning no more colours than it was
    // asked for. Entries beyond them stay black.
    std::copy(reduced.palette.begin(), reduced.palette.end(), palette.begin());
    return palette;
}

std::size_t countColours(const std::vector<Rgb>& pixels) {
    std::vector<std::uint32_t> keys(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) keys[i] = key(pixels[i]);
    // unique removes only adjacent duplicates, hence the sort; the distance to its result is the
    // number of distinct keys.
    std::sort(keys.begin(), keys.end());
    return static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

}  // namespace muximg
