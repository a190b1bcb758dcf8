#pragma once
// The two-picture mux image: palette A (16 x RGB), palette B (16 x RGB), a
// 256 x 256 grid of bytes (picture A's index in bits 0-3, picture B's in bits
// 4-7) and a two-byte trailer. Constant program memory, read in place.
#include <cstddef>
#include <cstdint>

namespace imgmux {

constexpr std::size_t paletteA = 0;
constexpr std::size_t paletteB = 48;
constexpr std::size_t pixels = 96;
constexpr std::size_t size = 65634;

// Address of the first of the image's bytes.
const std::uint8_t* bin();

}  // namespace imgmux
