/*
 * Fits a panel into a window by the smaller ratio: 1000x500 around 240x136 gives scale 3 at
 * 140,46.
 */
#include "layout.hpp"

#include <algorithm>

namespace sim {

Placement placePanel(int windowWidth, int windowHeight, int panelWidth, int panelHeight) {
    const int scale = std::max(1, std::min(windowWidth / panelWidth, windowHeight / panelHeight));
    const int w = panelWidth * scale, h = panelHeight * scale;
    return {scale, (windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

}  // namespace sim
