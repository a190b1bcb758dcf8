// muximg: makes the demo's two-picture image from two 256 x 256 PNGs.
#include <cstdio>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "command_line.hpp"
#include "cpp_source.hpp"
#include "load_picture.hpp"
#include "mux_image.hpp"
#include "output_file.hpp"

namespace {

constexpr int inputError = 2;
constexpr int outputError = 1;

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "muximg: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string imageBytes = std::to_string(imgmux::size) + " bytes";
    CLI::App app{"muximg: makes the two-picture image (palette A, palette B, 256 x 256 bytes of\n"
                 "two 4-bit indices, trailer 0xFF 0xFF; " + imageBytes + ") from two 256 x 256 PNGs."};
    std::string pathA, pathB, output, cppPath, previewA, previewB;
    muximg::PictureOptions a, b;
    bool dither = false, reduce = false;
    int previewScale = 1;
    app.add_option("A.png", pathA, "Picture A (bits 0-3 of each pixel byte)")->required();
    app.add_option("B.png", pathB, "Picture B (bits 4-7 of each pixel byte)")->required();
    app.add_option("-o,--output", output, "Write the image, " + imageBytes);
    app.add_option("--cpp", cppPath, "Write the image as C++ source defining imgmux::bin()");
    app.add_option("--palette-a", a.palettePath, "Map picture A to the 16 colours of this palette file");
    app.add_option("--palette-b", b.palettePath, "Map picture B to the 16 colours of this palette file");
    app.add_flag("--dither", dither, "Floyd-Steinberg error diffusion when mapping to a palette");
    app.add_flag("--reduce", reduce, "Reduce a picture of more than 16 colours that has no palette file to 16 colours");
    app.add_flag("--flip-a", a.flip, "Store picture A bottom row first");
    app.add_option("--preview-a", previewA, "Write picture A as decoded from the image, as a PNG");
    app.add_option("--preview-b", previewB, "Write picture B as decoded from the image, as a PNG");
    app.add_option("--preview-scale", previewScale, "Pixel size of the previews")
        ->check(CLI::Range(1, 8))
        ->capture_default_str();
    app.footer(
        "Colours: with --palette-a/-b every pixel takes the nearest colour of the palette\n"
        "(squared RGB distance), with --dither spreading the error. Without a palette a\n"
        "picture of at most 16 colours keeps its own, indexed in order of first appearance\n"
        "(row by row, unused entries black); one of more colours is refused unless --reduce\n"
        "is given, which picks 16 colours by splitting boxes of colours where the squared\n"
        "error falls most (a refinement of median cut). --dither applies there too.\n"
        "\n"
        "Palette file: text, exactly 16 lines of six hex digits RRGGBB (e.g. E4DEDC), the\n"
        "colour of index 0 first. Blank lines and lines starting with '#' are ignored.\n"
        "\n"
        "Previews are shown upright (a --flip-a is undone). Outputs are written whole or\n"
        "not at all. Exit status: 0 done, 2 bad arguments or input, 1 an output could not\n"
        "be written.");

    if (const auto status = sim::parseCommandLine(app, argc, argv)) return *status;
    if (output.empty() && cppPath.empty() && previewA.empty() && previewB.empty())
        return fail(inputError, "nothing to write: give -o, --cpp, --preview-a or --preview-b (see --help)");
    a.dither = b.dither = dither;
    a.reduce = b.reduce = reduce;

    std::string error;
    muximg::IndexedPicture pictureA, pictureB;
    if (!muximg::loadPicture(pathA, a, pictureA, error)) return fail(inputError, error);
    if (!muximg::loadPicture(pathB, b, pictureB, error)) return fail(inputError, error);
    const std::vector<std::uint8_t> image = muximg::muxImage(pictureA, pictureB);

    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    if (!output.empty() && !muximg::writeFileWhole(output, bytes, error)) return fail(outputError, error);
    if (!cppPath.empty() && !muximg::writeFileWhole(cppPath, muximg::cppSource(image), error))
        return fail(outputError, error);
    const int previewSide = muximg::side * previewScale;
    if (!previewA.empty()) {
        const auto pixels = muximg::previewPixels(muximg::pictureA(image.data()), a.flip, previewScale);
        if (!sim::writeRgbPng(previewA, pixels, previewSide, previewSide, error)) return fail(outputError, error);
    }
    if (!previewB.empty()) {
        const auto pixels = muximg::previewPixels(muximg::pictureB(image.data()), false, previewScale);
        if (!sim::writeRgbPng(previewB, pixels, previewSide, previewSide, error)) return fail(outputError, error);
    }
    return 0;
}
