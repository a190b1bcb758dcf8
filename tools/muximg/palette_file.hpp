#pragma once
// Palette files: text, one colour per line as six hex digits RRGGBB
// (e.g. "E4DEDC"), exactly 16 colours. Blank lines and lines starting with
// '#' are ignored; spaces around a colour are allowed.
#include <string>

#include "picture.hpp"

namespace muximg {

// Reads a palette file. On a problem returns false with a message naming
// the file (and the line, where there is one).
bool readPaletteFile(const std::string& path, Palette& palette, std::string& error);

// The palette in the same format, one colour per line.
std::string paletteText(const Palette& palette);

}  // namespace muximg
