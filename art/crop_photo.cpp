// crop_photo: cuts a square out of a photograph and scales it to 256 x 256
// by area averaging (each output pixel is the mean of the source area it
// covers, partly covered source pixels weighted by the covered fraction).
// Integer arithmetic only, so the result is the same on every machine.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/command_line.hpp"

#include "sim/png_writer.hpp"

namespace {

constexpr int out = 256;

// Weight of source pixel s (0-based) in output pixel o, where the output
// covers `size` source pixels: overlap of [o*size, (o+1)*size) and
// [s*out, (s+1)*out), in units of 1/out of a source pixel.
std::int64_t overlap(int o, int s, int size) {
    const std::int64_t lo = std::max<std::int64_t>(std::int64_t{o} * size, std::int64_t{s} * out);
    const std::int64_t hi = std::min<std::int64_t>(std::int64_t{o + 1} * size, std::int64_t{s + 1} * out);
    return hi > lo ? hi - lo : 0;
}

}  // namespace

int main(int argc, char** argv) {
    cmdline::App app{"crop_photo: cuts the square SIZE x SIZE at (X, Y) out of a PNG and scales it to 256 x 256"};
    std::string input, output;
    int x0 = 0, y0 = 0, size = 0;
    app.option("input", input, "Photograph (PNG)").required();
    app.option("output", output, "The 256 x 256 result (PNG)").required();
    app.option("--x", x0, "Left edge of the square").required();
    app.option("--y", y0, "Top edge of the square").required();
    app.option("--size", size, "Side of the square, at least 256").required().check(cmdline::range(256, 1 << 14));
    if (const auto status = sim::parseCommandLine(app, argc, argv, "crop_photo")) return *status;

    std::vector<sim::Rgb> pixels;
    int width = 0, height = 0;
    std::string error;
    if (!sim::readPng(input, pixels, width, height, error)) {
        std::fprintf(stderr, "crop_photo: %s\n", error.c_str());
        return 2;
    }
    if (x0 < 0 || y0 < 0 || x0 + size > width || y0 + size > height) {
        std::fprintf(stderr, "crop_photo: %s: the square does not fit in the %d x %d picture\n", input.c_str(), width,
                     height);
        return 2;
    }
    std::vector<sim::Rgb> result(static_cast<std::size_t>(out) * out);
    // The weights of one output pixel add up to size in each axis.
    const std::int64_t total = std::int64_t{size} * size;
    for (int oy = 0; oy < out; ++oy) {
        const int sy0 = oy * size / out, sy1 = ((oy + 1) * size - 1) / out;
        for (int ox = 0; ox < out; ++ox) {
            const int sx0 = ox * size / out, sx1 = ((ox + 1) * size - 1) / out;
            std::int64_t sum[3] = {0, 0, 0};
            for (int sy = sy0; sy <= sy1; ++sy) {
                const std::int64_t wy = overlap(oy, sy, size);
                for (int sx = sx0; sx <= sx1; ++sx) {
                    const std::int64_t w = wy * overlap(ox, sx, size);
                    const sim::Rgb& c = pixels[static_cast<std::size_t>(y0 + sy) * width + (x0 + sx)];
                    sum[0] += w * c.r;
                    sum[1] += w * c.g;
                    sum[2] += w * c.b;
                }
            }
            auto avg = [&](int ch) { return static_cast<std::uint8_t>((sum[ch] + total / 2) / total); };
            result[static_cast<std::size_t>(oy) * out + ox] = sim::Rgb{avg(0), avg(1), avg(2)};
        }
    }
    if (!sim::writeRgbPng(output, result, out, out, error)) {
        std::fprintf(stderr, "crop_photo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
