#include "colour_reducer.hpp"

#include <algorithm>
#include <utility>

namespace sim {
namespace {

std::uint32_t key(Rgb c) { return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b; }

int channel(Rgb c, int which) { return which == 0 ? c.r : which == 1 ? c.g : c.b; }

struct Entry {
    Rgb colour;
    std::uint64_t count;
    std::size_t input;  // its place in the input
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

ColourReduction reduceColours(const std::vector<ColourCount>& colours, std::size_t maxColours) {
    ColourReduction out;
    out.boxOf.assign(colours.size(), 0);
    if (colours.empty() || maxColours == 0) return out;
    std::vector<Box> boxes(1);
    for (std::size_t i = 0; i < colours.size(); ++i) boxes[0].entries.push_back({colours[i].colour, colours[i].pixels, i});
    boxes[0].measure();
    while (boxes.size() < maxColours) {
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
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        out.palette.push_back(boxes[b].mean());
        for (const Entry& e : boxes[b].entries) out.boxOf[e.input] = b;
    }
    return out;
}

}  // namespace sim
