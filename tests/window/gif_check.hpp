#pragma once
// Decoding a recorded GIF (with giflib) and holding it against panels.
#include <string>
#include <vector>

#include "run_helpers.hpp"

namespace wtest {

struct GifFrame {
    Picture picture;
    int delayCs = -1;
    int paletteSize = 0;
};

struct DecodedGif {
    int width = 0, height = 0;
    bool loops = false;  // carries the loop-for-ever extension
    std::vector<GifFrame> frames;
};

// Fails the test when the file does not decode.
DecodedGif decodeGif(const std::string& path);

// Number of distinct colours of a picture.
std::size_t colourCount(const Picture& p);

// The GIF has one frame per panel, each shown delayCs; a frame whose panel
// has 256 colours or fewer is exact, and one with more is close (mean error
// per channel under 2 of 255, no pixel off by more than 64).
void expectGifShows(const std::string& path, const std::vector<Picture>& panels, int delayCs);

}  // namespace wtest
