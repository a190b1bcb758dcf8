#pragma once
// Two words in the image's flash that a tool may change before it runs the
// image (the emulator's tests and benchmark do): the frame the demo starts
// from, and whether the rows go through the portable loop instead of the
// chip's own path. The image as built starts at frame 0 on the chip's path.
#include <cstdint>

namespace image {

struct Options {
    std::int32_t startFrame;
    std::uint32_t portableRows;  // non-zero: the portable row loop
};

// Read through volatile, so that a changed image is obeyed. The plain name
// is what a tool looks up in the image's symbols.
extern "C" const volatile Options crossfadeImageOptions;

}  // namespace image
