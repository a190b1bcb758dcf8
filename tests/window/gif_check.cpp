/*
 * Decodes a GIF into full-canvas RGB frames and holds them against expected panels. expectGifShows
 * takes its frames from decodeGif and asks colourCount about each panel to choose between an exact
 * comparison and bounds on the error. Decoding problems are recorded as test failures and what was
 * read so far is still returned, so the frame count check has to come before frames are indexed.
 */
#include "gif_check.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace wtest {

DecodedGif decodeGif(const std::string& path) {
    DecodedGif out;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (gif == nullptr) {
        ADD_FAILURE() << path << ": cannot open as GIF (" << GifErrorString(code) << ")";
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << path << ": does not decode (" << GifErrorString(gif->Error) << ")";
        DGifCloseFile(gif, &code);
        return out;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            // The length is tested first so that memcmp reads no further than the block.
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0)
                out.loops = true;
        }
        GifFrame f;
        GraphicsControlBlock gcb;
        // Without a graphics control block the delay stays -1, which tells it from a stated delay
        // of 0.
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) f.delayCs = gcb.DelayTime;
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        // Pixels are compared with a panel one to one, so a partial frame, which would need
        // composing over earlier ones, is refused. Skipping it also shortens the frame list.
        if (map == nullptr || image.ImageDesc.Width != gif->SWidth || image.ImageDesc.Height != gif->SHeight ||
            image.ImageDesc.Left != 0 || image.ImageDesc.Top != 0) {
            ADD_FAILURE() << path << ": frame " << i << " is not a full frame with a colour map";
            continue;
        }
        f.paletteSize = map->ColorCount;
        f.picture.width = image.ImageDesc.Width;
        f.picture.height = image.ImageDesc.Height;
        for (int p = 0; p < f.picture.width * f.picture.height; ++p) {
            const GifColorType c = map->Colors[image.RasterBits[p]];
            f.picture.pixels.push_back({c.Red, c.Green, c.Blue});
        }
        out.frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &code);
    return out;
}

std::size_t colourCount(const Picture& p) {
    std::set<std::uint32_t> colours;
    // Each colour packs into one key: {1, 2, 3} becomes 0x010203.
    for (const sim::Rgb& c : p.pixels) colours.insert(std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b);
    return colours.size();
}

void expectGifShows(const std::string& path, const std::vector<Picture>& panels, int delayCs) {
    const DecodedGif gif = decodeGif(path);
    ASSERT_EQ(gif.frames.size(), panels.size()) << path;
    EXPECT_TRUE(gif.loops);
    ASSERT_FALSE(panels.empty());
    EXPECT_EQ(gif.width, panels[0].width);
    EXPECT_EQ(gif.height, panels[0].height);
    for (std::size_t i = 0; i < panels.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const GifFrame& f = gif.frames[i];
        EXPECT_EQ(f.delayCs, delayCs);
        EXPECT_LE(f.paletteSize, 256);
        ASSERT_EQ(f.picture.pixels.size(), panels[i].pixels.size());
        // A GIF palette holds at most 256 colours, so only such panels can be exact. Empty
        // pictures also end here, before the division below.
        if (colourCount(panels[i]) <= 256) {
            EXPECT_EQ(f.picture.pixels, panels[i].pixels);
            continue;
        }
        long total = 0;
        int worst = 0;
        for (std::size_t p = 0; p < f.picture.pixels.size(); ++p) {
            const sim::Rgb a = f.picture.pixels[p], b = panels[i].pixels[p];
            for (int d : {a.r - b.r, a.g - b.g, a.b - b.b}) {
                total += std::abs(d);
                worst = std::max(worst, std::abs(d));
            }
        }
        // Three differences per pixel: for 32 pixels the total must stay below 192.
        EXPECT_LT(static_cast<double>(total) / (3.0 * f.picture.pixels.size()), 2.0);
        EXPECT_LE(worst, 64);
    }
}

}  // namespace wtest
