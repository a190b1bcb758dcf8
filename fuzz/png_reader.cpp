// muximg's picture reader (PNG through libpng, then the palette choice):
// any file is read or refused with a message naming it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/muximg/load_picture.hpp"

namespace {

// The input as a file: the reader takes a path.
std::string inputPath() {
    static const std::string path = [] {
        char name[] = "/tmp/png-reader-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = inputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    muximg::PictureOptions options;
    // The file's length picks the colour options, so that all are tried.
    options.reduce = (size & 1u) != 0;
    options.dither = (size & 2u) != 0;
    options.flip = (size & 4u) != 0;
    muximg::IndexedPicture picture;
    std::string error;
    if (!muximg::loadPicture(path, options, picture, error) && error.rfind(path + ": ", 0) != 0) std::abort();
    return 0;
}
