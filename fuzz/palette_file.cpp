// muximg's palette-file reader: any text is read or refused with a short
// message naming the file.
#include <cstdlib>
#include <string>

#include "tools/muximg/palette_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    muximg::Palette palette{};
    std::string error;
    if (muximg::parsePaletteText(text, "palette.txt", palette, error)) {
        // What was read is written back the same.
        muximg::Palette again{};
        if (!muximg::parsePaletteText(muximg::paletteText(palette), "again.txt", again, error) || again != palette)
            std::abort();
        return 0;
    }
    if (error.rfind("palette.txt", 0) != 0 || error.size() > 200) std::abort();
    return 0;
}
