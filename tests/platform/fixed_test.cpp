/*
 * Pins down the number rules of Fixed and the wrap helpers at their edges. Fixed keeps a 32-bit
 * raw value in steps of 1/256, so the tests work mostly on raw values, where rounding and lost
 * high bits show exactly. The wrap tests cover the plain 32-bit operations at overflow and at a
 * zero divisor.
 */
#include <gtest/gtest.h>

#include <climits>

#include "runtime/fixed.hpp"
#include "runtime/wrap.hpp"

TEST(Fixed, IntegersConvertByWrappingShiftAndFlooringShift) {
    EXPECT_EQ(Fixed(1).raw(), 256);
    EXPECT_EQ(Fixed(-3).raw(), -768);
    // n * 256 wraps: 2^23 becomes INT32_MIN, 2^24 + 1 becomes 256.
    EXPECT_EQ(Fixed(1 << 23).raw(), INT32_MIN);
    EXPECT_EQ(Fixed((1 << 24) + 1).raw(), 256);
    // To an integer: arithmetic shift, rounding toward minus infinity.
    EXPECT_EQ(Fixed::fromRaw(-1).toInt(), -1);
    EXPECT_EQ(Fixed::fromRaw(255).toInt(), 0);
    // -257 / 256 is just below -1, so flooring gives -2 where truncation would give -1.
    EXPECT_EQ(Fixed::fromRaw(-257).toInt(), -2);
}

TEST(Fixed, ProductAndQuotientRules) {
    struct Case {
        // All four are raw values: 512 / 768 is computed as 512 * 256 / 768 = 170.
        std::int32_t a, b, product, quotient;
    };
    const Case cases[] = {
        {512, 768, 1536, 170},            // 2.0 * 3.0 = 6.0; 2.0 / 3.0 = 0.6640625 (truncated)
        {-1, 1, -1, -256},                // product floors: -1/256 * 1/256 -> -1 raw
        {-512, 768, -1536, -170},         // quotient truncates toward zero
        {1, -1, -1, -256},
        {5 * 256, 0, 0, 0},               // division by zero does not trap
        {INT32_MIN, -256, INT32_MIN, INT32_MIN},  // -(INT32_MIN) wraps in both
    };
    for (const Case& c : cases) {
        const Fixed a = Fixed::fromRaw(c.a), b = Fixed::fromRaw(c.b);
        EXPECT_EQ((a * b).raw(), c.product) << c.a << " * " << c.b;
        EXPECT_EQ((a / b).raw(), c.quotient) << c.a << " / " << c.b;
    }
    // INT32_MAX^2 >> 8 keeps its low 32 bits.
    EXPECT_EQ((Fixed::fromRaw(INT32_MAX) * Fixed::fromRaw(INT32_MAX)).raw(), static_cast<std::int32_t>(0xFF000000u));
    // INT32_MAX / (1/256): INT32_MAX * 256, low 32 bits.
    EXPECT_EQ((Fixed::fromRaw(INT32_MAX) / Fixed::fromRaw(1)).raw(), static_cast<std::int32_t>(0xFFFFFF00u));
}

TEST(Wrap, ArithmeticWrapsWithoutTrapping) {
    EXPECT_EQ(wrap::add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(wrap::sub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(wrap::mul(65536, 65536), 0);
    // The true product is 2^32, whose low 32 bits are all zero.
    EXPECT_EQ(wrap::mul(-2, INT32_MIN), 0);
    EXPECT_EQ(wrap::neg(INT32_MIN), INT32_MIN);
    EXPECT_EQ(wrap::shl(-1, 31), INT32_MIN);
    // The true quotient, 2^31, does not fit; the built-in division would be undefined here.
    EXPECT_EQ(wrap::div(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(wrap::div(7, 0), 0);
    EXPECT_EQ(wrap::rem(INT32_MIN, -1), 0);
    // The remainder takes the sign of the dividend: -7 = -3 * 2 - 1.
    EXPECT_EQ(wrap::rem(-7, 2), -1);
    EXPECT_EQ(wrap::low32(0x1'2345'6789LL), 0x23456789);
}
