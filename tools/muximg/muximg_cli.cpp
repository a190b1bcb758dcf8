/*
 * Declares the options, lets the shared parser fill the Arguments, then makes the checks that span
 * several options: at least one output, and no clash between the files named. Settings shared by
 * both pictures are collected in locals and copied into each picture's options at the end. Only a
 * result of -1 means that the Arguments are complete.
 */
#include "muximg_cli.hpp"

#include <cstdio>

#include "sim/command_line.hpp"
#include "data/imgmux.hpp"
#include "sim/message.hpp"
#include "sim/option_checks.hpp"
#include "files/same_file.hpp"

namespace muximg {
namespace {

// The same number as main's inputError, so the help can describe bad arguments and bad input as
// one status.
constexpr int usageError = 2;

int fail(const std::string& message) {
    sim::say("muximg", message);
    return usageError;
}

}  // namespace

int parseArguments(int argc, const char* const* argv, Arguments& args) {
    // Built from the layout constant, so the size in the help text follows a change of the image's
    // layout.
    const std::string imageBytes = std::to_string(imgmux::size) + " bytes";
    cmdline::App app{"muximg: makes the two-picture image (palette A, palette B, 256 x 256 bytes of\n"
                 "two 4-bit indices, trailer 0xFF 0xFF; " + imageBytes + ") from two 256 x 256 PNGs."};
    // One flag serves both pictures, so the values land here first; args.a and args.b receive them
    // after the checks.
    bool dither = false, reduce = false;
    // Both pictures are required; the options that follow may be left out, and an empty string
    // then stands for "not given".
    app.option("A.png", args.pathA, "Picture A (bits 0-3 of each pixel byte)").required().check(sim::fileName());
    app.option("B.png", args.pathB, "Picture B (bits 4-7 of each pixel byte)").required().check(sim::fileName());
    app.option("-o,--output", args.output, "Write the image, " + imageBytes).check(sim::fileName());
    app.option("--cpp", args.cppPath, "Write the image as C++ source defining imgmux::bin()").check(sim::fileName());
    app.option("--palette-a", args.a.palettePath, "Map picture A to the 16 colours of this palette file")
        .check(sim::fileName());
    app.option("--palette-b", args.b.palettePath, "Map picture B to the 16 colours of this palette file")
        .check(sim::fileName());
    app.flag("--dither", dither, "Floyd-Steinberg error diffusion when mapping to a palette");
    app.flag("--reduce", reduce, "Reduce a picture of more than 16 colours that has no palette file to 16 colours");
    // Bound straight to picture A's options. Picture B has no such flag, so its flip keeps the
    // default false, which main relies on for the preview.
    app.flag("--flip-a", args.a.flip, "Store picture A bottom row first");
    app.option("--preview-a", args.previewA, "Write picture A as decoded from the image, as a PNG").check(sim::fileName());
    app.option("--preview-b", args.previewB, "Write picture B as decoded from the image, as a PNG").check(sim::fileName());
    // The upper limit bounds the memory of a preview: at 8 it is 256 * 8 = 2048 pixels on a side,
    // about 4 million in all.
    app.option("--preview-scale", args.previewScale, "Pixel size of the previews")
        .check(sim::wholeNumber(1, 8))
        .showDefault();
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
        "not at all.\n"
        "\n" +
        sim::exitStatusHelp("an output could not be written", "bad arguments or input"));

    // A value here means the run ends now, after help or a usage error; without one, parsing
    // succeeded.
    if (const auto status = sim::parseCommandLine(app, argc, argv, "muximg")) return *status;
    // Each output is optional by itself, so the need for at least one of them has to be tested by
    // hand.
    if (args.output.empty() && args.cppPath.empty() && args.previewA.empty() && args.previewB.empty())
        return fail("nothing to write: give -o, --cpp, --preview-a or --preview-b (see --help)");
    // The pictures and palettes are read, the rest written.
    std::vector<files::NamedFile> named;
    // The third member is true for a file that will be written. Options not given are left out,
    // since an empty path names no file to compare.
    for (const files::NamedFile& f : {files::NamedFile{"A.png", args.pathA, false}, {"B.png", args.pathB, false},
                                      {"--palette-a", args.a.palettePath, false}, {"--palette-b", args.b.palettePath, false},
                                      {"-o", args.output, true}, {"--cpp", args.cppPath, true},
                                      {"--preview-a", args.previewA, true}, {"--preview-b", args.previewB, true}})
        if (!f.path.empty()) named.push_back(f);
    std::string error;
    if (!files::checkDistinct(named, error)) return fail(error);
    // Reached only when each check has passed; loadPicture takes the settings per picture.
    args.a.dither = args.b.dither = dither;
    args.a.reduce = args.b.reduce = reduce;
    return -1;
}

}  // namespace muximg
