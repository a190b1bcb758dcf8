// The LCD controller model on its own: registers, the address counter, and
// what it records of writes outside the contract.
#include <gtest/gtest.h>

#include "lcd_controller.hpp"

namespace {

using model::LcdController;

// The index written here stays selected afterwards, so further data goes to this same register
// until another index is written. That is why the helpers below that prepare for pixels end by
// selecting 0x22.
void writeRegister(LcdController& lcd, std::uint16_t index, std::uint16_t value) {
    lcd.writeIndex(index);
    lcd.writeData(value);
}

// Leaves the display on, the window covering columns 0 to 219 and rows 0 to 175, and the address
// at (0, 0) with 0x22 selected, so a caller can write pixels straight away. One test below counts
// the writes made here, so adding or removing a register changes its expected numbers.
void startUp(LcdController& lcd) {
    writeRegister(lcd, 0x01, 0x011C);
    writeRegister(lcd, 0x03, 0x1038);
    writeRegister(lcd, 0x36, 175);
    writeRegister(lcd, 0x37, 0);
    writeRegister(lcd, 0x38, 219);
    writeRegister(lcd, 0x39, 0);
    writeRegister(lcd, 0x20, 0);
    writeRegister(lcd, 0x21, 0);
    writeRegister(lcd, 0x07, 0x1017);
    lcd.writeIndex(0x22);
}

// The window: columns x0..x1, rows y0..y1.
void setWindow(LcdController& lcd, std::uint16_t x0, std::uint16_t x1, std::uint16_t y0, std::uint16_t y1) {
    // Columns use 0x39 for the start and 0x38 for the end, rows 0x37 and 0x36. The last write
    // leaves 0x36 selected, so call moveTo before writing pixels, or the first one would change
    // the window instead.
    writeRegister(lcd, 0x39, x0);
    writeRegister(lcd, 0x38, x1);
    writeRegister(lcd, 0x37, y0);
    writeRegister(lcd, 0x36, y1);
}

// The RAM address at (x, y), ready for pixels.
void moveTo(LcdController& lcd, int x, int y) {
    writeRegister(lcd, 0x21, static_cast<std::uint16_t>(x));
    writeRegister(lcd, 0x20, static_cast<std::uint16_t>(y));
    lcd.writeIndex(0x22);
}

}  // namespace

TEST(LcdModel, PixelsMoveRightThenDownAndWrapHome) {
    LcdController lcd;
    startUp(lcd);
    EXPECT_TRUE(lcd.displayOn());
    EXPECT_EQ(lcd.registerValue(0x03), 0x1038);
    // Start at (218, 5): two pixels finish the row, the third starts row 6.
    moveTo(lcd, 218, 5);
    // After the third pixel the counter has already moved on, so it reads (1, 6) and not (0, 6).
    for (std::uint16_t c : {1, 2, 3}) lcd.writeData(c);
    EXPECT_EQ(lcd.pixel(218, 5), 1);
    EXPECT_EQ(lcd.pixel(219, 5), 2);
    EXPECT_EQ(lcd.pixel(0, 6), 3);
    EXPECT_EQ(lcd.addressX(), 1);
    EXPECT_EQ(lcd.addressY(), 6);
    // The last pixel of the screen takes the address back to (0, 0).
    moveTo(lcd, 219, 175);
    lcd.writeData(9);
    EXPECT_EQ(lcd.pixel(219, 175), 9);
    EXPECT_EQ(lcd.addressX(), 0);
    EXPECT_EQ(lcd.addressY(), 0);
    // A whole screen from (0, 0) ends there too.
    for (int i = 0; i < 220 * 176; ++i) lcd.writeData(static_cast<std::uint16_t>(i));
    // The loop wrote the values 0 to 38719, which fit in 16 bits, so the cast loses nothing and
    // every pixel gets its own value.
    EXPECT_EQ(lcd.pixel(0, 0), 0);
    EXPECT_EQ(lcd.pixel(219, 175), static_cast<std::uint16_t>(220 * 176 - 1));
    EXPECT_EQ(lcd.addressX(), 0);
    EXPECT_EQ(lcd.addressY(), 0);
    EXPECT_EQ(lcd.anomalyCount(), 0u);
    // The total is 38724: three pixels around the row end, one in the last corner and 38720 for
    // the whole screen.
    EXPECT_EQ(lcd.pixelWrites(), 3u + 1u + 220u * 176u);
}

TEST(LcdModel, TheWindowAndEntryModeSteerTheCounter) {
    LcdController lcd;
    startUp(lcd);
    // A 3 x 2 window at columns 10..12, rows 20..21.
    setWindow(lcd, 10, 12, 20, 21);
    moveTo(lcd, 10, 20);
    // Seven pixels go into six places, so the last one overwrites the 1 written first at (10, 20).
    for (std::uint16_t c = 1; c <= 7; ++c) lcd.writeData(c);
    EXPECT_EQ(lcd.pixel(12, 20), 3);
    EXPECT_EQ(lcd.pixel(10, 21), 4);
    EXPECT_EQ(lcd.pixel(12, 21), 6);
    EXPECT_EQ(lcd.pixel(10, 20), 7);  // wrapped to the window's first pixel
    // Entry mode with the row counter first (AM = 0): pixels go down.
    writeRegister(lcd, 0x03, 0x1030);
    // The 3 x 2 window still holds. Selecting 0x22 again is necessary here, because the mode
    // change left 0x03 selected and the pixels would go there.
    moveTo(lcd, 11, 20);
    lcd.writeData(50);
    lcd.writeData(51);
    EXPECT_EQ(lcd.pixel(11, 20), 50);
    EXPECT_EQ(lcd.pixel(11, 21), 51);
}

TEST(LcdModel, RecordsWritesOutsideTheContract) {
    // Used only for the counts at the end; the cases run on controllers of their own.
    LcdController lcd;
    struct Case {
        const char* what;
        void (*act)(LcdController&);
        LcdController::Anomaly kind;
    };
    const Case cases[] = {
        {"data before index", [](LcdController& l) { l.writeData(5); }, LcdController::Anomaly::dataBeforeIndex},
        {"pixel while off", [](LcdController& l) { l.writeIndex(0x22); l.writeData(5); }, LcdController::Anomaly::pixelWhileOff},
        {"unknown register", [](LcdController& l) { l.writeIndex(0x10); l.writeData(5); }, LcdController::Anomaly::unknownRegister},
        {"column out of range", [](LcdController& l) { writeRegister(l, 0x21, 220); }, LcdController::Anomaly::addressOutOfRange},
        {"row out of range", [](LcdController& l) { writeRegister(l, 0x20, 176); }, LcdController::Anomaly::addressOutOfRange},
    };
    for (const Case& c : cases) {
        // A new controller has no index selected and its display off, which the first two cases
        // depend on. It also keeps one case's anomaly out of the next one's count.
        LcdController fresh;
        c.act(fresh);
        // This must stop the test on failure, since front() on an empty list is undefined.
        ASSERT_EQ(fresh.anomalyCount(), 1u) << c.what;
        EXPECT_EQ(fresh.anomalies().front().kind, c.kind) << c.what;
        EXPECT_NE(fresh.report().find(LcdController::describe(c.kind)), std::string::npos) << c.what;
    }
    // Counting: index and data writes are counted whatever they are.
    startUp(lcd);
    // Nine registers take an index and a value each, and the closing selection of 0x22 adds a
    // tenth index without data.
    EXPECT_EQ(lcd.indexWrites(), 10u);
    EXPECT_EQ(lcd.dataWrites(), 9u);
    EXPECT_EQ(lcd.anomalyCount(), 0u);
}

TEST(LcdModel, ResetKeepsPanelMemoryButTurnsTheDisplayOff) {
    LcdController lcd;
    startUp(lcd);
    // startUp left the address at (0, 0) with 0x22 selected, so this value lands in the first
    // pixel.
    lcd.writeData(0xBEEF);
    lcd.reset();
    EXPECT_EQ(lcd.pixel(0, 0), 0xBEEF);
    EXPECT_FALSE(lcd.displayOn());
    // With true, the reset clears the panel memory as well.
    lcd.reset(true);
    EXPECT_EQ(lcd.pixel(0, 0), 0);
}

TEST(LcdModel, EveryEntryModeWalksTheWindowInItsOrderAndDirections) {
    // A 3 x 2 window at columns 10..12, rows 20..21; each mode starts at the
    // corner it walks away from, and six pixels later is back there.
    struct Pos {
        int x, y;
    };
    struct Case {
        const char* mode;
        std::uint16_t entry;
        // The places in the order they are written; walk[0] is both the start and the place the
        // counter must wrap back to.
        Pos walk[6];
    };
    // In the entry values, bit 0x08 puts columns first, 0x20 makes columns increase and 0x10 makes
    // rows increase. For example, 0x1018 has 0x08 and 0x10 but not 0x20: columns first, going
    // left, with rows going down.
    const Case cases[] = {
        {"column first, right, down", 0x1038, {{10, 20}, {11, 20}, {12, 20}, {10, 21}, {11, 21}, {12, 21}}},
        {"column first, left, down", 0x1018, {{12, 20}, {11, 20}, {10, 20}, {12, 21}, {11, 21}, {10, 21}}},
        {"column first, right, up", 0x1028, {{10, 21}, {11, 21}, {12, 21}, {10, 20}, {11, 20}, {12, 20}}},
        {"column first, left, up", 0x1008, {{12, 21}, {11, 21}, {10, 21}, {12, 20}, {11, 20}, {10, 20}}},
        {"row first, down, right", 0x1030, {{10, 20}, {10, 21}, {11, 20}, {11, 21}, {12, 20}, {12, 21}}},
        {"row first, down, left", 0x1010, {{12, 20}, {12, 21}, {11, 20}, {11, 21}, {10, 20}, {10, 21}}},
        {"row first, up, right", 0x1020, {{10, 21}, {10, 20}, {11, 21}, {11, 20}, {12, 21}, {12, 20}}},
        {"row first, up, left", 0x1000, {{12, 21}, {12, 20}, {11, 21}, {11, 20}, {10, 21}, {10, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        LcdController lcd;
        startUp(lcd);
        writeRegister(lcd, 0x03, c.entry);
        setWindow(lcd, 10, 12, 20, 21);
        // Comes after the mode and window writes because it leaves 0x22 selected, ready for the
        // loop.
        moveTo(lcd, c.walk[0].x, c.walk[0].y);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(lcd.addressX(), c.walk[i].x) << "before pixel " << i;
            EXPECT_EQ(lcd.addressY(), c.walk[i].y) << "before pixel " << i;
            lcd.writeData(static_cast<std::uint16_t>(100 + i));
        }
        // Read back only after all six writes, so a pixel that landed on an earlier one is
        // noticed.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(lcd.pixel(c.walk[i].x, c.walk[i].y), 100 + i) << "pixel " << i;
        EXPECT_EQ(lcd.addressX(), c.walk[0].x) << "wrapped to the start";
        EXPECT_EQ(lcd.addressY(), c.walk[0].y) << "wrapped to the start";
        EXPECT_EQ(lcd.anomalyCount(), 0u);
    }
}

TEST(LcdModel, PixelsFollowEachSettingChangeAfterARunOfPlainOnes) {
    // A run of pixels in the start-up's mode first; then a change, and the
    // next two pixels must land where the changed settings put them.
    struct Pos {
        int x, y;
    };
    struct Case {
        const char* change;
        void (*act)(LcdController&);
        Pos first, second;
        // Two where the display is off, one for each pixel written; the pixels must still reach
        // panel memory.
        std::uint64_t anomalies;
    };
    const Case cases[] = {
        {"display off", [](LcdController& l) { writeRegister(l, 0x07, 0x0000); moveTo(l, 10, 20); }, {10, 20}, {11, 20}, 2},
        {"row first", [](LcdController& l) { writeRegister(l, 0x03, 0x1030); moveTo(l, 10, 20); }, {10, 20}, {10, 21}, 0},
        {"column leftwards", [](LcdController& l) { writeRegister(l, 0x03, 0x1018); moveTo(l, 10, 20); }, {10, 20}, {9, 20}, 0},
        {"window ends at column 10", [](LcdController& l) { setWindow(l, 4, 10, 0, 175); moveTo(l, 10, 20); }, {10, 20}, {4, 21}, 0},
        {"a reset (row first, display off)", [](LcdController& l) { l.reset(); moveTo(l, 10, 20); }, {10, 20}, {10, 21}, 2},
        {"a loaded snapshot of a row-first window", [](LcdController& l) {
             // The snapshot is taken at the last place of its window, so the second pixel must
             // wrap to (10, 20). No moveTo follows the load: mode, window, address and selected
             // index all have to come from the saved state.
             LcdController other;
             startUp(other);
             writeRegister(other, 0x03, 0x1030);
             setWindow(other, 10, 12, 20, 21);
             moveTo(other, 12, 21);
             const std::vector<std::uint8_t> saved = state::saveOf(other, 0);
             state::StateIn in(saved);
             state::Archive loading(in, 0);
             l.state(loading);
         }, {12, 21}, {10, 20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        LcdController lcd;
        startUp(lcd);
        moveTo(lcd, 0, 0);
        // 300 pixels are one full row of 220 and 80 more, which puts the counter at (80, 1).
        for (int i = 0; i < 300; ++i) lcd.writeData(7);
        ASSERT_EQ(lcd.addressX(), 80);
        ASSERT_EQ(lcd.addressY(), 1);
        c.act(lcd);
        // Two pixels are needed: the first shows where the address stands, the second how the
        // changed settings move it. With the window ending at column 10, the second goes to (4,
        // 21), the window's first column, not to column 0.
        lcd.writeData(0xA1);
        lcd.writeData(0xA2);
        EXPECT_EQ(lcd.pixel(c.first.x, c.first.y), 0xA1);
        EXPECT_EQ(lcd.pixel(c.second.x, c.second.y), 0xA2);
        EXPECT_EQ(lcd.anomalyCount(), c.anomalies);
    }
}
