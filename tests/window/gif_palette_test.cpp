// Per-frame GIF palettes: exact up to 256 colours, reduced by splitting boxes beyond.
#include <gtest/gtest.h>

#include <set>

#include "sim/gif_palette.hpp"

namespace {

// count pixels cycling through the given number of colours, spread over the
// whole RGB565 range.
std::vector<std::uint16_t> frameOf(std::size_t colours, std::size_t count) {
    std::vector<std::uint16_t> f(count);
    for (std::size_t i = 0; i < count; ++i) f[i] = static_cast<std::uint16_t>((i % colours) * 65535 / std::max<std::size_t>(colours - 1, 1));
    return f;
}

sim::Rgb shown(const sim::FramePalette& p, std::size_t i) { return p.colours.at(p.indices.at(i)); }

TEST(GifPalette, FramesOf256ColoursOrFewerKeepEveryColour) {
    for (std::size_t colours : {1u, 2u, 17u, 256u}) {
        SCOPED_TRACE(colours);
        const auto frame = frameOf(colours, 38720);
        const sim::FramePalette p = sim::paletteFor(frame.data(), frame.size());
        EXPECT_TRUE(p.exact);
        EXPECT_EQ(p.colours.size(), colours);
        ASSERT_EQ(p.indices.size(), frame.size());
        for (std::size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(shown(p, i), sim::widen(frame[i])) << "pixel " << i;
    }
}

TEST(GifPalette, OneColourTooManyMergesOnlyTwoColours) {
    const auto frame = frameOf(257, 257 * 4);
    const sim::FramePalette p = sim::paletteFor(frame.data(), frame.size());
    EXPECT_FALSE(p.exact);
    EXPECT_EQ(p.colours.size(), 256u);
    std::set<std::uint16_t> wrong;
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (!(shown(p, i) == sim::widen(frame[i]))) wrong.insert(frame[i]);
    EXPECT_LE(wrong.size(), 2u);
}

TEST(GifPalette, EveryRgb565ColourIsReducedToCloseColours) {
    std::vector<std::uint16_t> frame(65536);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(i);
    const sim::FramePalette p = sim::paletteFor(frame.data(), frame.size());
    EXPECT_EQ(p.colours.size(), 256u);
    // 256 boxes over the whole cube: each about 40 x 40 x 40 in 8-bit terms.
    double total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const sim::Rgb a = shown(p, i), b = sim::widen(frame[i]);
        for (int d : {a.r - b.r, a.g - b.g, a.b - b.b}) {
            total += std::abs(d);
            worst = std::max(worst, std::abs(d));
        }
    }
    EXPECT_LT(total / (3.0 * frame.size()), 12.0);
    EXPECT_LE(worst, 40);
}

TEST(GifPalette, TheCommonColoursOfAPictureStayExact) {
    // 300 colours: half the picture is one colour, which must keep its own
    // box, and so must a second large area.
    std::vector<std::uint16_t> frame(38720, 0x1234);
    for (std::size_t i = 0; i < 10000; ++i) frame[i] = 0xF800;
    for (std::size_t i = 0; i < 300; ++i) frame[20000 + i] = static_cast<std::uint16_t>(i * 200);
    const sim::FramePalette p = sim::paletteFor(frame.data(), frame.size());
    EXPECT_EQ(shown(p, 30000), sim::widen(0x1234));
    EXPECT_EQ(shown(p, 0), sim::widen(0xF800));
}

}  // namespace
