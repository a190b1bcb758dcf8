// The renderer's row kernel held against the plain, checked reference form,
// and both against the texel rule written out with multiplications.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fade_palette.hpp"
#include "model_board.hpp"
#include "imgmux.hpp"
#include "row_kernel.hpp"
#include "runtime/heap.hpp"

namespace {

using crossfade::RowWalk;
using crossfade::rowPixels;

// Both forms get the same palette, grid and walk but write to separate rows, so the results can be
// compared pixel by pixel. The heap must be set up before the three arrays are made.
class RowKernelTest : public testing::Test {
protected:
    void SetUp() override {
        gc::init(heap_.data(), heap_.size());
        model::thisBoard().clearSerial();
        palette_ = IntArray::make(256);
        // A palette whose every entry differs, so a wrong texel shows.
        for (std::int32_t i = 0; i < 256; ++i) palette_[i] = 0x1000 + 37 * i;
        fast_ = IntArray::make(rowPixels);
        plain_ = IntArray::make(rowPixels);
    }
    std::vector<std::uint8_t> heap_ = std::vector<std::uint8_t>(8192);
    const std::uint8_t* grid_ = imgmux::bin() + imgmux::gridOffset;
    IntArray palette_, fast_, plain_;
};

// Computes pixel x directly instead of stepping to it, as a check independent of both forms. For
// the walk {0, 0, 256, 0}, x = 5 gives u = 1280 and so grid column 5. The unsigned products wrap
// like 32-bit stepping.
std::int32_t texelAt(const std::uint8_t* grid, RowWalk w, std::uint32_t x) {
    const std::uint32_t u = static_cast<std::uint32_t>(w.u) + x * static_cast<std::uint32_t>(w.du);
    const std::uint32_t v = static_cast<std::uint32_t>(w.v) + x * static_cast<std::uint32_t>(w.dv);
    return grid[256 * ((v >> 8) % 256) + (u >> 8) % 256];
}

TEST_F(RowKernelTest, FastAndPlainAgreeOnEveryWalk) {
    // In the fourth walk u starts 300 below the maximum and gains 53 a pixel, so it wraps at x =
    // 6, while v wraps at x = 1.
    std::vector<RowWalk> walks = {
        {0, 0, 256, 0},                      // one texel per pixel along grid row 0
        {0x8080 - 110 * 966, 0xA080 - 88 * 966, 966, 0},
        {-73364, -43920, -967, 41},
        {INT32_MAX - 300, INT32_MIN + 10, 53, -53},  // wraps within the row
        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN},
        {12345, -678, 0, 0},                 // one texel for the whole row
    };
    // The fixed seed gives the same walks on every run, so a failure can be repeated. Start points
    // span the full 32-bit range, and steps lie in -1000..999.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 200; ++i) {
        walks.push_back({static_cast<std::int32_t>(rng()), static_cast<std::int32_t>(rng()),
                         static_cast<std::int32_t>(rng() % 2000) - 1000, static_cast<std::int32_t>(rng() % 2000) - 1000});
    }
    for (const RowWalk& w : walks) {
        // The fast form takes bare pointers and no lengths, so the row must hold rowPixels entries
        // and the palette 256. The reference form takes the arrays themselves.
        crossfade::fillRow(fast_.object()->data(), palette_.object()->data(), grid_, w);
        crossfade::referenceRow(plain_, palette_, grid_, w);
        for (std::int32_t x = 0; x < rowPixels; ++x) {
            ASSERT_EQ(fast_[x], plain_[x]) << "x " << x << " walk " << w.u << "," << w.v << "," << w.du << "," << w.dv;
            ASSERT_EQ(plain_[x], palette_[texelAt(grid_, w, static_cast<std::uint32_t>(x))]) << "x " << x;
        }
    }
    // Silence shows that no checked access in the reference form or in the comparisons left its
    // array.
    EXPECT_EQ(model::thisBoard().serialOutput(), "");
}

// The row has room for four pixels, so indices 0 to 3 are stored, and each index from 4 to
// rowPixels - 1 gives one report while the guard array stays zero.
TEST_F(RowKernelTest, PlainFormReportsAShortRowAndWritesNoFurther) {
    IntArray shortRow = IntArray::make(4);
    IntArray guard = IntArray::make(4);  // the next block on the heap
    crossfade::referenceRow(shortRow, palette_, grid_, {0, 0, 256, 0});
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(guard[i], 0);
    std::string expected;
    for (int i = 4; i < rowPixels; ++i) expected += "Array access out of bounds\n";
    EXPECT_EQ(model::thisBoard().serialOutput(), expected);
}

}  // namespace
