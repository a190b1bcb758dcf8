#include "image_options.hpp"

#include <cstddef>

// A tool patches the words at these offsets (emu/image_patch.hpp).
static_assert(sizeof(crossfade::Options) == 8);
static_assert(offsetof(crossfade::Options, startFrame) == 0);
static_assert(offsetof(crossfade::Options, portableRows) == 4);

namespace image {
// In flash with the constants (a volatile object would otherwise go to RAM
// with the initialised data), so that the image's bytes hold it.
extern "C" __attribute__((used, section(".rodata.crossfadeImageOptions"))) const volatile crossfade::Options
    crossfadeImageOptions = {0, 0};
}  // namespace image
