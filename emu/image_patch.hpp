#pragma once
// Changes a word of a loaded image's flash, found by symbol: how tools set
// the words an image keeps for them (the chip board's image options) before
// they run it.
#include <cstdint>
#include <string>

#include "firmware_image.hpp"

namespace emu {

// The word at symbol + offset becomes value; false if the image has no such
// symbol or the word lies outside its flash.
inline bool patchWord(FirmwareImage& image, const std::string& symbol, std::uint32_t offset, std::uint32_t value) {
    const auto base = image.symbols.find(symbol);
    if (!base) return false;
    const std::uint64_t at = std::uint64_t{*base} + offset;
    if (at + 4 > image.flash.size()) return false;
    for (unsigned i = 0; i < 4; ++i) image.flash[static_cast<std::size_t>(at) + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
}

}  // namespace emu

namespace emu::imageOptions {
// The demo's options in the chip image (demo/lpc11u68/image_options.hpp).
inline const std::string symbol = "crossfadeImageOptions";
constexpr std::uint32_t startFrame = 0;    // the frame the demo starts from
constexpr std::uint32_t portableRows = 4;  // non-zero: the portable row loop instead of the chip's own
}  // namespace emu::imageOptions
