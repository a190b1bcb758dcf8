#pragma once
// Palette files: text, one colour per line as six hex digits RRGGBB
// (e.g. "E4DEDC"), exactly 16 colours. Blank lines and lines starting with
// '#' are ignored; spaces around a colour are allowed.
#include <cstddef>
#include <string>

#include "picture.hpp"

namespace muximg {

// Reads a palette file. On a problem returns false with a message naming
// the file (and the line, where there is one).
bool readPaletteFile(const std::string& path, Palette& palette, std::string& error);
// The same from the file's content; path is only used in messages.
bool parsePaletteText(const std::string& content, const std::string& path, Palette& palette, std::string& error);

// The largest palette file read (16 lines of a colour take about 112 bytes).
constexpr std::size_t maxPaletteFileBytes = 64 * 1024;

// The palette in the same format, one colour per line.
std::string paletteText(const Palette& palette);

}  // namespace muximg
