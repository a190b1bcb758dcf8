#include <gtest/gtest.h>

#include <cstdint>

#include "screen/font.hpp"

namespace {

const Font& font() { return TIC80::font(); }

bool hasInk(std::uint8_t c) {
    for (int r = 0; r < font().height; ++r)
        if (font().row(c, r) != 0) return true;
    return false;
}

bool sameRows(std::uint8_t a, std::uint8_t b) {
    for (int r = 0; r < font().height; ++r)
        if (font().row(a, r) != font().row(b, r)) return false;
    return true;
}

// Read during dynamic initialisation of this file, which runs before the
// library's own files are initialised: only a constant-initialised font has
// its widths in place this early.
const Font& fontAtStartup = TIC80::font();
const int nineWidthAtStartup = fontAtStartup.widths != nullptr ? fontAtStartup.width('9') : -1;

}  // namespace

TEST(Tic80Font, CoversPrintableAsciiSixRowsHigh) {
    EXPECT_EQ(font().height, 6);
    EXPECT_EQ(font().first, 0x20);
    EXPECT_EQ(font().last, 0x7E);
    EXPECT_FALSE(font().has(0x1F));
    EXPECT_TRUE(font().has(' '));
    EXPECT_TRUE(font().has('~'));
    EXPECT_FALSE(font().has(0x7F));
}

TEST(Tic80Font, FixedWidths) {
    struct Case {
        char c;
        int width;
    };
    const Case cases[] = {
        {'0', 5}, {'1', 4}, {'2', 5}, {'3', 5}, {'4', 5}, {'5', 5}, {'6', 5},
        {'7', 5}, {'8', 5}, {'9', 6}, {' ', 4}, {'m', 5}, {'s', 5},
    };
    for (const Case& k : cases) EXPECT_EQ(font().width(k.c), k.width) << "'" << k.c << "'";
}

TEST(Tic80Font, WidthsAreConstantInitialised) { EXPECT_EQ(nineWidthAtStartup, 6); }

TEST(Tic80Font, EveryGlyphIsThreeToSixWideAndDrawsOnlyInsideItsWidth) {
    for (int c = font().first; c <= font().last; ++c) {
        const int w = font().width(static_cast<std::uint8_t>(c));
        EXPECT_GE(w, 3) << "'" << char(c) << "'";
        EXPECT_LE(w, 6) << "'" << char(c) << "'";
        for (int r = 0; r < font().height; ++r)
            EXPECT_EQ(font().row(static_cast<std::uint8_t>(c), r) >> w, 0) << "'" << char(c) << "' row " << r;
    }
}

TEST(Tic80Font, SpaceIsBlankAndEveryOtherGlyphHasInk) {
    EXPECT_FALSE(hasInk(' '));
    for (int c = 0x21; c <= 0x7E; ++c) EXPECT_TRUE(hasInk(static_cast<std::uint8_t>(c))) << "'" << char(c) << "'";
}

TEST(Tic80Font, NoTwoCharactersShareAShape) {
    for (int a = 0x21; a <= 0x7E; ++a)
        for (int b = a + 1; b <= 0x7E; ++b)
            EXPECT_FALSE(sameRows(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)))
                << "'" << char(a) << "' and '" << char(b) << "'";
}

// Column 0 is the leftmost bit and row 0 the top: capitals and digits stand
// on rows 0 to 4, descenders reach row 5.
TEST(Tic80Font, GlyphsAreStoredLeftToRightAndTopToBottom) {
    for (int r = 0; r < 5; ++r) EXPECT_EQ(font().row('L', r) & 1, 1) << "L stem, row " << r;
    EXPECT_EQ(font().row('L', 4), (1 << font().width('L')) - 1);  // foot spans the glyph
    EXPECT_EQ(font().row('J', 0), 1 << (font().width('J') - 1));  // stem on the right
    EXPECT_EQ(font().row('T', 0), (1 << font().width('T')) - 1);  // bar on top
    EXPECT_EQ(font().row('T', 4), font().row('T', 1));

    for (char c : {'0', '5', '9', 'A', 'E', 'M', 'W', 'Z'}) EXPECT_EQ(font().row(c, 5), 0) << "'" << c << "'";
    for (char c : {'g', 'j', 'p', 'q', 'y'}) EXPECT_NE(font().row(c, 5), 0) << "'" << c << "'";
}
