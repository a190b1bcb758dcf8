#include "quantize.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

namespace muximg {

namespace {

std::uint32_t key(Rgb c) { return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b; }

int channel(Rgb c, int which) { return which == 0 ? c.r : which == 1 ? c.g : c.b; }

int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// v / 16 rounded to nearest, halves away from zero.
int divRound16(int v) { return v >= 0 ? (v + 8) / 16 : -((-v + 8) / 16); }

struct Entry {
    Rgb colour;
    std::uint64_t count;
};

struct Box {
    std::vector<Entry> entries;
    std::uint64_t pixels = 0;
    int widest = 0;  // channel with the widest range
    int range = 0;   // that range

    void measure() {
        pixels = 0;
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (const Entry& e : entries) {
            pixels += e.count;
            for (int ch = 0; ch < 3; ++ch) {
                lo[ch] = std::min(lo[ch], channel(e.colour, ch));
                hi[ch] = std::max(hi[ch], channel(e.colour, ch));
            }
        }
        widest = 0;
        range = -1;
        for (int ch = 0; ch < 3; ++ch)
            if (hi[ch] - lo[ch] > range) range = hi[ch] - lo[ch], widest = ch;
    }

    Rgb mean() const {
        std::uint64_t sum[3] = {0, 0, 0};
        for (const Entry& e : entries)
            for (int ch = 0; ch < 3; ++ch) sum[ch] += e.count * static_cast<std::uint64_t>(channel(e.colour, ch));
        auto avg = [&](int ch) { return static_cast<std::uint8_t>((sum[ch] + pixels / 2) / pixels); };
        return Rgb{avg(0), avg(1), avg(2)};
    }
};

}  // namespace

int nearest(const Palette& palette, Rgb c) {
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < paletteSize; ++i) {
        const Rgb& p = palette[static_cast<std::size_t>(i)];
        const int dr = c.r - p.r, dg = c.g - p.g, db = c.b - p.b;
        const int d = dr * dr + dg * dg + db * db;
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
            for (int ch = 0; ch < 3; ++ch) want[ch] = clampByte(channel(src, ch) + divRound16(here[e + ch]));
            const Rgb target{static_cast<std::uint8_t>(want[0]), static_cast<std::uint8_t>(want[1]),
                             static_cast<std::uint8_t>(want[2])};
            const int chosen = nearest(palette, target);
            out[i] = static_cast<std::uint8_t>(chosen);
            for (int ch = 0; ch < 3; ++ch) {
                const int err = want[ch] - channel(palette[static_cast<std::size_t>(chosen)], ch);
                here[e + 3 + ch] += err * 7;
                below[e - 3 + ch] += err * 3;
                below[e + ch] += err * 5;
                below[e + 3 + ch] += err;
            }
        }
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
        if (seen.size() == static_cast<std::size_t>(paletteSize)) return std::nullopt;
        palette[seen.size()] = c;
        seen.emplace(key(c), static_cast<int>(seen.size()));
    }
    return palette;
}

Palette medianCut(const std::vector<Rgb>& pixels) {
    std::map<std::uint32_t, std::uint64_t> histogram;
    for (const Rgb& c : pixels) ++histogram[key(c)];
    std::vector<Box> boxes(1);
    for (const auto& [k, n] : histogram)
        boxes[0].entries.push_back(
            Entry{Rgb{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)},
                  n});
    boxes[0].measure();
    while (boxes.size() < static_cast<std::size_t>(paletteSize)) {
        // The box to split: widest range, then most pixels, then first.
        std::size_t pick = boxes.size();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].entries.size() < 2) continue;
            if (pick == boxes.size() || boxes[i].range > boxes[pick].range ||
                (boxes[i].range == boxes[pick].range && boxes[i].pixels > boxes[pick].pixels))
                pick = i;
        }
        if (pick == boxes.size()) break;  // every box is a single colour
        Box& box = boxes[pick];
        const int ch = box.widest;
        std::sort(box.entries.begin(), box.entries.end(), [ch](const Entry& l, const Entry& r) {
            const int a = channel(l.colour, ch), b = channel(r.colour, ch);
            return a != b ? a < b : key(l.colour) < key(r.colour);
        });
        // Split where the running pixel count first reaches half, keeping
        // at least one colour on each side.
        std::uint64_t run = 0;
        std::size_t cut = 1;
        for (std::size_t i = 0; i + 1 < box.entries.size(); ++i) {
            run += box.entries[i].count;
            cut = i + 1;
            if (2 * run >= box.pixels) break;
        }
        Box upper;
        upper.entries.assign(box.entries.begin() + static_cast<std::ptrdiff_t>(cut), box.entries.end());
        box.entries.resize(cut);
        box.measure();
        upper.measure();
        boxes.push_back(std::move(upper));
    }
    Palette palette{};
    for (std::size_t i = 0; i < boxes.size(); ++i) palette[i] = boxes[i].mean();
    return palette;
}

std::size_t countColours(const std::vector<Rgb>& pixels) {
    std::vector<std::uint32_t> keys(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) keys[i] = key(pixels[i]);
    std::sort(keys.begin(), keys.end());
    return static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

}  // namespace muximg
