// muximg: makes the demo's two-picture image from two 256 x 256 PNGs.
#include <cstdio>
#include <string>
#include <string_view>

#include "cpp_source.hpp"
#include "load_picture.hpp"
#include "sim/message.hpp"
#include "mux_image.hpp"
#include "muximg_cli.hpp"
#include "files/output_file.hpp"
#include "sim/png_writer.hpp"
#include "files/standard_streams.hpp"

namespace {

constexpr int inputError = 2;
constexpr int outputError = 1;

// Gives the status back so that a caller can report and leave in one return statement.
int fail(int status, const std::string& message) {
    sim::say("muximg", message);
    return status;
}

}  // namespace

// Runs in stages: parse, check the output paths, load both pictures, build the image, open the
// outputs, write them, commit them. A failure at any stage returns at once, so no commit is
// reached unless each write before it succeeded.
int main(int argc, char** argv) {
    muximg::Arguments args;
    // parseArguments gives -1 to go on; 0 or more is already the exit status, as after --help.
    if (const int status = muximg::parseArguments(argc, argv, args); status >= 0) return status;
    const std::string &pathA = args.pathA, &pathB = args.pathB, &output = args.output, &cppPath = args.cppPath,
                      &previewA = args.previewA, &previewB = args.previewB;
    const muximg::PictureOptions &a = args.a, &b = args.b;
    const int previewScale = args.previewScale;

    // Every output is checked before anything is read or written, and all of
    // them are put in place together once all are written.
    std::string error;
    // The order here fixes the meaning of outs[0] to outs[3] below: image, C++ source, preview A,
    // preview B. An empty path marks an output that was not asked for.
    const std::string* outputs[] = {&output, &cppPath, &previewA, &previewB};
    for (const std::string* path : outputs)
        if (!path->empty() && !files::checkOutput(*path, error)) return fail(outputError, error);

    muximg::IndexedPicture pictureA, pictureB;
    if (!muximg::loadPicture(pathA, a, pictureA, error)) return fail(inputError, error);
    if (!muximg::loadPicture(pathB, b, pictureB, error)) return fail(inputError, error);
    const std::vector<std::uint8_t> image = muximg::muxImage(pictureA, pictureB);

    // Entries without a path stay unopened, and the isOpen tests below skip them. All the
    // requested ones are opened before the first byte is written.
    files::OutputFile outs[4];
    for (int i = 0; i < 4; ++i)
        if (!outputs[i]->empty() && !outs[i].open(*outputs[i], error)) return fail(outputError, error);
    // A short count from fwrite is a failure; the message goes into the error string captured by
    // reference.
    const auto put = [&error](files::OutputFile& file, std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size()) return true;
        error = file.path() + ": write failed";
        return false;
    };
    // A view of the image's bytes without a copy, so image must stay alive and unchanged while it
    // is used.
    const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
    if (outs[0].isOpen() && !put(outs[0], bytes)) return fail(outputError, error);
    // The string made by cppSource lives until the end of the full expression, long enough for the
    // view that put receives.
    if (outs[1].isOpen() && !put(outs[1], muximg::cppSource(image))) return fail(outputError, error);
    const int previewSide = muximg::side * previewScale;
    if (outs[2].isOpen()) {
        // Decodes the finished image instead of using the loaded picture, so the preview shows
        // what was really packed. The muximg:: prefix is needed because the local variable
        // pictureA hides the function.
        const auto pixels = muximg::previewPixels(muximg::pictureA(image.data()), a.flip, previewScale);
        if (!sim::writeRgbPng(outs[2], pixels, previewSide, previewSide, error)) return fail(outputError, error);
    }
    if (outs[3].isOpen()) {
        // No option flips picture B, hence the fixed false.
        const auto pixels = muximg::previewPixels(muximg::pictureB(image.data()), false, previewScale);
        if (!sim::writeRgbPng(outs[3], pixels, previewSide, previewSide, error)) return fail(outputError, error);
    }
    for (files::OutputFile& file : outs)
        if (file.isOpen() && !file.commit(error)) return fail(outputError, error);
    // Checked after the commits; a false result makes the exit status 1.
    return files::standardStreamsWritten("muximg") ? 0 : outputError;
}
