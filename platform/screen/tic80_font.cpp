#include "screen/font.hpp"

#include <array>
#include <cstdint>

namespace {

constexpr int kHeight = 6;
constexpr int kFirst = 0x20;
constexpr int kLast = 0x7E;
constexpr int kCount = kLast - kFirst + 1;

// The glyphs, drawn as a sheet. Each strip holds consecutive characters
// (named in the comment above it) as six rows, top row first; '#' is a drawn
// pixel, '.' a blank one, and glyphs are separated by one space. A glyph's
// width is the length of its run, blank columns included. Capitals and
// digits stand on rows 0 to 4; lower case has its x-height on rows 1 to 4,
// ascenders from row 0 and descenders down to row 5.
struct Strip {
    const char* row[kHeight];
};

constexpr Strip kSheet[] = {
    //    sp   !   "   #     $     %     &     '   (   )   *     +   ,   -   .   /
    {{".... .#. #.# .#.#. .#### ##..# .#... .#. ..# #.. ..... ... ... ... ... ..#",
      ".... .#. #.# ##### #.#.. ##.#. #.#.. .#. .#. .#. #.#.# .#. ... ... ... ..#",
      ".... .#. ... .#.#. .###. ..#.. .##.# ... .#. .#. .###. ### ... ### ... .#.",
      ".... ... ... ##### ..#.# .#.## #..#. ... .#. .#. #.#.# .#. ... ... ... #..",
      ".... .#. ... .#.#. ####. #..## .##.# ... ..# #.. ..... ... .#. ... .#. #..",
      ".... ... ... ..... ..#.. ..... ..... ... ... ... ..... ... #.. ... ... ..."}},
    //    0     1    2     3     4     5     6     7     8     9      :   ;   <   =    >   ?
    {{".###. .#.. .###. ####. #..#. ##### .###. ##### .###. .###.. ... ... ..# .... #.. .##.",
      "#..## ##.. #...# ....# #..#. #.... #.... ....# #...# #...#. .#. .#. .#. #### .#. #..#",
      "#.#.# .#.. ..##. .###. ##### ####. ####. ...#. .###. .####. ... ... #.. .... ..# ..#.",
      "##..# .#.. .#... ....# ...#. ....# #...# ..#.. #...# ....#. .#. .#. .#. #### .#. ....",
      ".###. ###. ##### ####. ...#. ####. .###. ..#.. .###. .###.. ... #.. ..# .... #.. ..#.",
      "..... .... ..... ..... ..... ..... ..... ..... ..... ...... ... ... ... .... ... ...."}},
    //    @     A    B    C    D    E    F    G    H    I   J    K    L    M     N    O
    {{".###. .##. ###. .### ###. #### #### .### #..# ### ...# #..# #... #...# #..# .##.",
      "#...# #..# #..# #... #..# #... #... #... #..# .#. ...# #.#. #... ##.## ##.# #..#",
      "#.### #### ###. #... #..# ###. ###. #.## #### .#. ...# ##.. #... #.#.# #.## #..#",
      "#.#.# #..# #..# #... #..# #... #... #..# #..# .#. #..# #.#. #... #...# #..# #..#",
      "#.### #..# ###. .### ###. #### #... .### #..# ### .##. #..# #### #...# #..# .##.",
      ".#... .... .... .... .... .... .... .... .... ... .... .... .... ..... .... ...."}},
    //    P    Q    R    S    T     U    V     W     X     Y     Z    [   \   ]   ^   _
    {{"###. .##. ###. .### ##### #..# #...# #...# #...# #...# #### .## #.. ##. .#. ....",
      "#..# #..# #..# #... ..#.. #..# #...# #...# .#.#. .#.#. ...# .#. #.. .#. #.# ....",
      "###. #..# ###. .##. ..#.. #..# .#.#. #.#.# ..#.. ..#.. ..#. .#. .#. .#. ... ....",
      "#... #.#. #.#. ...# ..#.. #..# .#.#. ##.## .#.#. ..#.. .#.. .#. ..# .#. ... ....",
      "#... .#.# #..# ###. ..#.. .##. ..#.. #...# #...# ..#.. #### .## ..# ##. ... ....",
      ".... .... .... .... ..... .... ..... ..... ..... ..... .... ... ... ... ... ####"}},
    //    `   a    b    c    d    e    f    g    h    i   j   k    l   m     n    o
    {{"#.. .... #... .... ...# .... ..## .... #... .#. ..# #... ##. ..... .... ....",
      ".#. .### ###. .### .### .##. .#.. .### ###. ... ... #..# .#. ##.#. ###. .##.",
      "... #..# #..# #... #..# #### ###. #..# #..# ##. ..# #.#. .#. #.#.# #..# #..#",
      "... #..# #..# #... #..# #... .#.. .### #..# .#. ..# ###. .#. #.#.# #..# #..#",
      "... .### ###. .### .### .### .#.. ...# #..# ### ..# #..# ..# #.#.# #..# .##.",
      "... .... .... .... .... .... .... ###. .... ... ##. .... ... ..... .... ...."}},
    //    p    q    r    s     t    u    v     w     x    y    z    {   |   }   ~
    {{".... .... .... ..... .#.. .... ..... ..... .... .... .... .## .#. ##. ....",
      "###. .### #.## .###. ###. #..# #...# #...# #..# #..# #### .#. .#. .#. .#.#",
      "#..# #..# ##.. ##... .#.. #..# #...# #.#.# .##. #..# ..#. #.. .#. ..# #.#.",
      "###. .### #... ..##. .#.. #..# .#.#. #.#.# .##. .### .#.. .#. .#. .#. ....",
      "#... ...# #... ###.. ..## .### ..#.. .#.#. #..# ...# #### .## .#. ##. ....",
      "#... ...# .... ..... .... .... ..... ..... .... .##. .... ... .#. ... ...."}},
};

struct Tables {
    std::array<std::uint8_t, kCount> widths{};
    std::array<std::uint8_t, kCount * kHeight> rows{};
    bool wellFormed = false;
};

// Turns the sheet into width and row bytes (bit c = column c from the left).
// wellFormed stays false if a strip's rows disagree, a glyph is narrower than
// 3 or wider than 6, a row holds anything but '#' and '.', or the sheet does
// not cover exactly kFirst..kLast.
constexpr Tables build() {
    Tables t;
    int glyph = 0;
    for (const Strip& strip : kSheet) {
        int pos = 0;
        for (;;) {
            const char* top = strip.row[0];
            int width = 0;
            while (top[pos + width] == '#' || top[pos + width] == '.') ++width;
            if (width < 3 || width > 6 || glyph >= kCount) return t;
            for (int r = 0; r < kHeight; ++r) {
                std::uint8_t bits = 0;
                for (int c = 0; c < width; ++c) {
                    const char px = strip.row[r][pos + c];
                    if (px == '#') {
                        bits = static_cast<std::uint8_t>(bits | 1u << c);
                    } else if (px != '.') {
                        return t;
                    }
                }
                if (strip.row[r][pos + width] != top[pos + width]) return t;
                t.rows[glyph * kHeight + r] = bits;
            }
            t.widths[glyph] = static_cast<std::uint8_t>(width);
            ++glyph;
            if (top[pos + width] == '\0') break;
            if (top[pos + width] != ' ') return t;
            pos += width + 1;
        }
    }
    t.wellFormed = glyph == kCount;
    return t;
}

constexpr Tables kTables = build();
static_assert(kTables.wellFormed, "malformed glyph sheet");

constexpr Font kFont{kHeight, kFirst, kLast, kTables.widths.data(), kTables.rows.data()};

}  // namespace

const Font& TIC80::font() { return kFont; }
