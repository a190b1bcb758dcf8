#pragma once
// The demo's options in the image's flash (options.hpp), two words a tool
// may change before it runs the image (the emulator's tests and benchmark
// do). The image as built starts at frame 0 on the chip's own row path.
#include "options.hpp"

namespace image {

// Read through volatile, so that a changed image is obeyed. The plain name
// is what a tool looks up in the image's symbols.
extern "C" const volatile crossfade::Options crossfadeImageOptions;

}  // namespace image
