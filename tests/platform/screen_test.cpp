// Text layout and drawing of the Direct screen mode, seen through the LCD
// controller model. A test font with known shapes keeps the layout checks
// independent of the built-in font's design.
#include <gtest/gtest.h>

#include "board_bus.hpp"
#include "heap_fixture.hpp"
#include "host_board.hpp"
#include "lcd/bus.hpp"
#include "lcd_controller.hpp"
#include "screen/direct.hpp"

namespace {

// Glyphs for '0'..'3': '0' is a 3-wide hollow box, '1' a 1-wide bar in a
// 2-wide cell, '2' a full 6x6 block, '3' a single pixel at the top left.
constexpr std::uint8_t testWidths[4] = {3, 2, 6, 5};
constexpr std::uint8_t testRows[4 * 6] = {
    0b111, 0b101, 0b101, 0b101, 0b101, 0b111,
    0b01, 0b01, 0b01, 0b01, 0b01, 0b01,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0b1, 0, 0, 0, 0, 0,
};
constexpr Font testFont{6, '0', '3', testWidths, testRows};

class Text : public TinyHeap {
protected:
    Text() : TinyHeap(8192) {}
    void SetUp() override {
        TinyHeap::SetUp();
        host::thisBoard().bus().attach(lcd);
        host::thisBoard().bus().traceTo(&trace);
        lcd::startup();
        screen.clear(0x1234);  // a background to see that text keeps it
        trace.clear();
    }
    void TearDown() override {
        host::thisBoard().bus().detach(lcd);
        host::thisBoard().bus().traceTo(nullptr);
        TinyHeap::TearDown();
    }
    int pixelsOf(std::uint16_t colour) const {
        int n = 0;
        for (std::uint16_t p : lcd.panel()) n += p == colour;
        return n;
    }
    void expectAddressHome() const {
        EXPECT_EQ(lcd.addressX(), 0);
        EXPECT_EQ(lcd.addressY(), 0);
        ASSERT_GE(trace.size(), 4u);
        const std::vector<host::BusWrite> tail(trace.end() - 4, trace.end());
        EXPECT_EQ(tail, (std::vector<host::BusWrite>{{false, 0x21}, {true, 0}, {false, 0x20}, {true, 0}}));
    }

    model::LcdController lcd;
    std::vector<host::BusWrite> trace;
    Direct screen{testFont};
};

}  // namespace

TEST_F(Text, DefaultsOfANewScreenMode) {
    EXPECT_EQ(screen.width(), 220);
    EXPECT_EQ(screen.height(), 176);
    EXPECT_EQ(screen.textHeight(), 7);
    EXPECT_EQ(screen.textColor, 1);
    EXPECT_EQ(screen.leftMargin, 0);
    EXPECT_EQ(screen.rightMargin, 220);
    EXPECT_EQ(screen.textX().raw(), 0);
    EXPECT_EQ(screen.textY().raw(), 0);
}

TEST_F(Text, GlyphsAdvanceByWidthPlusOneAndKeepTheBackground) {
    screen.textColor = 0xF800;
    screen.setTextPosition(Fixed(10), Fixed(20));
    screen.print(String("01"));
    EXPECT_EQ(screen.textX().toInt(), 10 + 4 + 3);
    EXPECT_EQ(screen.textY().toInt(), 20);
    // '0' at x 10..12: its hollow middle keeps the background.
    EXPECT_EQ(lcd.pixel(10, 20), 0xF800);
    EXPECT_EQ(lcd.pixel(11, 21), 0x1234);
    EXPECT_EQ(lcd.pixel(12, 25), 0xF800);
    // '1' starts at 14; its bar is column 0 of the cell.
    EXPECT_EQ(lcd.pixel(14, 22), 0xF800);
    EXPECT_EQ(lcd.pixel(15, 22), 0x1234);
    EXPECT_EQ(pixelsOf(0xF800), 14 + 6);
    expectAddressHome();
}

TEST_F(Text, ColourIsDrawnAsItsLow16Bits) {
    screen.textColor = 0x7ABCD;
    screen.print(String("3"));
    EXPECT_EQ(lcd.pixel(0, 0), 0xABCD);
}

TEST_F(Text, WrapsWhenTheCursorReachesTheRightMargin) {
    // '2' advances by 7: 31 glyphs reach x = 217, the 32nd ends at 224.
    screen.setTextPosition(Fixed(0), Fixed(0));
    std::string line(31, '2');
    screen.print(String(line.c_str()));
    EXPECT_EQ(screen.textX().toInt(), 217);
    EXPECT_EQ(screen.textY().toInt(), 0);
    screen.textColor = 0x07E0;
    screen.print(String("2"));
    EXPECT_EQ(screen.textX().toInt(), 0);
    EXPECT_EQ(screen.textY().toInt(), 7);
    // The glyph at 217 is cut at column 219 and nothing spills to the next row.
    EXPECT_EQ(lcd.pixel(219, 3), 0x07E0);
    EXPECT_EQ(lcd.pixel(0, 1), 1);  // drawn by the first '2' in colour 1
    EXPECT_EQ(lcd.pixel(0, 6), 0x1234);
    // A newline goes to the left margin, one text line down.
    screen.leftMargin = 5;
    screen.setTextPosition(Fixed(100), Fixed(50));
    screen.print(String("0\n3"));
    EXPECT_EQ(screen.textX().toInt(), 5 + 6);
    EXPECT_EQ(screen.textY().toInt(), 57);
    expectAddressHome();
}

TEST_F(Text, NothingIsDrawnBelowTheScreenAndRowsPastItAreCut) {
    screen.textColor = 0x001F;
    screen.setTextPosition(Fixed(0), Fixed(176));
    const auto before = lcd.pixelWrites();
    screen.print(String("222"));
    EXPECT_EQ(lcd.pixelWrites(), before);
    EXPECT_EQ(screen.textX().toInt(), 21);  // the cursor still moves
    screen.setTextPosition(Fixed(0), Fixed(172));
    screen.print(String("2"));
    EXPECT_EQ(pixelsOf(0x001F), 6 * 4);  // rows 172..175 only
    // Fractional positions draw at the whole pixel below them.
    screen.setTextPosition(Fixed::fromRaw(40 * 256 + 255), Fixed::fromRaw(-1));
    screen.print(String("3"));
    EXPECT_EQ(lcd.pixel(40, 0), 0x1234);  // y = -1: the glyph's only pixel is off the screen
    EXPECT_EQ(screen.textX().raw(), 46 * 256 + 255);
}

TEST_F(Text, PrintlnMovesToTheNextLine) {
    screen.setTextPosition(Fixed(30), Fixed(10));
    screen.println(String("00"));
    EXPECT_EQ(screen.textX().toInt(), 0);
    EXPECT_EQ(screen.textY().toInt(), 17);
    expectAddressHome();
}

TEST_F(Text, ClearFillsEveryPixelFromHomeBackToHome) {
    screen.clear(0x10FFFF);
    EXPECT_EQ(pixelsOf(0xFFFF), 220 * 176);
    ASSERT_EQ(trace.size(), 1u + 220 * 176);
    EXPECT_EQ(trace.front(), (host::BusWrite{false, 0x22}));
    EXPECT_EQ(lcd.addressX(), 0);
    EXPECT_EQ(lcd.addressY(), 0);
}

TEST_F(Text, FillRectIsClippedAndEndsAtHome) {
    screen.fillRect(210, 170, 20, 20, 0x0F0F);
    EXPECT_EQ(pixelsOf(0x0F0F), 10 * 6);
    EXPECT_EQ(lcd.pixel(219, 175), 0x0F0F);
    EXPECT_EQ(lcd.pixel(209, 175), 0x1234);
    expectAddressHome();
    EXPECT_EQ(lcd.anomalyCount(), 0u);
}
