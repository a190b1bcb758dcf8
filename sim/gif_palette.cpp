#include "gif_palette.hpp"

#include <algorithm>
#include <array>

namespace sim {
namespace {

constexpr std::size_t maxColours = 256;

struct Box {
    std::size_t begin, end;  // a range of the distinct-colour list
    std::uint64_t pixels;
    int channel = 0;         // its widest channel
    int range = 0;           // and that channel's range
};

// Channel c (0 red, 1 green, 2 blue) of a colour, widened to 8 bits.
int channel(std::uint16_t c, int which) {
    const Rgb w = widen(c);
    return which == 0 ? w.r : which == 1 ? w.g : w.b;
}

// Finds the box's widest channel and its range.
void measure(const std::vector<std::uint16_t>& colours, Box& box) {
    std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
    for (std::size_t i = box.begin; i < box.end; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int v = channel(colours[i], c);
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
    }
    int best = 0;
    for (int c = 1; c < 3; ++c)
        if (hi[c] - lo[c] > hi[best] - lo[best]) best = c;
    box.channel = best;
    box.range = hi[best] - lo[best];
}

}  // namespace

FramePalette paletteFor(const std::uint16_t* pixels, std::size_t count) {
    std::vector<std::uint32_t> histogram(65536, 0);
    for (std::size_t i = 0; i < count; ++i) ++histogram[pixels[i]];
    std::vector<std::uint16_t> distinct;
    for (std::size_t c = 0; c < histogram.size(); ++c)
        if (histogram[c] != 0) distinct.push_back(static_cast<std::uint16_t>(c));

    FramePalette out;
    std::vector<std::uint8_t> indexOf(65536, 0);
    if (distinct.size() <= maxColours) {
        out.exact = true;
        for (std::size_t i = 0; i < distinct.size(); ++i) {
            out.colours.push_back(widen(distinct[i]));
            indexOf[distinct[i]] = static_cast<std::uint8_t>(i);
        }
        if (out.colours.empty()) out.colours.push_back(Rgb{0, 0, 0});
    } else {
        std::vector<Box> boxes{{0, distinct.size(), count}};
        measure(distinct, boxes[0]);
        while (boxes.size() < maxColours) {
            // The splittable box with the widest channel range.
            std::size_t pick = boxes.size();
            for (std::size_t b = 0; b < boxes.size(); ++b) {
                if (boxes[b].end - boxes[b].begin < 2) continue;
                if (pick == boxes.size() || boxes[b].range > boxes[pick].range) pick = b;
            }
            if (pick == boxes.size()) break;
            Box& box = boxes[pick];
            const int pickChannel = box.channel;
            const auto first = distinct.begin() + static_cast<std::ptrdiff_t>(box.begin);
            const auto last = distinct.begin() + static_cast<std::ptrdiff_t>(box.end);
            std::stable_sort(first, last, [&](std::uint16_t x, std::uint16_t y) {
                return channel(x, pickChannel) < channel(y, pickChannel);
            });
            // Split where half of the box's pixels lie on each side, keeping
            // at least one colour in each half.
            std::uint64_t seen = 0;
            std::size_t cut = box.begin + 1;
            for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
                seen += histogram[distinct[i]];
                cut = i + 1;
                if (2 * seen >= box.pixels) break;
            }
            Box upper{cut, box.end, box.pixels - seen};
            box.end = cut;
            box.pixels = seen;
            measure(distinct, box);
            measure(distinct, upper);
            boxes.push_back(upper);
        }
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            std::uint64_t sum[3] = {0, 0, 0}, weight = 0;
            for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
                const std::uint64_t n = histogram[distinct[i]];
                for (int c = 0; c < 3; ++c) sum[c] += n * static_cast<std::uint64_t>(channel(distinct[i], c));
                weight += n;
                indexOf[distinct[i]] = static_cast<std::uint8_t>(b);
            }
            auto mean = [&](int c) { return static_cast<std::uint8_t>((sum[c] + weight / 2) / weight); };
            out.colours.push_back(Rgb{mean(0), mean(1), mean(2)});
        }
    }
    out.indices.resize(count);
    for (std::size_t i = 0; i < count; ++i) out.indices[i] = indexOf[pixels[i]];
    return out;
}

}  // namespace sim
