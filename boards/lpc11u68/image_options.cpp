#include "image_options.hpp"

namespace image {
extern "C" __attribute__((used)) const volatile Options crossfadeImageOptions = {0, 0};
}  // namespace image
