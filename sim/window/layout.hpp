#pragma once
// Where the panel goes in a window: the largest whole-number scale that fits
// (at least 1), centred, the rest black. Whole numbers keep every panel
// pixel an exact square of window pixels.
namespace sim {

struct Placement {
    int scale;
    int x, y;           // top-left corner in the window (negative: cut off)
    int width, height;  // the scaled panel
    friend bool operator==(const Placement&, const Placement&) = default;
};

Placement placePanel(int windowWidth, int windowHeight, int panelWidth, int panelHeight);

}  // namespace sim
