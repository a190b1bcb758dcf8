#pragma once
// The two-picture mux image: palette A (16 x RGB), palette B (16 x RGB), a
// 256 x 256 grid of bytes (picture A's index in bits 0-3, picture B's in bits
// 4-7, row by row) and a two-byte trailer (0xFF 0xFF). Constant program
// memory, read in place. The one home of this layout: the demo reads it, the
// muximg tool writes it, the build checks the embedded file against it.
#include <cstddef>
#include <cstdint>

namespace imgmux {

constexpr int side = 256;                // the grid is side x side bytes
constexpr std::size_t paletteColours = 16;
constexpr std::size_t paletteBytes = 3 * paletteColours;
constexpr std::size_t gridBytes = static_cast<std::size_t>(side) * side;
constexpr std::size_t trailerBytes = 2;

// Byte offsets of the parts, and the whole image's size.
constexpr std::size_t paletteAOffset = 0;
constexpr std::size_t paletteBOffset = paletteAOffset + paletteBytes;
constexpr std::size_t gridOffset = paletteBOffset + paletteBytes;
constexpr std::size_t trailerOffset = gridOffset + gridBytes;
constexpr std::size_t size = trailerOffset + trailerBytes;

// Address of the first of the image's bytes.
const std::uint8_t* bin();

}  // namespace imgmux
