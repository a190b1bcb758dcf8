// The per-frame parameters of the cross-fade: fade, angle, zoom, texture
// steps and start point, and the first colours of the fade palette.
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/fade_palette.hpp"
#include "demo/frame_params.hpp"
#include "data/imgmux.hpp"
#include "runtime/heap.hpp"

namespace {

using crossfade::FrameParams;
using crossfade::frameParams;

constexpr std::int32_t halfWidth = 110, halfHeight = 88;

constexpr std::int32_t fields(std::int32_t r5, std::int32_t g6, std::int32_t b5) { return r5 << 11 | g6 << 5 | b5; }

// A value of the table that is not stated for that frame is left out.
struct FrameCase {
    std::int32_t frame;
    std::int32_t fade;
    std::optional<std::int32_t> angle, zoom, zoomCos, zoomSin, rowU, rowV;
    std::optional<std::int32_t> texelColumn, texelRow;  // of screen pixel (0, 0)
    std::optional<std::int32_t> entry00, entry10;       // palette entries 0x00 and 0x10
};

const FrameCase frameCases[] = {
    {0, 0, 0, 970, 966, 0, 0x8080 - 110 * 966, 0xA080 - 88 * 966, 225, 84, fields(11, 61, 7), 0xFFFF},
    {1, 4, 12, 970, 966, 41, 0x8080 - 110 * 966 + 88 * 41, 0xA080 - 110 * 41 - 88 * 966, 239, 66, {}, {}},
    // cos(38 - 402) is 36 only through the extra step for negative angles.
    {3, 12, 38, 968, 952, 136, {}, {}, {}, {}, {}, {}},
    {32, 128, {}, {}, {}, {}, {}, {}, {}, {}, fields(19, 58, 17), fields(30, 59, 29)},
    {64, 254, {}, {}, {}, {}, {}, {}, {}, {}, fields(28, 55, 27), fields(28, 55, 27)},
    {127, 2, 1625, 53, {}, {}, {}, {}, {}, {}, {}, {}},
    {128, 2, 1638, 53, {}, {}, {}, {}, {}, {}, {}, {}},
    {191, 254, {}, {}, {}, {}, {}, {}, {}, {}, fields(28, 55, 27), fields(28, 55, 27)},
    {255, 0, 3264, {}, {}, {}, {}, {}, {}, {}, fields(11, 61, 7), 0xFFFF},
    // Around the wrap of frame * 256: the angle jumps, the fade does not.
    {(1 << 23) - 1, 2, 107374169, {}, {}, {}, {}, {}, {}, {}, {}, {}},
    {1 << 23, 2, -107374182, {}, {}, {}, {}, {}, {}, {}, {}, {}},
    // 4 * frame wraps negative: a negative fade, channels out of 0..255
    // (green 256, blue -25) that the packing masks to their fields.
    {1 << 29, -128, {}, {}, {}, {}, {}, {}, {}, {}, 0x101C, {}},
    {-1, -4, -12, {}, {}, {}, {}, {}, {}, {}, {}, {}},
    {-(1 << 23), -2, -107374182, {}, {}, {}, {}, {}, {}, {}, {}, {}},
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << "frame " << c.frame; }

// Checks a value that the table states for this frame.
void expectStated(const std::optional<std::int32_t>& stated, std::int32_t actual, const char* what) {
    if (stated.has_value()) {
        EXPECT_EQ(actual, *stated) << what;
    }
}

std::string frameName(const testing::TestParamInfo<FrameCase>& param) {
    const std::int64_t f = param.param.frame;
    return f < 0 ? "minus" + std::to_string(-f) : std::to_string(f);
}

class FrameParamsTest : public testing::TestWithParam<FrameCase> {
protected:
    void SetUp() override { gc::init(heap_.data(), heap_.size()); }
    std::vector<std::uint8_t> heap_ = std::vector<std::uint8_t>(4096);
};

TEST_P(FrameParamsTest, MatchesTheFrame) {
    const FrameCase& c = GetParam();
    const FrameParams p = frameParams(c.frame, halfWidth, halfHeight);
    EXPECT_EQ(p.fade, c.fade);
    expectStated(c.angle, p.angle.raw(), "angle");
    expectStated(c.zoom, p.zoom.raw(), "zoom");
    expectStated(c.zoomCos, p.zoomCos.raw(), "zoomCos");
    expectStated(c.zoomSin, p.zoomSin.raw(), "zoomSin");
    expectStated(c.rowU, p.rowU, "rowU");
    expectStated(c.rowV, p.rowV, "rowV");
    expectStated(c.texelColumn, (p.rowU >> 8) & 255, "texelColumn");
    expectStated(c.texelRow, (p.rowV >> 8) & 255, "texelRow");

    IntArray palette = IntArray::make(256);
    crossfade::buildPalette(palette, p.fade, imgmux::bin());
    expectStated(c.entry00, palette[0x00], "entry00");
    expectStated(c.entry10, palette[0x10], "entry10");
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameParamsTest, testing::ValuesIn(frameCases), frameName);

TEST(FadeWeight, RunsEvenWeightsWithPeriod255) {
    for (std::int32_t f = 0; f < 2000; ++f) {
        const std::int32_t fade = crossfade::fadeWeight(f);
        ASSERT_GE(fade, 0) << "frame " << f;
        ASSERT_LE(fade, 254) << "frame " << f;
        ASSERT_EQ(fade % 2, 0) << "frame " << f;
        ASSERT_EQ(crossfade::fadeWeight(f + 255), fade) << "frame " << f;
    }
    // Rises by 4 from picture B, turns at 64 and 127/128.
    for (std::int32_t f = 0; f <= 63; ++f) EXPECT_EQ(crossfade::fadeWeight(f), 4 * f);
    for (std::int32_t f = 65; f <= 127; ++f) EXPECT_EQ(crossfade::fadeWeight(f), crossfade::fadeWeight(f - 1) - 4);
    for (std::int32_t f = 129; f <= 190; ++f) EXPECT_EQ(crossfade::fadeWeight(f), crossfade::fadeWeight(f - 1) + 4);
}

TEST(FadeWeight, NegativeOrZeroWhileFourTimesFrameIsNegative) {
    // 4 * frame, in 32 bits, is negative for frames 2^29 .. 2^30 - 1 (and for
    // negative frames down to -2^29).
    for (std::int64_t f = std::int64_t{1} << 29; f < (std::int64_t{1} << 30); f += 1234567) {
        const std::int32_t fade = crossfade::fadeWeight(static_cast<std::int32_t>(f));
        EXPECT_LE(fade, 0) << "frame " << f;
        EXPECT_GE(fade, -509) << "frame " << f;
    }
    EXPECT_EQ(crossfade::fadeWeight((1 << 30) - 1), -4);
    EXPECT_EQ(crossfade::fadeWeight(1 << 30), 0);
}

TEST(FrameParams, MostNegativeFrameIsFrameZero) {
    // 4 * frame and 256 * frame both wrap to 0.
    const FrameParams a = frameParams(std::numeric_limits<std::int32_t>::min(), halfWidth, halfHeight);
    const FrameParams b = frameParams(0, halfWidth, halfHeight);
    EXPECT_EQ(a.fade, b.fade);
    EXPECT_EQ(a.angle, b.angle);
    EXPECT_EQ(a.zoom, b.zoom);
    EXPECT_EQ(a.zoomCos, b.zoomCos);
    EXPECT_EQ(a.zoomSin, b.zoomSin);
    EXPECT_EQ(a.rowU, b.rowU);
    EXPECT_EQ(a.rowV, b.rowV);
}

TEST(FrameParams, StartPutsTheCentreTexelAtTheTurningPoint) {
    // Walking from the start point to pixel (halfWidth, halfHeight) always
    // lands on texel position (0x8080, 0xA080), whatever the frame and point.
    for (std::int32_t frame : {0, 1, 77, 500, 123456, -9999, 1 << 29}) {
        for (auto [hw, hh] : {std::pair{110, 88}, std::pair{0, 0}, std::pair{-5, 300}}) {
            const FrameParams p = frameParams(frame, hw, hh);
            const auto u = static_cast<std::uint32_t>(p.rowU) + static_cast<std::uint32_t>(hw) * p.zoomCos.raw() -
                           static_cast<std::uint32_t>(hh) * p.zoomSin.raw();
            const auto v = static_cast<std::uint32_t>(p.rowV) + static_cast<std::uint32_t>(hw) * p.zoomSin.raw() +
                           static_cast<std::uint32_t>(hh) * p.zoomCos.raw();
            EXPECT_EQ(u, 0x8080u) << "frame " << frame << " point " << hw << "," << hh;
            EXPECT_EQ(v, 0xA080u) << "frame " << frame << " point " << hw << "," << hh;
        }
    }
}

TEST(FrameParams, ZoomStaysInItsRange) {
    for (std::int32_t f = 0; f < 3000; ++f) {
        const FrameParams p = frameParams(f, halfWidth, halfHeight);
        ASSERT_GE(p.zoom.raw(), 53) << "frame " << f;
        ASSERT_LE(p.zoom.raw(), 970) << "frame " << f;
    }
}

}  // namespace
