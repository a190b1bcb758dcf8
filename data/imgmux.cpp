#include "imgmux.hpp"

namespace imgmux {

const std::uint8_t* bin() {
    // The bytes of imgmux.bin, placed here by the build; a constant local
    // array, so it stays in read-only memory and is read in place.
    static const std::uint8_t image[] = {
#include "imgmux_bytes.inc"
    };
    static_assert(sizeof image == size, "imgmux.bin is not the size of the image layout in imgmux.hpp");
    return image;
}

}  // namespace imgmux
