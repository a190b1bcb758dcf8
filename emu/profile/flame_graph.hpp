#pragma once
// A flame graph of cycles as a self-contained SVG: one rectangle per frame,
// its width proportional to the cycles spent in it and above it, callers
// below callees, the whole run ("all") at the bottom. Each frame has a
// <title> tooltip with its cycles and share; a click zooms to a frame (a
// small inline script), a click on "all" zooms out.
#include <string>
#include <vector>

#include "profiler.hpp"

namespace emu {

struct FlameGraphLayout {
    double width = 1200;       // of the frames' area, in px
    double margin = 10;
    double frameHeight = 16;
    double minWidth = 0.1;     // narrower frames (and what is above them) are left out
};

std::string flameGraphSvg(const std::vector<Profiler::Stack>& stacks, const std::string& title,
                          const FlameGraphLayout& layout = {});

}  // namespace emu
