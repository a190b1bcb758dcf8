/*
 * Packs two indexed pictures into one run of bytes and unpacks either of them again. Packing
 * appends the parts in order while unpacking reads at the imgmux offsets, so a change to the
 * layout must be made on both sides.
 */
#include "mux_image.hpp"

namespace muximg {

namespace {

void putPalette(std::vector<std::uint8_t>& out, const Palette& palette) {
    for (const Rgb& c : palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
}

// shift selects the half of each pixel byte: 0xA3 gives index 3 with shift 0 and index 10 with
// shift 4.
IndexedPicture unpack(const std::uint8_t* image, std::size_t paletteOffset, unsigned shift) {
    IndexedPicture p;
    for (int i = 0; i < paletteSize; ++i) {
        const std::uint8_t* c = image + paletteOffset + 3 * static_cast<std::size_t>(i);
        p.palette[static_cast<std::size_t>(i)] = Rgb{c[0], c[1], c[2]};
    }
    p.index.resize(pixelCount);
    for (std::size_t i = 0; i < pixelCount; ++i)
        p.index[i] = static_cast<std::uint8_t>((image[imgmux::gridOffset + i] >> shift) & 15u);
    return p;
}

}  // namespace

std::vector<std::uint8_t> muxImage(const IndexedPicture& a, const IndexedPicture& b) {
    std::vector<std::uint8_t> out;
    out.reserve(imgmux::size);
    putPalette(out, a.palette);
    putPalette(out, b.palette);
    // Index 3 in A and 10 in B make 0xA3. The masks keep a larger value from spilling into the
    // other picture's bits. Both index vectors must hold pixelCount entries.
    for (std::size_t i = 0; i < pixelCount; ++i)
        out.push_back(static_cast<std::uint8_t>((a.index[i] & 15u) | (b.index[i] & 15u) << 4));
    out.insert(out.end(), imgmux::trailerBytes, 0xFF);
    return out;
}

IndexedPicture pictureA(const std::uint8_t* image) { return unpack(image, imgmux::paletteAOffset, 0); }
IndexedPicture pictureB(const std::uint8_t* image) { return unpack(image, imgmux::paletteBOffset, 4); }

}  // namespace muximg
