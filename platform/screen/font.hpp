#pragma once
// Bitmap fonts: one row byte per pixel row of a glyph, bit c set where
// column c (counted from the left) is drawn.
#include <cstdint>

struct Font {
    std::uint8_t height;          // pixel rows of every glyph
    std::uint8_t first;           // first character code with a glyph
    std::uint8_t last;            // last character code with a glyph
    const std::uint8_t* widths;   // width in pixels of each glyph, first..last
    const std::uint8_t* rows;     // height row bytes per glyph, first..last

    bool has(std::uint8_t c) const { return c >= first && c <= last; }
    std::uint8_t width(std::uint8_t c) const { return widths[c - first]; }
    std::uint8_t row(std::uint8_t c, int r) const { return rows[(c - first) * height + r]; }
    // The height row bytes of c's glyph.
    const std::uint8_t* glyph(std::uint8_t c) const { return rows + (c - first) * height; }
};

// The built-in 6-pixel font for the characters 0x20 to 0x7E.
class TIC80 {
public:
    static const Font& font();
};
