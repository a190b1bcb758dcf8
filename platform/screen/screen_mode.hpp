#pragma once
// A screen mode: the drawing surface and text state a program draws with.
#include <cstdint>

#include "runtime/fixed.hpp"
#include "runtime/string.hpp"
#include "screen/font.hpp"

class ScreenMode {
public:
    explicit ScreenMode(const Font& font);
    virtual ~ScreenMode();
    ScreenMode(const ScreenMode&) = delete;
    ScreenMode& operator=(const ScreenMode&) = delete;

    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    // Every pixel becomes `colour` (its low 16 bits, RGB565).
    virtual void clear(std::int32_t colour) = 0;
    // A filled rectangle, clipped to the screen.
    virtual void fillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t colour) = 0;

    void setTextPosition(Fixed x, Fixed y) {
        cursorX_ = x;
        cursorY_ = y;
    }
    Fixed textX() const { return cursorX_; }
    Fixed textY() const { return cursorY_; }
    std::int32_t textHeight() const { return font_->height + lineSpacing; }
    const Font& font() const { return *font_; }

    // Draws the text at the cursor in textColor, glyph pixels only. A newline
    // goes to the left margin of the next line; a glyph that takes the cursor
    // to the right margin or past it wraps to the next line.
    void print(const String& text);
    // print, then the same move to the next line.
    void println(const String& text);

    // Text state, public as the library's own fields are.
    std::int32_t textColor = 1;
    std::int32_t leftMargin = 0;
    std::int32_t rightMargin;
    std::int32_t lineSpacing = 1;
    std::int32_t charSpacing = 1;

    // Puts every screen mode back to the text state it was made with (a
    // restart of the console without reloading its memory).
    static void resetAll();

protected:
    // Draws the set pixels of one glyph row: `bits` has bit c set for the
    // pixel at (x + c, y). The caller has checked that y is on the screen.
    virtual void drawRowBits(std::int32_t x, std::int32_t y, std::uint32_t bits, std::int32_t colour) = 0;
    // Draws a glyph: row byte r of rows (r < rowCount) as the row bits at
    // (x, y + r), leaving out rows off the screen and empty ones. This one
    // does it row by row through drawRowBits; a mode may do it at once.
    virtual void drawGlyph(std::int32_t x, std::int32_t y, const std::uint8_t* rows, std::int32_t rowCount,
                           std::int32_t colour);
    // Called when a drawing operation is complete.
    virtual void endDrawing() = 0;

private:
    void printBytes(const String& text);
    void newLine();
    void restoreInitial();

    const Font* font_;
    Fixed cursorX_;
    Fixed cursorY_;
    ScreenMode* next_;  // all screen modes, for resetAll()
};
