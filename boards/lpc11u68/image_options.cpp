#include "image_options.hpp"

namespace image {
// In flash with the constants (a volatile object would otherwise go to RAM
// with the initialised data), so that the image's bytes hold it.
extern "C" __attribute__((used, section(".rodata.crossfadeImageOptions"))) const volatile Options
    crossfadeImageOptions = {0, 0};
}  // namespace image
