/*
 * Converts between RGB565 and 8-bit RGB, and moves pictures to and from PNG files. Both path-based
 * writers go through one helper that opens an output, encodes into it and commits it; the overload
 * taking an open output only encodes. Writing uses libpng's row interface, whose errors come back
 * by longjmp, while reading uses its simplified png_image interface, whose errors come back as
 * return values.
 */
#include "png_writer.hpp"

#include <png.h>

#include <cstdio>

#include "files/output_file.hpp"

namespace sim {

// Copying the top bits into the low ones spreads each channel over 0 to 255: red 31 gives 248 | 7
// = 255, and red 16 gives 128 | 4 = 132.
Rgb widen(std::uint16_t c) {
    const unsigned r = (c >> 11) & 31u, g = (c >> 5) & 63u, b = c & 31u;
    return {static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
            static_cast<std::uint8_t>(b << 3 | b >> 2)};
}

// Keeps the top 5, 6 and 5 bits, which are the ones widen() shifted up, so narrow(widen(c)) == c:
// red 132 >> 3 is 16 again.
std::uint16_t narrow(Rgb c) {
    return static_cast<std::uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
}

namespace {

// Writes the PNG into file, which stays open.
bool writeRows(files::OutputFile& file, const std::vector<Rgb>& pixels, int width, int height, std::string& error) {
    const std::string& path = file.path();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        // Accepts null pointers, so one call covers the failure of either allocation.
        png_destroy_write_struct(&png, &info);
        error = path + ": out of memory";
        return false;
    }
    // A libpng error in the calls below jumps back here. Keep objects with destructors out of the
    // code after this point, since the jump would skip them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file.discard();
        error = path + ": write failed";
        return false;
    }
    png_init_io(png, file.stream());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Dumps are written every pass: zlib's fastest level and no row filter
    // (the panel's repeating texels compress as well without one), lossless.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rgb is three bytes without padding, so a row of pixels already is a row of PNG samples.
        // The cast to size_t keeps the index from overflowing an int; pixels must hold width *
        // height entries.
        auto* row = const_cast<png_bytep>(reinterpret_cast<const png_byte*>(&pixels[static_cast<std::size_t>(y) * width]));
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writeRows(const std::string& path, const std::vector<Rgb>& pixels, int width, int height, std::string& error) {
    files::OutputFile file;
    // The order matters: commit is reached only after every row and the end of the PNG have been
    // written.
    return file.open(path, error) && writeRows(file, pixels, width, height, error) && file.commit(error);
}

}  // namespace

bool writePng(const std::string& path, const std::uint16_t* pixels, int width, int height, std::string& error) {
    std::vector<Rgb> rgb(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = widen(pixels[i]);
    return writeRows(path, rgb, width, height, error);
}

bool writeRgbPng(const std::string& path, const std::vector<Rgb>& pixels, int width, int height, std::string& error) {
    static_assert(sizeof(Rgb) == 3);
    return writeRows(path, pixels, width, height, error);
}

bool writeRgbPng(files::OutputFile& file, const std::vector<Rgb>& pixels, int width, int height, std::string& error) {
    return writeRows(file, pixels, width, height, error);
}

bool readPngSize(const std::string& path, int& width, int& height, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    // The header's 31-bit sizes fit an int.
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    // A successful begin holds resources until the image is finished or freed; no pixels are read
    // here, so it is freed by hand.
    png_image_free(&image);
    return true;
}

bool readPng(const std::string& path, std::vector<Rgb>& pixels, int& width, int& height, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    // Multiplied in 64 bits, because 65536 x 65536 would wrap to 0 in 32. A picture of 8192 x 8192
    // is exactly at the limit and passes.
    if (std::uint64_t{image.width} * image.height > maxPngPixels) {
        error = path + ": picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels is too large to read";
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    // The black fill matters: with no background given, libpng blends transparent pixels onto what
    // the buffer holds.
    pixels.assign(static_cast<std::size_t>(width) * height, Rgb{0, 0, 0});
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace sim
