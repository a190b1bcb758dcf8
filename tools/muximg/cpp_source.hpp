#pragma once
// The image as a C++ source file defining imgmux::bin(): a constant array
// local to the function, in read-only memory.
#include <cstdint>
#include <string>
#include <vector>

namespace muximg {

std::string cppSource(const std::vector<std::uint8_t>& image);

}  // namespace muximg
