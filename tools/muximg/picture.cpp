/*
 * Looks up each pixel's palette colour, masking the index to 0-15 to stay within the array.
 */
#include "picture.hpp"

namespace muximg {

std::vector<Rgb> colours(const IndexedPicture& picture) {
    std::vector<Rgb> out(picture.index.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = picture.palette[picture.index[i] & 15u];
    return out;
}

}  // namespace muximg
