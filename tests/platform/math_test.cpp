#include <gtest/gtest.h>

#include "math/math.hpp"

TEST(CosTable, StatedEntriesAndShape) {
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(Math::cosTable[i], 255) << i;
    EXPECT_EQ(Math::cosTable[11], 254);
    EXPECT_EQ(Math::cosTable[128], 180);
    EXPECT_EQ(Math::cosTable[170], 128);  // 127.5 rounds up
    EXPECT_EQ(Math::cosTable[254], 2);
    EXPECT_EQ(Math::cosTable[255], 0);
    for (int i = 0; i < 255; ++i) EXPECT_GE(Math::cosTable[i], Math::cosTable[i + 1]) << i;
}

TEST(MathCos, WorkedValues) {
    struct Case {
        std::int32_t x, cos;
    };
    const Case cases[] = {
        {0, 255},
        {-402, 0},          // -403 -> I = -257: quadrant 2, i = 255
        {12 - 402, 11},     // I = -249: quadrant 3, i = 7 -> cosTable[248]
        {38 - 402, 36},     // the x - 1 step for negatives matters here (38 without it)
        {12, 255},
        {812, -255},
        {819, -255},
        {402, 0},           // I = 255: the end of quadrant 0
        {201, 181},         // I = 127
        {804, -255},        // I = 511: the end of quadrant 1
        {1608, 255},        // I = 1023: the end of quadrant 3
    };
    for (const Case& c : cases) EXPECT_EQ(Math::cos(c.x), c.cos) << "cos(" << c.x << ")";
    // The extreme inputs wrap in 32 bits instead of overflowing.
    EXPECT_EQ(Math::cos(INT32_MAX), Math::cos(INT32_MIN));
}
