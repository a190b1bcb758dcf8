// draw_console: draws picture B, the front of a green handheld console with
// a face on its screen, in flat colours of a 16-colour palette. Shapes are
// painted back to front, each pixel tested at integer coordinates, so the
// picture is exact and the same on every machine.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim/command_line.hpp"

#include "tools/muximg/palette_file.hpp"
#include "tools/muximg/picture.hpp"

namespace {

using muximg::side;

// Palette indices by the role they play in the drawing.
enum Ink : std::uint8_t {
    body = 0,        // bright green
    white = 1,       // buttons, eye glints
    glare = 2,       // mint reflection on the screen
    rim = 3,         // light green edge, top and left
    buttonShade = 4, // lower part of a button
    backdrop = 5,    // behind the console
    shadow = 6,      // cast shadow, small pill buttons
    plate = 7,       // face plate around the screen
    ink = 8,         // near black: bezel, eyes
    shade = 9,       // darker green edge, speaker slits
    pad = 10,        // direction pad
    outline = 11,    // dark green
    label = 12,      // pale green strip
    screen = 13,     // blue
    cheek = 14,      // pink
    mouth = 15,      // dark red: mouth, power light
};

class Canvas {
public:
    Canvas() : index_(muximg::pixelCount, backdrop) {}

    void paint(Ink colour, const std::function<bool(int, int)>& inside) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (inside(x, y)) index_[static_cast<std::size_t>(y) * side + x] = colour;
    }

    const std::vector<std::uint8_t>& index() const { return index_; }

private:
    std::vector<std::uint8_t> index_;
};

bool inEllipse(int x, int y, int cx, int cy, int rx, int ry) {
    const long dx = x - cx, dy = y - cy;
    return dx * dx * ry * ry + dy * dy * rx * rx <= long{rx} * rx * ry * ry;
}

bool inCircle(int x, int y, int cx, int cy, int r) { return inEllipse(x, y, cx, cy, r, r); }

// Rectangle [x0, x1] x [y0, y1] with corners rounded to radius r.
bool inRoundRect(int x, int y, int x0, int y0, int x1, int y1, int r) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const int cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
    const int cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
    return inCircle(x, y, cx, cy, r);
}

auto roundRect(int x0, int y0, int x1, int y1, int r) {
    return [=](int x, int y) { return inRoundRect(x, y, x0, y0, x1, y1, r); };
}

auto circle(int cx, int cy, int r) {
    return [=](int x, int y) { return inCircle(x, y, cx, cy, r); };
}

auto ellipse(int cx, int cy, int rx, int ry) {
    return [=](int x, int y) { return inEllipse(x, y, cx, cy, rx, ry); };
}

void drawBody(Canvas& c) {
    c.paint(shadow, roundRect(46, 18, 221, 249, 20));
    c.paint(outline, roundRect(40, 12, 215, 243, 20));
    c.paint(shade, roundRect(43, 15, 212, 240, 17));
    c.paint(rim, roundRect(43, 15, 207, 235, 17));
    c.paint(body, roundRect(46, 18, 207, 235, 14));
    c.paint(plate, roundRect(54, 26, 199, 140, 10));
    c.paint(label, roundRect(124, 146, 196, 150, 2));
    c.paint(mouth, circle(64, 148, 3));  // power light
    for (int k = 0; k < 4; ++k) {        // speaker slits, slanting down to the right
        const int offset = -40 + 7 * k;
        c.paint(shade, [=](int x, int y) {
            const int d = (x - y) - offset;
            return d >= -1 && d <= 1 && x >= 178 && x <= 202 && y >= 206 && y <= 230;
        });
    }
}

void drawScreen(Canvas& c) {
    c.paint(ink, roundRect(60, 32, 193, 134, 6));
    c.paint(screen, roundRect(68, 38, 185, 128, 0));
    c.paint(glare, [](int x, int y) {
        if (x < 68 || x > 185 || y < 38 || y > 128) return false;
        const int d = (185 - x) + (y - 38);
        return (d >= 12 && d < 22) || (d >= 26 && d < 30);
    });
}

void drawFace(Canvas& c) {
    c.paint(cheek, ellipse(93, 97, 9, 5));
    c.paint(cheek, ellipse(160, 97, 9, 5));
    c.paint(ink, ellipse(106, 74, 8, 12));
    c.paint(ink, ellipse(147, 74, 8, 12));
    c.paint(white, circle(109, 69, 3));
    c.paint(white, circle(150, 69, 3));
    // A smile: the lower half of an ellipse, with a tongue.
    c.paint(mouth, [](int x, int y) { return y >= 92 && inEllipse(x, y, 126, 92, 15, 13); });
    c.paint(cheek, [](int x, int y) { return y >= 92 && inEllipse(x, y, 126, 92, 15, 13) && inEllipse(x, y, 126, 104, 8, 5); });
}

void drawControls(Canvas& c) {
    // Direction pad: a cross with a dark outline and a dimple.
    auto cross = [](int grow) {
        return [=](int x, int y) {
            return inRoundRect(x, y, 68 - grow, 173 - grow, 108 + grow, 189 + grow, 3) ||
                   inRoundRect(x, y, 80 - grow, 161 - grow, 96 + grow, 201 + grow, 3);
        };
    };
    c.paint(outline, cross(2));
    c.paint(pad, cross(0));
    c.paint(shade, circle(88, 181, 4));
    // A and B: white buttons with a shaded lower edge and a cast shadow.
    const int buttons[2][2] = {{150, 192}, {180, 174}};
    for (const auto& b : buttons) {
        c.paint(outline, circle(b[0] + 2, b[1] + 3, 13));
        c.paint(buttonShade, circle(b[0], b[1], 13));
        c.paint(white, circle(b[0], b[1] - 2, 11));
    }
    // Two small pill buttons.
    c.paint(shadow, roundRect(98, 214, 122, 220, 3));
    c.paint(shadow, roundRect(130, 214, 154, 220, 3));
}

}  // namespace

int main(int argc, char** argv) {
    cmdline::App app{"draw_console: draws picture B (256 x 256, flat colours of the palette file) as a PNG"};
    std::string palettePath, output;
    app.option("palette", palettePath, "Palette file of 16 colours (RRGGBB lines)").required();
    app.option("output", output, "The picture (PNG)").required();
    if (const auto status = sim::parseCommandLine(app, argc, argv, "draw_console")) return *status;
    muximg::IndexedPicture picture;
    std::string error;
    if (!muximg::readPaletteFile(palettePath, picture.palette, error)) {
        std::fprintf(stderr, "draw_console: %s\n", error.c_str());
        return 2;
    }
    Canvas canvas;
    drawBody(canvas);
    drawScreen(canvas);
    drawFace(canvas);
    drawControls(canvas);
    picture.index = canvas.index();
    if (!sim::writeRgbPng(output, muximg::colours(picture), side, side, error)) {
        std::fprintf(stderr, "draw_console: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
