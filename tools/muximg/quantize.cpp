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

// Sum of count, of count * colour and of count * |colour|^2 over entries.
struct Sums {
    double n = 0, c[3] = {0, 0, 0}, squares = 0;

    void add(const Entry& e) {
        const double k = static_cast<double>(e.count);
        n += k;
        for (int ch = 0; ch < 3; ++ch) c[ch] += k * channel(e.colour, ch);
        const double r = e.colour.r, g = e.colour.g, b = e.colour.b;
        squares += k * (r * r + g * g + b * b);
    }
    // |sum|^2 / n: what the squared error falls short of `squares` by.
    double explained() const { return n > 0 ? (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / n : 0; }
    double error() const { return squares - explained(); }
};

struct Box {
    std::vector<Entry> entries;
    double error = 0;  // squared distance of its pixels to their mean

    void measure() {
        Sums s;
        for (const Entry& e : entries) s.add(e);
        error = s.error();
    }

    Rgb mean() const {
        std::uint64_t pixels = 0, sum[3] = {0, 0, 0};
        for (const Entry& e : entries) {
            pixels += e.count;
            for (int ch = 0; ch < 3; ++ch) sum[ch] += e.count * static_cast<std::uint64_t>(channel(e.colour, ch));
        }
        auto avg = [&](int ch) { return static_cast<std::uint8_t>((sum[ch] + pixels / 2) / pixels); };
        return Rgb{avg(0), avg(1), avg(2)};
    }
};

void sortOn(std::vector<Entry>& entries, int ch) {
    std::sort(entries.begin(), entries.end(), [ch](const Entry& l, const Entry& r) {
        const int a = channel(l.colour, ch), b = channel(r.colour, ch);
        return a != b ? a < b : key(l.colour) < key(r.colour);
    });
}

// The cut of the box along one channel that leaves the least squared error
// in its two halves: returns the number of entries (sorted on ch) below
// the cut and the error removed.
std::pair<std::size_t, double> bestCut(std::vector<Entry>& entries, int ch) {
    sortOn(entries, ch);
    Sums all;
    for (const Entry& e : entries) all.add(e);
    Sums below;
    std::size_t cut = 0;
    double best = -1;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        below.add(entries[i]);
        // Cut only between different values of the channel.
        if (channel(entries[i].colour, ch) == channel(entries[i + 1].colour, ch)) continue;
        Sums above;
        above.n = all.n - below.n;
        for (int k = 0; k < 3; ++k) above.c[k] = all.c[k] - below.c[k];
        const double gain = below.explained() + above.explained() - all.explained();
        if (gain > best) best = gain, cut = i + 1;
    }
    return {cut, best};
}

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

Palette reducedPalette(const std::vector<Rgb>& pixels) {
    std::map<std::uint32_t, std::uint64_t> histogram;
    for (const Rgb& c : pixels) ++histogram[key(c)];
    std::vector<Box> boxes(1);
    for (const auto& [k, n] : histogram)
        boxes[0].entries.push_back(
            Entry{Rgb{static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)},
                  n});
    boxes[0].measure();
    while (boxes.size() < static_cast<std::size_t>(paletteSize)) {
        // The box to split: the largest error (the first on a tie) among
        // those of more than one colour.
        std::size_t pick = boxes.size();
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].entries.size() > 1 && (pick == boxes.size() || boxes[i].error > boxes[pick].error)) pick = i;
        if (pick == boxes.size()) break;  // every box is a single colour
        Box& box = boxes[pick];
        int bestChannel = 0;
        double bestGain = -1;
        for (int ch = 0; ch < 3; ++ch) {
            const double gain = bestCut(box.entries, ch).second;
            if (gain > bestGain) bestGain = gain, bestChannel = ch;
        }
        const std::size_t cut = bestCut(box.entries, bestChannel).first;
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
