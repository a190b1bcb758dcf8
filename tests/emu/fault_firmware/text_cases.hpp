#pragma once
// Text at the screen's edges, drawn the same way by a program for the chip
// and by the desktop build, so that their panels can be compared: glyphs cut
// by each edge, glyphs wholly off the screen, a wrap at the right margin and
// a newline.
#include "runtime/fixed.hpp"
#include "runtime/string.hpp"
#include "screen/screen_mode.hpp"

inline void drawTextCases(ScreenMode& screen) {
    struct Case {
        std::int32_t x, y, colour;
        const char* text;
    };
    const Case cases[] = {
        {-3, 20, 0xF800, "cut on the left"},
        {-200, 30, 0x07E0, "wholly off to the left"},
        {200, 40, 0x001F, "WWWW cut on the right"},
        {219, 50, 0xFFFF, "@@"},
        {30, -3, 0xFFE0, "cut at the top"},
        {30, 172, 0x07FF, "cut at the bottom"},
        {30, 176, 0xF81F, "below the screen"},
        {10, 80, 0x8410, "a long line that wraps at the right margin and goes on\nafter a newline"},
        {0, 120, 0x1234, "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"},
    };
    for (const Case& c : cases) {
        screen.textColor = c.colour;
        screen.setTextPosition(Fixed(c.x), Fixed(c.y));
        screen.print(String(c.text));
    }
}
