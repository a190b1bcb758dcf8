/*
 * Keeps the text cursor and margins and turns strings into glyph draws. print and println share
 * printBytes, which passes glyphs to the virtual drawGlyph; the version here splits them into rows
 * for drawRowBits. endDrawing runs once, after the whole text. Modes link themselves into a list
 * when constructed, so resetAll can reach them.
 */
#include "screen/screen_mode.hpp"

#include "lcd/registers.hpp"
#include "platform/ram_code.hpp"

namespace {
ScreenMode* allModes = nullptr;
}

ScreenMode::ScreenMode(const Font& font) : rightMargin(lcd::width), font_(&font), next_(allModes) { allModes = this; }

ScreenMode::~ScreenMode() {
    // p addresses the link rather than the node, so removing the head needs no special case.
    for (ScreenMode** p = &allModes; *p != nullptr; p = &(*p)->next_) {
        if (*p == this) {
            *p = next_;
            break;
        }
    }
}

void ScreenMode::restoreInitial() {
    textColor = 1;
    leftMargin = 0;
    rightMargin = lcd::width;
    lineSpacing = 1;
    charSpacing = 1;
    cursorX_ = Fixed(0);
    cursorY_ = Fixed(0);
}

void ScreenMode::resetAll() {
    for (ScreenMode* m = allModes; m != nullptr; m = m->next_) m->restoreInitial();
}

void ScreenMode::newLine() {
    cursorX_ = Fixed(leftMargin);
    cursorY_ = cursorY_ + Fixed(textHeight());
}

BOARD_RAM_CODE void ScreenMode::printBytes(const String& text) {
    const std::int32_t n = text.length();
    const char* bytes = text.object()->text();
    const Font& f = *font_;
    const std::int32_t screenHeight = height();
    for (std::int32_t i = 0; i < n; ++i) {
        auto c = static_cast<std::uint8_t>(bytes[i]);
        if (c == '\n') {
            newLine();
            continue;
        }
        // The substitute is not checked again, so the font must contain '?'.
        if (!f.has(c)) c = '?';
        const std::int32_t x = cursorX_.toInt();
        const std::int32_t y = cursorY_.toInt();
        // Below the screen nothing is drawn, but the cursor still advances.
        if (y < screenHeight) drawGlyph(x, y, f.glyph(c), f.height, textColor);
        cursorX_ = cursorX_ + Fixed(f.width(c) + charSpacing);
        // With rightMargin 100, a 4-pixel glyph at 95 plus spacing 1 reaches 100 and wraps.
        if (cursorX_.toInt() >= rightMargin) newLine();
    }
}

void ScreenMode::drawGlyph(std::int32_t x, std::int32_t y, const std::uint8_t* rows, std::int32_t rowCount,
                           std::int32_t colour) {
    const std::int32_t screenHeight = height();
    for (std::int32_t r = 0; r < rowCount; ++r) {
        const std::int32_t row = wrap::add(y, r);
        if (row < 0 || row >= screenHeight) continue;
        if (rows[r] != 0) drawRowBits(x, row, rows[r], colour);
    }
}

void ScreenMode::print(const String& text) {
    printBytes(text);
    endDrawing();
}

void ScreenMode::println(const String& text) {
    printBytes(text);
    newLine();
    endDrawing();
}
