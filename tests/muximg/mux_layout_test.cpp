// Building the image from two indexed pictures and reading them back.
#include <gtest/gtest.h>

#include "tools/muximg/mux_image.hpp"

namespace {

using muximg::IndexedPicture;
using muximg::Rgb;

// Two unrelated pictures with different palettes; picture A's pixel (0, 1)
// is 15 and picture B's is 1, so that pixel's byte is 0x1F.
IndexedPicture makePicture(unsigned seed, std::uint8_t base) {
    IndexedPicture p;
    // The channels sit 16 apart, so no two entries of a picture match. With bases 0 and 100 the
    // red ranges are 0 to 15 and 100 to 115, and a mix-up of A and B shows as a wrong colour.
    for (int i = 0; i < 16; ++i)
        p.palette[static_cast<std::size_t>(i)] =
            Rgb{static_cast<std::uint8_t>(base + i), static_cast<std::uint8_t>(base + 16 + i), static_cast<std::uint8_t>(base + 32 + i)};
    p.index.resize(muximg::pixelCount);
    std::uint32_t s = seed;
    for (auto& v : p.index) {
        s = s * 1664525u + 1013904223u;
        // The top four bits give an index from 0 to 15; the low bits of such a generator repeat
        // after a short cycle.
        v = static_cast<std::uint8_t>(s >> 28);
    }
    return p;
}

struct Pair {
    IndexedPicture a = makePicture(1, 0);
    IndexedPicture b = makePicture(2, 100);
    Pair() {
        // Entry 256 is x 0, y 1, because a row holds 256 pixels. A takes the low four bits and B
        // the high four: 15 | 1 << 4 = 0x1F.
        a.index[256] = 15, b.index[256] = 1;
        a.index[0] = 0, b.index[0] = 0;
        a.index[muximg::pixelCount - 1] = 15, b.index[muximg::pixelCount - 1] = 15;
    }
};

TEST(MuxLayout, PalettesGridAndTrailerAtTheirOffsets) {
    const Pair p;
    const std::vector<std::uint8_t> image = muximg::muxImage(p.a, p.b);
    // 48 + 48 palette bytes, 65536 pixel bytes and 2 trailer bytes.
    ASSERT_EQ(image.size(), 65634u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(image[3 * i], p.a.palette[i].r);
        EXPECT_EQ(image[3 * i + 1], p.a.palette[i].g);
        EXPECT_EQ(image[3 * i + 2], p.a.palette[i].b);
        EXPECT_EQ(image[48 + 3 * i], p.b.palette[i].r);
        EXPECT_EQ(image[48 + 3 * i + 1], p.b.palette[i].g);
        EXPECT_EQ(image[48 + 3 * i + 2], p.b.palette[i].b);
    }
    EXPECT_EQ(muximg::pixelAt(0, 0), 96u);
    EXPECT_EQ(muximg::pixelAt(0, 1), 352u);
    EXPECT_EQ(muximg::pixelAt(255, 255), 96u + 65535u);
    EXPECT_EQ(image[96], 0x00);
    EXPECT_EQ(image[352], 0x1F);
    EXPECT_EQ(image[96 + 65535], 0xFF);
    // Steps that do not divide 256 sample 63 pixels at varied places, 7 rows of 9.
    for (int y = 0; y < 256; y += 37)
        for (int x = 0; x < 256; x += 29) {
            const std::size_t i = static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x);
            EXPECT_EQ(image[96 + 256 * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)],
                      p.a.index[i] | p.b.index[i] << 4)
                << "x " << x << " y " << y;
        }
    EXPECT_EQ(image[65632], 0xFF);
    EXPECT_EQ(image[65633], 0xFF);
}

TEST(MuxLayout, PicturesComeBackUnchanged) {
    const Pair p;
    const std::vector<std::uint8_t> image = muximg::muxImage(p.a, p.b);
    const IndexedPicture a = muximg::pictureA(image.data());
    const IndexedPicture b = muximg::pictureB(image.data());
    EXPECT_EQ(a.palette, p.a.palette);
    EXPECT_EQ(b.palette, p.b.palette);
    EXPECT_EQ(a.index, p.a.index);
    EXPECT_EQ(b.index, p.b.index);
    // Pixel 256 was set to index 15 in A and 1 in B, so the lookup must give those palette
    // entries.
    EXPECT_EQ(muximg::colours(a)[256], p.a.palette[15]);
    EXPECT_EQ(muximg::colours(b)[256], p.b.palette[1]);
}

TEST(MuxLayout, FlipRowsReversesRowsOnly) {
    std::vector<int> grid(6);
    for (int i = 0; i < 6; ++i) grid[static_cast<std::size_t>(i)] = i;  // 3 wide, 2 high
    // Turning the picture half round would give 5, 4, 3, 2, 1, 0 instead.
    EXPECT_EQ(muximg::flipRows(grid, 3, 2), (std::vector<int>{3, 4, 5, 0, 1, 2}));
}

}  // namespace
