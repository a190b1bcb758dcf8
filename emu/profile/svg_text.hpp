#pragma once
// Text for SVG files: XML escapes and numbers.
#include <cstdint>
#include <string>

namespace emu {

// s with &, <, > and " escaped, for text and attribute values.
std::string xmlEscaped(const std::string& s);
// x with up to 'decimals' decimals, no exponent.
std::string svgNumber(double x, int decimals = 3);
// n with thousands separated by commas: "1,234,567".
std::string grouped(std::uint64_t n);

}  // namespace emu
