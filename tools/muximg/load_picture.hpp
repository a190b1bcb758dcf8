#pragma once
// Reading one picture for the image: a 256 x 256 PNG reduced to 16 colours,
// either mapped to a given palette or with its own colours.
#include <string>

#include "picture.hpp"

namespace muximg {

struct PictureOptions {
    std::string palettePath;  // empty: the picture's own colours
    bool dither = false;      // Floyd-Steinberg when mapping to the palette
    bool reduce = false;      // without a palette: reduce one of more than 16 colours
    bool flip = false;        // store the rows bottom to top
};

// With a palette file every pixel takes the nearest palette colour. Without
// one a picture of at most 16 colours keeps them exactly; one with more is
// an error unless reduce is set. On a problem returns false with a message
// naming the file.
bool loadPicture(const std::string& path, const PictureOptions& options, IndexedPicture& picture, std::string& error);

// The picture as stored decoded back to colours, in the input's row order
// (a flip undone), each pixel scale x scale.
std::vector<Rgb> previewPixels(const IndexedPicture& picture, bool flipped, int scale);

}  // namespace muximg
