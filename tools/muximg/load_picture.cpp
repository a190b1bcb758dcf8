/*
 * Turns a PNG into a palette and one index per pixel, and turns stored indices back into colours
 * for a preview. Loading stops at the first problem; otherwise it picks a palette, maps the pixels
 * to it and only then flips the rows, so dithering runs in the input's row order. A preview flips
 * a second time to restore that order.
 */
#include "load_picture.hpp"

#include <algorithm>
#include <filesystem>

#include "palette_file.hpp"
#include "quantize.hpp"

namespace muximg {

bool loadPicture(const std::string& path, const PictureOptions& options, IndexedPicture& picture, std::string& error) {
    std::vector<Rgb> pixels;
    int width = 0, height = 0;
    std::error_code ec;
    // The error_code overloads report trouble through ec instead of throwing. A directory exists
    // but is not a regular file, so it gets the first message.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = path + (std::filesystem::exists(path, ec) ? ": not a file" : ": no such file");
        return false;
    }
    // The size is checked before the pixels are read (and memory for them taken).
    if (!sim::readPngSize(path, width, height, error) ||
        ((width == side && height == side) && !sim::readPng(path, pixels, width, height, error))) {
        // The reader's message is "path: what libpng said".
        const std::string said = error.substr(std::min(error.size(), path.size() + 2));
        // said has lost the path, the colon and the space: with path "a.png", "a.png: bad header"
        // drops 7 characters and leaves "bad header". The min keeps substr from throwing on a
        // shorter message.
        error = path + ": not a valid PNG file (" + said + ")";
        return false;
    }
    // A picture of the wrong size gets here with its pixels unread, so this return must come
    // before they are used.
    if (width != side || height != side) {
        error = path + ": picture is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; it must be 256 x 256";
        return false;
    }
    // A palette file wins over the picture's own colours, and reduce is looked at only when those
    // exceed 16.
    if (!options.palettePath.empty()) {
        if (!readPaletteFile(options.palettePath, picture.palette, error)) return false;
    } else if (auto own = exactPalette(pixels)) {
        picture.palette = *own;
    } else if (options.reduce) {
        picture.palette = reducedPalette(pixels);
    } else {
        error = path + ": picture has " + std::to_string(countColours(pixels)) +
                " colours, more than 16; give a palette file or --reduce";
        return false;
    }
    // With an exact palette each pixel finds its own colour at distance 0, so dither then changes
    // nothing.
    picture.index = mapToPalette(pixels, side, side, picture.palette, options.dither);
    if (options.flip) picture.index = flipRows(picture.index, side, side);
    return true;
}

std::vector<Rgb> previewPixels(const IndexedPicture& picture, bool flipped, int scale) {
    std::vector<Rgb> upright = colours(picture);
    if (flipped) upright = flipRows(upright, side, side);
    const std::size_t w = static_cast<std::size_t>(side) * static_cast<std::size_t>(scale);
    std::vector<Rgb> out(w * w);
    // Integer division repeats each source pixel: at scale 3, output columns 6 to 8 all read
    // source column 2.
    for (std::size_t y = 0; y < w; ++y)
        for (std::size_t x = 0; x < w; ++x)
            out[y * w + x] = upright[(y / static_cast<std::size_t>(scale)) * side + x / static_cast<std::size_t>(scale)];
    return out;
}

}  // namespace muximg
