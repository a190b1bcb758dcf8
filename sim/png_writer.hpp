#pragma once
// The panel as an 8-bit RGB PNG. Each RGB565 channel is widened by bit
// replication (5 bits r -> r << 3 | r >> 2, 6 bits g -> g << 2 | g >> 4), so
// the PNG converts back to the panel exactly.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.hpp"

namespace sim {

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb widen(std::uint16_t rgb565);
std::uint16_t narrow(Rgb c);

// Writes width x height RGB565 pixels (row-major) as a PNG. On failure
// returns false and sets error; the file is written whole or not at all (see
// output_file.hpp).
bool writePng(const std::string& path, const std::uint16_t* pixels, int width, int height, std::string& error);
// Writes 8-bit RGB pixels as a PNG, the same way.
bool writeRgbPng(const std::string& path, const std::vector<Rgb>& pixels, int width, int height, std::string& error);
// Writes 8-bit RGB pixels as a PNG into an open output, leaving it to the
// caller to commit (for outputs that appear together or not at all).
bool writeRgbPng(files::OutputFile& file, const std::vector<Rgb>& pixels, int width, int height, std::string& error);

// The largest picture readPng() reads (64 M pixels); larger ones are refused
// before anything is allocated.
constexpr std::uint64_t maxPngPixels = std::uint64_t{1} << 26;

// Reads an 8-bit RGB (or RGBA, alpha dropped) PNG.
bool readPng(const std::string& path, std::vector<Rgb>& pixels, int& width, int& height, std::string& error);
// Reads only the size a PNG's header states.
bool readPngSize(const std::string& path, int& width, int& height, std::string& error);

}  // namespace sim
