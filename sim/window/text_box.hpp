#pragma once
// A box of text lines drawn with one of the game library's bitmap fonts, for
// the window's messages and its list of keys: light text on a dark ground in
// a light frame, one font pixel per box pixel (the window scales it up). A
// tab in a line starts its second column; second columns line up.
#include <cstdint>
#include <string>
#include <vector>

#include "screen/font.hpp"

namespace sim {

struct TextBox {
    static constexpr std::uint32_t ground = 0xFF182030, frame = 0xFFE0B040, ink = 0xFFFFFFFF;  // ARGB
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // ARGB8888, row by row
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Characters the font has no glyph for are drawn as '?'.
TextBox drawTextBox(const std::vector<std::string>& lines, const Font& font);

}  // namespace sim
