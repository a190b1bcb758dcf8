// The fade palette: entry 16 * k + j blends palette A's colour j with palette
// B's colour k.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "demo/fade_palette.hpp"
#include "data/imgmux.hpp"
#include "runtime/heap.hpp"

namespace {

class FadePaletteTest : public testing::Test {
protected:
    void SetUp() override {
        // The collector needs its memory before make can allocate the palette from it. heap_ is
        // declared ahead of palette_, so it is also destroyed after it.
        gc::init(heap_.data(), heap_.size());
        palette_ = IntArray::make(256);
    }
    std::vector<std::uint8_t> heap_ = std::vector<std::uint8_t>(4096);
    IntArray palette_;
};

// For weights 0..256 every channel is a true blend, so the usual RGB565
// arithmetic applies.
std::int32_t expectedEntry(const std::uint8_t* image, int j, int k, int fade) {
    const std::uint8_t* a = image + imgmux::paletteAOffset + 3 * j;
    const std::uint8_t* b = image + imgmux::paletteBOffset + 3 * k;
    std::array<int, 3> c{};
    // fade is A's share out of 256: 256 gives A alone, 0 gives B alone, and 200 with 100 at fade
    // 128 gives 150.
    for (int i = 0; i < 3; ++i) c[i] = (a[i] * fade + b[i] * (256 - fade)) / 256;
    // Dividing matches shifting only because no channel is negative here; 150 becomes 18 in red or
    // blue and 37 in green.
    return (c[0] / 8) * 2048 + (c[1] / 4) * 32 + c[2] / 8;
}

TEST_F(FadePaletteTest, EveryEntryIsTheBlendOfItsTwoColours) {
    const std::uint8_t* image = imgmux::bin();
    for (int fade : {0, 2, 4, 100, 128, 200, 252, 254, 256}) {
        // The same array is refilled for each fade, so an entry left unwritten would still hold
        // the previous fade's colour.
        crossfade::buildPalette(palette_, fade, image);
        for (int k = 0; k < 16; ++k) {
            for (int j = 0; j < 16; ++j) {
                ASSERT_EQ(palette_[16 * k + j], expectedEntry(image, j, k, fade))
                    << "fade " << fade << " j " << j << " k " << k;
            }
        }
    }
}

TEST_F(FadePaletteTest, WeightZeroShowsPictureBInItsOwnColours) {
    const std::uint8_t* image = imgmux::bin();
    crossfade::buildPalette(palette_, 0, image);
    for (int k = 0; k < 16; ++k) {
        const std::uint8_t* b = image + imgmux::paletteBOffset + 3 * k;
        const std::int32_t own = (b[0] >> 3) << 11 | (b[1] >> 2) << 5 | (b[2] >> 3);
        // A has no share at weight 0, so all 16 entries of a row must be equal, whatever j is.
        for (int j = 0; j < 16; ++j) EXPECT_EQ(palette_[16 * k + j], own) << "k " << k << " j " << j;
    }
}

TEST_F(FadePaletteTest, NegativeWeightKeepsEachChannelInItsField) {
    // fade -128 (frame 2^29) and -509: channels leave 0..255, and the packing
    // keeps bits 3-7 (2-7 for green) of each, so entries stay 16-bit.
    for (int fade : {-128, -509}) {
        // At -128 B weighs 384, so 0 in A and 255 in B blend to 382. Unmasked, that red would pack
        // as 47 << 11, which is past 0xFFFF.
        crossfade::buildPalette(palette_, fade, imgmux::bin());
        for (int i = 0; i < 256; ++i) {
            EXPECT_GE(palette_[i], 0) << "fade " << fade << " entry " << i;
            EXPECT_LE(palette_[i], 0xFFFF) << "fade " << fade << " entry " << i;
        }
    }
}

TEST(Pack565, MasksEachChannelToItsField) {
    EXPECT_EQ(crossfade::pack565(255, 255, 255), 0xFFFF);
    EXPECT_EQ(crossfade::pack565(0x5A, 0xF5, 0x39), 11 << 11 | 61 << 5 | 7);
    // 21 gives red 2, 256 has no bits inside green's field, and -25 ends in the byte 0xE7, which
    // gives blue 28.
    EXPECT_EQ(crossfade::pack565(21, 256, -25), 0x101C);
    EXPECT_EQ(crossfade::pack565(-1, -1, -1), 0xFFFF);
    // Values past 255 wrap instead of saturating, so 256 packs as 0, not as full red.
    EXPECT_EQ(crossfade::pack565(256, 0, 0), 0);
}

}  // namespace
