// Reducing pictures to 16 colours: nearest colour, error diffusion, a
// picture's own colours and reduction to 16.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "tools/muximg/quantize.hpp"

namespace {

using muximg::Palette;
using muximg::Rgb;

Palette greys() {
    Palette p{};
    for (int i = 0; i < 16; ++i) p[static_cast<std::size_t>(i)] = Rgb{static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(i * 17)};
    return p;
}

std::vector<Rgb> flat(Rgb c, std::size_t n) { return std::vector<Rgb>(n, c); }

TEST(Quantize, NearestColourAndLowestIndexOnATie) {
    const Palette p = greys();
    EXPECT_EQ(muximg::nearest(p, Rgb{0, 0, 0}), 0);
    EXPECT_EQ(muximg::nearest(p, Rgb{255, 255, 255}), 15);
    EXPECT_EQ(muximg::nearest(p, Rgb{40, 30, 35}), 2);  // 34 is closest
    Palette twins = p;
    twins[9] = twins[4];
    EXPECT_EQ(muximg::nearest(twins, twins[4]), 4);
    // Halfway between 17 and 34 on each channel: equal distance, lower index.
    Palette two{};
    two.fill(Rgb{200, 0, 0});
    two[3] = Rgb{10, 10, 10};
    two[5] = Rgb{20, 20, 20};
    EXPECT_EQ(muximg::nearest(two, Rgb{15, 15, 15}), 3);
}

TEST(Quantize, PaletteColoursMapExactlyWithOrWithoutDither) {
    const Palette p = greys();
    std::vector<Rgb> pixels(64 * 64);
    std::vector<std::uint8_t> expected(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        expected[i] = static_cast<std::uint8_t>((i * 7 + i / 64) % 16);
        pixels[i] = p[expected[i]];
    }
    EXPECT_EQ(muximg::mapToPalette(pixels, 64, 64, p, false), expected);
    EXPECT_EQ(muximg::mapToPalette(pixels, 64, 64, p, true), expected);
}

TEST(Quantize, DitherSpreadsTheErrorSoTheAverageSurvives) {
    Palette p{};
    p.fill(Rgb{0, 0, 0});
    p[1] = Rgb{255, 255, 255};
    const int w = 64, h = 64;
    const std::vector<Rgb> grey = flat(Rgb{64, 64, 64}, w * h);  // a quarter of the way to white
    const auto plain = muximg::mapToPalette(grey, w, h, p, false);
    const auto dithered = muximg::mapToPalette(grey, w, h, p, true);
    std::size_t whitePlain = 0, whiteDithered = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) whitePlain += plain[i] == 1, whiteDithered += dithered[i] == 1;
    EXPECT_EQ(whitePlain, 0u);
    // About a quarter white, and spread out: so in every 8 x 8 block.
    EXPECT_NEAR(static_cast<double>(whiteDithered) / (w * h), 64.0 / 255.0, 0.01);
    for (int by = 0; by < h; by += 8)
        for (int bx = 0; bx < w; bx += 8) {
            int inBlock = 0;
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x) inBlock += dithered[static_cast<std::size_t>(y * w + x)] == 1;
            EXPECT_GE(inBlock, 12) << "block at " << bx << "," << by;
            EXPECT_LE(inBlock, 20) << "block at " << bx << "," << by;
        }
}

TEST(Quantize, DitherPushesErrorRightAndDown) {
    // Dark pixels that all round to black on their own. The top left one
    // leaves an error of 24, of which its right neighbour gets 7/16 and the
    // one below 5/16 (less 3/16 of the right neighbour's own error): enough
    // to tip both to the grey 51.
    Palette p{};
    p.fill(Rgb{255, 255, 255});
    p[0] = Rgb{0, 0, 0};
    p[1] = Rgb{51, 51, 51};
    std::vector<Rgb> pixels = flat(Rgb{0, 0, 0}, 4 * 4);
    pixels[0] = Rgb{24, 24, 24};  // black, error 24
    pixels[1] = Rgb{20, 20, 20};  // 20 + 11 = 31: grey, error -20
    pixels[4] = Rgb{24, 24, 24};  // 24 + (120 - 60) / 16 = 28: grey
    const auto plain = muximg::mapToPalette(pixels, 4, 4, p, false);
    const auto dithered = muximg::mapToPalette(pixels, 4, 4, p, true);
    EXPECT_EQ(plain[0], 0);
    EXPECT_EQ(plain[1], 0);
    EXPECT_EQ(plain[4], 0);
    EXPECT_EQ(dithered[0], 0);
    EXPECT_EQ(dithered[1], 1);
    EXPECT_EQ(dithered[4], 1);
}

TEST(Quantize, OwnColoursInOrderOfFirstAppearance) {
    const std::vector<Rgb> pixels = {Rgb{9, 9, 9}, Rgb{1, 2, 3}, Rgb{9, 9, 9}, Rgb{200, 0, 7}, Rgb{1, 2, 3}, Rgb{9, 9, 9}};
    auto palette = muximg::exactPalette(pixels);
    ASSERT_TRUE(palette.has_value());
    EXPECT_EQ((*palette)[0], (Rgb{9, 9, 9}));
    EXPECT_EQ((*palette)[1], (Rgb{1, 2, 3}));
    EXPECT_EQ((*palette)[2], (Rgb{200, 0, 7}));
    EXPECT_EQ((*palette)[3], (Rgb{0, 0, 0}));

    std::vector<Rgb> sixteen, seventeen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(Rgb{static_cast<std::uint8_t>(i), 0, 0});
    seventeen = sixteen;
    seventeen.push_back(Rgb{0, 1, 0});
    EXPECT_TRUE(muximg::exactPalette(sixteen).has_value());
    EXPECT_FALSE(muximg::exactPalette(seventeen).has_value());
    EXPECT_EQ(muximg::countColours(seventeen), 17u);
    EXPECT_EQ(muximg::countColours(pixels), 3u);
}

TEST(Quantize, ReductionFindsSixteenClusters) {
    // 16 well separated clusters of 4 near colours each (64 colours in all),
    // with uneven pixel counts: every cluster must get its own palette
    // colour, close to the cluster's centre.
    std::vector<Rgb> pixels;
    std::vector<Rgb> centres;
    for (int k = 0; k < 16; ++k) {
        const Rgb c{static_cast<std::uint8_t>(20 + 70 * (k % 4)), static_cast<std::uint8_t>(20 + 70 * (k / 4)),
                    static_cast<std::uint8_t>(k % 2 ? 200 : 40)};
        centres.push_back(c);
        for (int d = 0; d < 4; ++d)
            pixels.insert(pixels.end(), static_cast<std::size_t>(1 + k * 3 + d),
                          Rgb{static_cast<std::uint8_t>(c.r + d % 2 * 2), static_cast<std::uint8_t>(c.g + d / 2 * 2), c.b});
    }
    const Palette palette = muximg::reducedPalette(pixels);
    for (const Rgb& c : centres) {
        const Rgb& got = palette[static_cast<std::size_t>(muximg::nearest(palette, c))];
        EXPECT_LE(std::abs(got.r - c.r) + std::abs(got.g - c.g) + std::abs(got.b - c.b), 4)
            << "cluster at " << int{c.r} << "," << int{c.g} << "," << int{c.b};
    }
    std::set<int> used;
    for (const Rgb& c : centres) used.insert(muximg::nearest(palette, c));
    EXPECT_EQ(used.size(), 16u);
}

TEST(Quantize, ReductionOfFewColoursKeepsThem) {
    const std::vector<Rgb> pixels = {Rgb{1, 2, 3}, Rgb{250, 0, 0}, Rgb{1, 2, 3}, Rgb{0, 128, 255}};
    const Palette palette = muximg::reducedPalette(pixels);
    for (const Rgb& c : pixels) EXPECT_EQ(palette[static_cast<std::size_t>(muximg::nearest(palette, c))], c);
}

}  // namespace
