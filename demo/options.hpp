#pragma once
// What the build for a board tells the demo about a run, one small struct
// each board fills: the chip's image holds one in flash, where a tool may
// change it before it runs the image (lpc11u68/image_options.hpp); the
// desktop front-end fills one from its command line; the web page runs the
// defaults. No board knows the demo: the demo's build picks the parts it
// has for a board (demo/CMakeLists.txt).
#include <cstdint>

namespace crossfade {

struct Options {
    // The animation's frame at power-on (the A button still restarts it
    // from frame 0).
    std::int32_t startFrame = 0;
    // Non-zero: the rows go through the portable loop even where the build
    // has a faster path of its own, so that both can be measured on one
    // image. Read by that path each frame (the chip's reads the image's
    // copy); a build without one has only the portable loop.
    std::uint32_t portableRows = 0;
};

}  // namespace crossfade
