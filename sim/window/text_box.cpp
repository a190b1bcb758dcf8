/*
 * Draws lines of text into a pixel box in two rounds: the first measures the lines to find the box
 * size and where the second column starts, the second writes the glyphs. drawText() does no
 * clipping, so it relies on the measuring having used the same widths and the same '?' substitute.
 */
#include "text_box.hpp"

#include <algorithm>

namespace sim {
namespace {

constexpr int border = 1;   // the frame
constexpr int padding = 2;  // between the frame and the text
constexpr int columnGap = 6;

std::uint8_t shown(const Font& font, char c) {
    // Through an unsigned type, so that characters above 127 do not become negative codes.
    const auto code = static_cast<std::uint8_t>(c);
    return font.has(code) ? code : static_cast<std::uint8_t>('?');
}

// Width in pixels of text, one blank column between glyphs.
int textWidth(const Font& font, const std::string& text) {
    int w = 0;
    for (char c : text) w += font.width(shown(font, c)) + 1;
    // Takes off the gap after the last glyph; empty text stays at 0.
    return std::max(0, w - 1);
}

void drawText(TextBox& box, const Font& font, const std::string& text, int x, int y) {
    for (char c : text) {
        const std::uint8_t g = shown(font, c);
        // Bit 0 of a row is its leftmost pixel.
        for (int r = 0; r < font.height; ++r)
            for (int col = 0; col < font.width(g); ++col)
                if ((font.row(g, r) >> col & 1) != 0) box.pixels[static_cast<std::size_t>(y + r) * box.width + x + col] = TextBox::ink;
        x += font.width(g) + 1;
    }
}

}  // namespace

TextBox drawTextBox(const std::vector<std::string>& lines, const Font& font) {
    // Gives width 0, which Overlay::draw() in window.cpp takes as nothing to draw.
    if (lines.empty()) return {};
    const int lineHeight = font.height + 2;
    int first = 0, width = 0;  // widest first column; widest line
    for (const std::string& line : lines) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) first = std::max(first, textWidth(font, line.substr(0, tab)));
    }
    for (const std::string& line : lines) {
        const std::size_t tab = line.find('\t');
        width = std::max(width, tab == std::string::npos
                                    ? textWidth(font, line)
                                    : first + columnGap + textWidth(font, line.substr(tab + 1)));
    }
    const int inset = border + padding;
    TextBox box;
    box.width = width + 2 * inset;
    // The two blank rows below the last line are dropped: two lines of a 6-pixel font make 2 * 8 -
    // 2 + 6 = 20.
    box.height = static_cast<int>(lines.size()) * lineHeight - 2 + 2 * inset;
    // All frame colour first; the loop then paints all but the outermost pixels.
    box.pixels.assign(static_cast<std::size_t>(box.width) * box.height, TextBox::frame);
    for (int y = border; y < box.height - border; ++y)
        std::fill_n(box.pixels.begin() + static_cast<std::ptrdiff_t>(y) * box.width + border, box.width - 2 * border,
                    TextBox::ground);
    int y = inset;
    for (const std::string& line : lines) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            drawText(box, font, line, inset, y);
        } else {
            drawText(box, font, line.substr(0, tab), inset, y);
            drawText(box, font, line.substr(tab + 1), inset + first + columnGap, y);
        }
        y += lineHeight;
    }
    return box;
}

}  // namespace sim
