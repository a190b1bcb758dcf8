#include "imgmux.hpp"

namespace imgmux {

const std::uint8_t* bin() {
    // The bytes of imgmux.bin, placed here by the build; a constant local
    // array, so it stays in read-only memory and is read in place.
    static const std::uint8_t image[size] = {
#include "imgmux_bytes.inc"
    };
    return image;
}

}  // namespace imgmux
