// The demo class's colour and span helpers: abs, mod, mid, hsl and dorun.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_board.hpp"
#include "main.hpp"
#include "runtime/heap.hpp"

namespace {

// The argument is the stored integer in 256ths, so raw(256) is 1.0 and raw(-360) is -1.40625. The
// tables use it where a case turns on a single 1/256 step.
constexpr Fixed raw(std::int32_t r) { return Fixed::fromRaw(r); }
// A fixed-point value given in 256ths, written as a decimal for the tables.
constexpr Fixed fx(double v) { return Fixed::fromRaw(static_cast<std::int32_t>(v * 256.0)); }

// gtest builds a new fixture for each test, and its members exist before SetUp runs, so demo_ is
// constructed before gc::init has been called. The arrays that the dorun test makes come later and
// use the heap set up here.
class HelpersTest : public testing::Test {
protected:
    void SetUp() override {
        gc::init(heap_.data(), heap_.size());
        // The board is reached through a global accessor, so text reported by an earlier test
        // could still be there. The dorun test compares the whole serial output and needs it empty
        // at the start.
        model::thisBoard().clearSerial();
    }
    // gc::init receives a pointer into this vector, so it must not be resized or replaced while a
    // test uses the heap.
    std::vector<std::uint8_t> heap_ = std::vector<std::uint8_t>(4096);
    Main demo_;
};

// --- abs ------------------------------------------------------------------

TEST_F(HelpersTest, Abs) {
    // Inputs and results are raw 256ths: -256 is -1.0, and -1 is the smallest negative step.
    const struct {
        std::int32_t in, out;
    } cases[] = {
        {0, 0}, {256, 256}, {-256, 256}, {-1, 1}, {1, 1}, {INT32_MAX, INT32_MAX}, {-INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN},  // has no positive counterpart
    };
    for (const auto& c : cases) EXPECT_EQ(demo_.abs(raw(c.in)).raw(), c.out) << "abs of raw " << c.in;
}

// --- mod ------------------------------------------------------------------

TEST_F(HelpersTest, Mod) {
    // The results follow a - b * floor(a / b), with the quotient first cut toward zero to 256ths.
    // For -400 and 360 the quotient is -284/256, its floor is -2, and -400 + 720 gives 320. For
    // 7.5 and -2 the floor of -3.75 is -4, so the result is 7.5 - 8 = -0.5. A zero divisor returns
    // the first operand unchanged.
    const struct {
        Fixed a, b, result;
    } cases[] = {
        {fx(370), fx(360), fx(10)},
        {fx(-400), fx(360), fx(320)},
        {fx(-1.5), fx(360), fx(358.5)},
        {fx(-1), fx(360), fx(-1)},                 // quotient -1/360 is cut to 0
        {raw(-360), fx(360), fx(358.59375)},      // quotient -1/256: one whole turn added
        {raw(-359), fx(360), raw(-359)},
        {fx(7.5), fx(2), fx(1.5)},
        {fx(-7.5), fx(2), fx(0.5)},
        {fx(7.5), fx(-2), fx(-0.5)},
        {fx(0.75), fx(0.5), fx(0.25)},
        {fx(5), fx(0), fx(5)},                     // no trap
        {raw(INT32_MIN), fx(0), raw(INT32_MIN)},
        {fx(720), fx(360), fx(0)},
    };
    for (const auto& c : cases) {
        // Comparing raw values makes a difference of a single 1/256 fail.
        EXPECT_EQ(demo_.mod(c.a, c.b).raw(), c.result.raw()) << "mod(raw " << c.a.raw() << ", raw " << c.b.raw() << ")";
    }
}

// --- mid ------------------------------------------------------------------

TEST_F(HelpersTest, MidOfBothKinds) {
    // The rows cover all six orders of 1, 2, 3, then ties and the extremes of the 32-bit range,
    // where a median found by adding or subtracting the values could overflow.
    const struct {
        std::int32_t a, b, c, median;
    } cases[] = {
        {5, 5, 1, 5},   {-2, 7, 7, 7},  {3, 1, 2, 2},  {1, 2, 3, 2},  {1, 3, 2, 2},
        {2, 1, 3, 2},   {2, 3, 1, 2},   {3, 2, 1, 2},  {4, 4, 4, 4},  {9, 1, 9, 9},
        {INT32_MIN, INT32_MAX, 0, 0},   {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN},
        {-5, -7, -6, -6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(demo_.mid(c.a, c.b, c.c), c.median) << "mid(" << c.a << ", " << c.b << ", " << c.c << ")";
        // The same integers serve as raw values here, so one table checks both the integer and the
        // fixed-point overload.
        EXPECT_EQ(demo_.mid(raw(c.a), raw(c.b), raw(c.c)).raw(), c.median)
            << "fixed mid(" << c.a << ", " << c.b << ", " << c.c << ")";
    }
}

// Sorting each of the 125 triples from -2..2 and taking the middle element gives the median
// independently of mid, ties included.
TEST_F(HelpersTest, MidOverloadsAgreeOnEveryOrderOfSmallValues) {
    for (std::int32_t a = -2; a <= 2; ++a) {
        for (std::int32_t b = -2; b <= 2; ++b) {
            for (std::int32_t c = -2; c <= 2; ++c) {
                std::int32_t s[3] = {a, b, c};
                std::sort(s, s + 3);
                ASSERT_EQ(demo_.mid(a, b, c), s[1]) << a << " " << b << " " << c;
                ASSERT_EQ(demo_.mid(raw(a), raw(b), raw(c)).raw(), s[1]) << a << " " << b << " " << c;
            }
        }
    }
}

// --- hsl ------------------------------------------------------------------

constexpr std::int32_t packed(std::int32_t r, std::int32_t g, std::int32_t b) {
    // Channels of 0..255 lose their low bits to fit the 5-6-5 fields: (255, 128, 0) becomes 31,
    // 32, 0, which is 0xFC00. Red 254 and 255 both give field 31, so they compare equal after
    // packing.
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
}

// Hue is in degrees, and saturation and lightness run from 0 to 1. The channels are the rounded
// 0..255 values before packing, which keeps the rows easy to work out by hand.
struct HslCase {
    Fixed h, s, l;
    std::int32_t r, g, b;
};

// Hue 330, saturation 1, lightness 0.75 shows the arithmetic: the chroma is 0.5 and the base 0.5,
// and 330 / 60 = 5.5 gives a second component of 0.25. Red is then 1.0, green 0.5 and blue 0.75,
// or 255, 128, 191. In the boundary rows 15360 is 60 degrees, and 60 raw units more are needed
// before hue / 60 moves by 1/256, hence 15420.
const HslCase hslCases[] = {
    {fx(0), fx(1), fx(0.5), 255, 0, 0},
    {fx(30), fx(1), fx(0.5), 255, 128, 0},
    {fx(60), fx(1), fx(0.5), 255, 255, 0},
    {raw(15359), fx(1), fx(0.5), 255, 254, 0},
    {fx(120), fx(1), fx(0.5), 0, 255, 0},
    {fx(180), fx(1), fx(0.5), 0, 255, 255},
    {fx(240), fx(1), fx(0.5), 0, 0, 255},
    {fx(300), fx(1), fx(0.5), 255, 0, 255},
    {fx(360), fx(1), fx(0.5), 255, 0, 0},
    {fx(720), fx(1), fx(0.5), 255, 0, 0},
    {fx(-90), fx(1), fx(0.5), 128, 0, 255},
    {fx(1), fx(1), fx(0.5), 255, 4, 0},
    {fx(-1), fx(1), fx(0.5), 255, 4, 0},
    {fx(60), fx(1), fx(0.25), 128, 128, 0},
    {fx(330), fx(1), fx(0.75), 255, 128, 191},
    {fx(210), fx(0.5), fx(0.75), 159, 191, 223},
    {fx(90), fx(0.25), fx(0.25), 64, 80, 48},
    {fx(45), raw(205), raw(102), 183, 142, 21},
    {fx(0), fx(0), fx(0), 0, 0, 0},
    {fx(0), fx(0), fx(0.5), 128, 128, 128},
    {fx(200), fx(0), fx(1), 255, 255, 255},
    // Either side of each sector boundary (s 1.0, l 0.5): just below, the
    // lower sector's order; a quarter degree above, the upper one's.
    {raw(15420), fx(1), fx(0.5), 254, 255, 0},
    {raw(30719), fx(1), fx(0.5), 1, 255, 0},
    {raw(30780), fx(1), fx(0.5), 0, 255, 1},
    {raw(46079), fx(1), fx(0.5), 0, 255, 254},
    {raw(46140), fx(1), fx(0.5), 0, 254, 255},
    {raw(61439), fx(1), fx(0.5), 0, 1, 255},
    {raw(61500), fx(1), fx(0.5), 1, 0, 255},
    {raw(76799), fx(1), fx(0.5), 254, 0, 255},
    {raw(76860), fx(1), fx(0.5), 255, 0, 254},
};

TEST_F(HelpersTest, HslWorkedResults) {
    for (const HslCase& c : hslCases) {
        EXPECT_EQ(demo_.hsl(c.h, c.s, c.l), packed(c.r, c.g, c.b))
            << "hsl(raw " << c.h.raw() << ", raw " << c.s.raw() << ", raw " << c.l.raw() << ") should be " << c.r << " "
            << c.g << " " << c.b;
    }
    // 210, 0.5, 0.75 packs to these fields.
    EXPECT_EQ(demo_.hsl(fx(210), fx(0.5), fx(0.75)), 19 << 11 | 47 << 5 | 27);
}

// With zero saturation, or with lightness 0 or 1, the chroma is zero and the hue must drop out.
// The hues run from below -360 to above 720, so whole turns in both directions are included.
TEST_F(HelpersTest, HslGreysWhiteAndBlackForEveryHue) {
    for (std::int32_t h = -1000; h <= 1000; h += 37) {
        const Fixed hue = fx(h);
        for (std::int32_t l = 0; l <= 256; l += 16) {
            EXPECT_EQ(demo_.hsl(hue, fx(0), raw(l)), demo_.hsl(fx(0), fx(0), raw(l))) << "hue " << h << " l " << l;
        }
        for (std::int32_t s = 0; s <= 256; s += 32) {
            EXPECT_EQ(demo_.hsl(hue, raw(s), fx(1)), 0xFFFF) << "hue " << h << " s " << s;
            EXPECT_EQ(demo_.hsl(hue, raw(s), fx(0)), 0) << "hue " << h << " s " << s;
        }
    }
    // A grey has three equal channels.
    EXPECT_EQ(demo_.hsl(fx(0), fx(0), fx(0.25)), packed(64, 64, 64));
}

TEST_F(HelpersTest, HslHueTurnsEvery360Degrees) {
    for (std::int32_t s : {64, 128, 256}) {
        for (std::int32_t l : {64, 128, 200}) {
            EXPECT_EQ(demo_.hsl(fx(360), raw(s), raw(l)), demo_.hsl(fx(0), raw(s), raw(l)));
            EXPECT_EQ(demo_.hsl(fx(720), raw(s), raw(l)), demo_.hsl(fx(0), raw(s), raw(l)));
            // Hue -1 is paired with 1 and not with 359, because -1 / 360 is cut to 0 and mod
            // leaves -1 as it is.
            EXPECT_EQ(demo_.hsl(fx(-1), raw(s), raw(l)), demo_.hsl(fx(1), raw(s), raw(l)));
        }
    }
}

// A demo class that changes abs and mod: hsl must go through them.
class Tweaked : public Main {
public:
    // The count rises before the switch is looked at, so calls are counted in both modes. With the
    // switch off the result is that of Main.
    Fixed abs(Fixed x) override {
        ++absCalls;
        return zeroAbs ? Fixed::fromRaw(0) : Main::abs(x);
    }
    // Returning the first operand switches off both reductions in hsl, that of the hue by 360 and
    // that of hue / 60 by 2.
    Fixed mod(Fixed a, Fixed b) override {
        ++modCalls;
        return identityMod ? a : Main::mod(a, b);
    }
    // The counters are not reset between calls, so they are compared only after the first hsl call
    // on the object.
    int absCalls = 0, modCalls = 0;
    bool zeroAbs = false, identityMod = false;
};

TEST_F(HelpersTest, HslCallsAbsAndModThroughTheObject) {
    Tweaked t;
    EXPECT_EQ(t.hsl(fx(0), fx(1), fx(0.5)), packed(255, 0, 0));
    EXPECT_EQ(t.absCalls, 2);
    EXPECT_EQ(t.modCalls, 2);

    // |x| = 0 makes the chroma full and the second component equal to it.
    t.zeroAbs = true;
    // At lightness 0.5 the chroma is already full, so only the second component changes: at hue 0
    // it goes from 0 to 1, which turns green from 0 to 255.
    EXPECT_EQ(t.hsl(fx(0), fx(1), fx(0.5)), packed(255, 255, 0));

    // Without the reduction to 0..360 a hue of 360 lands in the last sector
    // and its second component runs far negative (blue -1020, unmasked).
    t.zeroAbs = false;
    t.identityMod = true;
    // Here 360 / 60 stays 6, so the second component is 1 - |6 - 1| = -4, or -1020 as a channel.
    // Shifted right by 3 that is -128, whose set upper bits already cover the red field 31 << 11,
    // and the packed result is -128.
    EXPECT_EQ(t.hsl(fx(360), fx(1), fx(0.5)), -128);
    // The call through a base reference must still reach the overrides; with Main's own mod the
    // result would be plain red.
    Main& asMain = t;
    EXPECT_EQ(asMain.hsl(fx(360), fx(1), fx(0.5)), -128);
}

// --- dorun ----------------------------------------------------------------

struct RunCase {
    // The run includes both from and to, and is clamped to 0..limit - 1. The limit is separate
    // from the array length, so the two can disagree.
    std::int32_t length, limit, from, to;
    std::vector<std::int32_t> after;  // the array afterwards (was all 0; value 7)
    int reports;                      // "Array access out of bounds" lines
};

// In the row with length 5 and limit 8, the end 100 is clamped to 7, so indices 3 to 7 are tried:
// 3 and 4 are stored, and 5, 6 and 7 are reported. A limit of 0 or less leaves no run, and so does
// a start beyond the end.
const RunCase runCases[] = {
    {5, 5, 2, 100, {0, 0, 7, 7, 7}, 0},
    {5, 5, -3, 1, {7, 7, 0, 0, 0}, 0},
    {5, 5, 4, 3, {0, 0, 0, 0, 0}, 0},
    {5, 5, 0, 4, {7, 7, 7, 7, 7}, 0},
    {5, 5, 3, 3, {0, 0, 0, 7, 0}, 0},
    {5, 5, INT32_MIN, INT32_MAX, {7, 7, 7, 7, 7}, 0},
    {5, 0, 0, 4, {0, 0, 0, 0, 0}, 0},
    {5, 0, -10, 10, {0, 0, 0, 0, 0}, 0},
    {5, -1, -10, 10, {0, 0, 0, 0, 0}, 0},
    {5, INT32_MIN, INT32_MIN, INT32_MAX, {0, 0, 0, 0, 0}, 0},
    {5, 3, 1, 10, {0, 7, 7, 0, 0}, 0},
    // A limit past the array's end: the indices beyond are reported, one
    // line each, and nothing is stored there.
    {5, 8, 3, 100, {0, 0, 0, 7, 7}, 3},
    {5, 9, 6, 7, {0, 0, 0, 0, 0}, 2},
    {0, 2, 0, 5, {}, 2},
};

// The arrays made just before and just after the tested one act as guards: they start as zeros and
// must still be zeros after the call.
TEST_F(HelpersTest, DorunFillsTheClampedRunAndNothingElse) {
    for (const RunCase& c : runCases) {
        // Cleared for each row, since the expected text holds the reports of that row alone.
        model::thisBoard().clearSerial();
        IntArray before = IntArray::make(3);
        IntArray array = IntArray::make(c.length);
        IntArray after = IntArray::make(3);
        demo_.dorun(array, c.limit, c.from, c.to, 7);
        const std::string where = "length " + std::to_string(c.length) + " limit " + std::to_string(c.limit) +
                                  " from " + std::to_string(c.from) + " to " + std::to_string(c.to);
        ASSERT_EQ(array.length(), c.length);
        for (std::int32_t i = 0; i < c.length; ++i) EXPECT_EQ(array[i], c.after[static_cast<std::size_t>(i)]) << where << " element " << i;
        for (std::int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(before[i], 0) << where;
            EXPECT_EQ(after[i], 0) << where;
        }
        std::string expected;
        for (int i = 0; i < c.reports; ++i) expected += "Array access out of bounds\n";
        // The whole output is compared, so a missing report, an extra one or any other message
        // fails.
        EXPECT_EQ(model::thisBoard().serialOutput(), expected) << where;
    }
}

}  // namespace
