// The muximg command: what it makes from good input, and how it refuses bad
// input (exit status 2, a message naming the file, no output file).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <zlib.h>

#include "tools/muximg/mux_image.hpp"
#include "sim/png_writer.hpp"
#include "tools/muximg/quantize.hpp"

namespace {

namespace fs = std::filesystem;
using muximg::Rgb;

std::string readText(const fs::path& path) {
    // Binary mode keeps the bytes as they are, which matters because PNG files and images are read
    // through here too. A missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    const std::string s = readText(path);
    return {s.begin(), s.end()};
}

// A 256 x 256 picture of blocks in up to `colours` colours of the given hue.
std::vector<Rgb> blocks(int colours, unsigned seed, std::uint8_t blue) {
    std::vector<Rgb> out(muximg::pixelCount);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // The multiplication wraps at 32 bits and its top byte picks the colour. At x 0, y 0
            // with seed 1 the top byte is 158, and 158 % 16 = 14, which gives red 210 and green
            // 129. Blocks are 5 wide and 3 high.
            const unsigned k = ((static_cast<unsigned>(x / 5) * 7 + static_cast<unsigned>(y / 3) * 13 + seed) * 2654435761u >> 24) %
                               static_cast<unsigned>(colours);
            out[static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)] =
                Rgb{static_cast<std::uint8_t>(k * 15), static_cast<std::uint8_t>(255 - k * 9), blue};
        }
    return out;
}

// A smooth picture of many colours.
std::vector<Rgb> gradient() {
    // Red is x and green is y, so no two pixels share a colour. That is where the 65536 colours in
    // the expected message for photo.png come from.
    std::vector<Rgb> out(muximg::pixelCount);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            out[static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)] =
                Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>((x + y) / 4)};
    return out;
}

void putBigEndian(std::string& s, std::uint32_t v) {
    // Highest byte first, as PNG stores its integers: 256 is appended as 00 00 01 00. The cast
    // keeps the low eight bits of each shifted value.
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
}

// A PNG chunk: length, type, data and CRC.
std::string chunk(const std::string& type, const std::string& data) {
    std::string c;
    // The length counts the data alone, while the CRC covers type and data but not the length. An
    // empty IEND chunk therefore still takes 12 bytes.
    putBigEndian(c, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    c += body;
    putBigEndian(c, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size()))));
    return c;
}

// A small file whose header claims a picture of width x height RGB pixels.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    std::string header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    // Bit depth 8, colour type 2 for RGB, then compression, filter and interlace methods 0. The
    // explicit length 5 is needed because the string would otherwise end at the first zero byte.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    // Signature and CRCs are correct, so the file is not turned away for those. The 1000 zero
    // bytes are not a valid compressed stream, so only a check of the header can produce the size
    // message the test expects.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", std::string(1000, '\0')) +
           chunk("IEND", "");
}

// Gives each test a work folder of its own. A test writes its inputs there, calls run(), then
// looks at the exit status, at err and at the files that outputs() finds. The folder is emptied
// before the test and removed after it, unless the test failed.
class Tool : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder name, so tests running at the same time do not
        // touch each other's files.
        dir = fs::path(testing::TempDir()) /
              (std::string("muximg_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        // A failed earlier run leaves its folder behind, and its old files would be counted as
        // outputs.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // After a failure the pictures and captured streams stay for inspection.
        if (!HasFailure()) fs::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    void writePicture(const std::string& name, const std::vector<Rgb>& pixels, int width = 256, int height = 256) {
        std::string error;
        // A fatal check returns from this helper only; the calling test carries on and fails later
        // as well.
        ASSERT_TRUE(sim::writeRgbPng(path(name), pixels, width, height, error)) << error;
    }

    std::vector<Rgb> readPicture(const std::string& name, int expectSide = 256) {
        std::vector<Rgb> pixels;
        int w = 0, h = 0;
        std::string error;
        // Fatal checks need a function returning void, so this one goes on after a failure and
        // returns whatever was read. Callers that index the result should check its size first.
        EXPECT_TRUE(sim::readPng(path(name), pixels, w, h, error)) << error;
        EXPECT_EQ(w, expectSide);
        EXPECT_EQ(h, expectSide);
        return pixels;
    }

    // Runs muximg in the work folder; returns its exit status, stderr in err.
    int run(const std::string& args) {
        // Changing folder first lets args use bare file names and keeps stray outputs where
        // outputs() can see them. args goes to the shell unquoted, so a test adds its own quotes,
        // as in '' for an empty name.
        const std::string command =
            "cd '" + dir.string() + "' && '" MUXIMG_TOOL "' " + args + " > stdout.txt 2> stderr.txt";
        const int status = std::system(command.c_str());
        // Replaced on every run, so a test has to check err before it calls run() again.
        err = readText(dir / "stderr.txt");
        // system() returns a wait status, not the exit code itself, so it has to be unpacked. If
        // the tool dies from a signal the shell reports a status above 128, which matches none of
        // the expected 0, 1 and 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Files in the work folder other than the inputs given and the captured
    // streams.
    std::set<std::string> outputs(const std::set<std::string>& inputs) const {
        std::set<std::string> out;
        // Looks at the top level only; a folder the tool created would be listed by its name.
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (inputs.count(name) == 0 && name != "stdout.txt" && name != "stderr.txt") out.insert(name);
        }
        return out;
    }

    fs::path dir;
    std::string err;
};

TEST_F(Tool, BadInputExitsTwoNamingTheFileAndWritesNothing) {
    writePicture("a.png", blocks(16, 1, 40));
    writePicture("b.png", blocks(12, 2, 200));
    writePicture("photo.png", gradient());
    writePicture("narrow.png", std::vector<Rgb>(255 * 256, Rgb{1, 2, 3}), 255, 256);
    std::ofstream(path("text.png")) << "this is not a picture\n";
    {
        // Half the file keeps the signature and the start of the data, so it looks like a PNG
        // until the decoder runs out of bytes.
        const std::string whole = readText(dir / "a.png");
        std::ofstream(path("cut.png"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    std::string sixteen, fifteen;
    for (int i = 0; i < 16; ++i) sixteen += "102030\n";
    for (int i = 0; i < 15; ++i) fifteen += "102030\n";
    std::ofstream(path("pal15.txt")) << fifteen;
    std::ofstream(path("palbad.txt")) << "102030\n102030\n10203\n" << sixteen;
    std::ofstream(path("huge.png"), std::ios::binary) << pngClaiming(1'000'000, 1'000'000);
    // Every file written above has to be listed, or outputs() would take it for something the tool
    // made.
    const std::set<std::string> inputs = {"a.png", "b.png", "photo.png", "narrow.png", "text.png",
                                          "cut.png", "pal15.txt", "palbad.txt", "huge.png"};
    // Asks for all four kinds of output, so a refusal that comes after any one of them was written
    // is noticed.
    const std::string outs = " -o out.bin --cpp out.cpp --preview-a pa.png --preview-b pb.png";

    struct Case {
        const char* what;
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {"missing picture A", "gone.png b.png" + outs, "gone.png: no such file"},
        {"missing picture B", "a.png gone.png" + outs, "gone.png: no such file"},
        {"not a PNG", "a.png text.png" + outs, "text.png: not a valid PNG file"},
        {"truncated PNG", "cut.png b.png" + outs, "cut.png: not a valid PNG file"},
        {"wrong size", "a.png narrow.png" + outs, "narrow.png: picture is 255 x 256 pixels; it must be 256 x 256"},
        // Refused by its header, before memory for the pixels is taken.
        {"huge size", "huge.png b.png" + outs, "huge.png: picture is 1000000 x 1000000 pixels; it must be 256 x 256"},
        {"too many colours", "photo.png b.png" + outs, "photo.png: picture has 65536 colours, more than 16"},
        {"too many colours, palette for the other", "a.png photo.png --palette-a pal15.txt" + outs, "pal15.txt"},
        {"palette of 15", "a.png b.png --palette-a pal15.txt" + outs, "pal15.txt: palette file has 15 colours"},
        {"bad palette line", "a.png b.png --palette-b palbad.txt" + outs, "palbad.txt:3: expected a colour"},
        {"missing palette", "a.png b.png --palette-b gone.txt" + outs, "gone.txt: cannot read palette file"},
        {"no output named", "a.png b.png", "nothing to write"},
        {"one picture only", "a.png" + outs, "B.png is required"},
        {"preview scale out of range", "a.png b.png --preview-scale 9" + outs, "preview-scale"},
        {"unknown option", "a.png b.png --sharpen" + outs, "--sharpen"},
        // Found by fuzzing the command line: empty names were taken as files.
        {"empty picture name", "a.png ''" + outs, "B.png: an empty file name"},
        {"empty output name", "a.png b.png -o '' --cpp out.cpp", "--output: an empty file name"},
        {"empty palette name", "a.png b.png --palette-a ''" + outs, "--palette-a: an empty file name"},
    };
    // The cases share one folder and nothing is cleaned between them, so a file left by one case
    // fails the later ones too. The first failure reported is the one to look at.
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 2) << c.what << "\n" << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": stderr was\n" << err;
        EXPECT_EQ(outputs(inputs), std::set<std::string>{}) << c.what;
    }
}

TEST_F(Tool, UnwritableOutputExitsOneAndLeavesNoFile) {
    writePicture("a.png", blocks(16, 1, 40));
    writePicture("b.png", blocks(16, 2, 200));
    // The inputs are good and only the folder is missing, which is why the status is 1 here and
    // not 2.
    EXPECT_EQ(run("a.png b.png -o no/such/dir/out.bin"), 1) << err;
    EXPECT_NE(err.find("no/such/dir/out.bin: cannot write"), std::string::npos) << err;
    EXPECT_EQ(outputs({"a.png", "b.png"}), std::set<std::string>{});
    // The outputs of one run appear together or not at all.
    for (const char* args : {"-o ok.bin --cpp no/such/dir/x.cpp", "--cpp no/such/dir/x.cpp -o ok.bin",
                             "-o ok.bin --preview-a ok.png --preview-b no/such/dir/b.png"}) {
        // Each argument list pairs outputs that can be written with one that cannot, and the bad
        // one comes first as well as last. A tool that wrote its files one by one would leave
        // ok.bin behind.
        EXPECT_EQ(run(std::string("a.png b.png ") + args), 1) << args << "\n" << err;
        EXPECT_NE(err.find("no/such/dir/"), std::string::npos) << err;
        EXPECT_EQ(outputs({"a.png", "b.png"}), std::set<std::string>{}) << args;
    }
}

TEST_F(Tool, PicturesRoundTripThroughImageAndPreviews) {
    // B has at most 11 colours, so a palette with unused entries is covered too. The blue values
    // 40 and 200 keep the two pictures from sharing a colour.
    const std::vector<Rgb> a = blocks(16, 1, 40), b = blocks(11, 2, 200);
    writePicture("a.png", a);
    writePicture("b.png", b);
    ASSERT_EQ(run("a.png b.png --flip-a -o out.bin --preview-a pa.png --preview-b pb.png"), 0) << err;
    const std::vector<std::uint8_t> image = readBytes(dir / "out.bin");
    ASSERT_EQ(image.size(), imgmux::size);
    // Picture A is stored bottom row first; its own colours are kept.
    EXPECT_EQ(muximg::flipRows(muximg::colours(muximg::pictureA(image.data())), 256, 256), a);
    // B was given no flip option, so its rows must come back in the order they were drawn.
    EXPECT_EQ(muximg::colours(muximg::pictureB(image.data())), b);
    // a[0] is the top left pixel, which the flip puts at x 0 in row 255. The mask takes A's half
    // of the byte, and nearest() finds the index of a colour that is in the palette exactly.
    EXPECT_EQ(image[muximg::pixelAt(0, 255)] & 15, muximg::nearest(muximg::pictureA(image.data()).palette, a[0]));
    // Previews are the decoded pictures, upright.
    EXPECT_EQ(readPicture("pa.png"), a);
    EXPECT_EQ(readPicture("pb.png"), b);
    // Doubled previews: each pixel becomes a 2 x 2 block.
    ASSERT_EQ(run("a.png b.png --flip-a --preview-a big.png --preview-scale 2"), 0) << err;
    const std::vector<Rgb> big = readPicture("big.png", 512);
    // Guards the indexing in the loop below.
    ASSERT_EQ(big.size(), 512u * 512u);
    // Odd steps land on both halves of the doubled pixels. Column 5 of row 7, for example, must
    // show column 2 of row 3.
    for (std::size_t y = 0; y < 512; y += 7)
        for (std::size_t x = 0; x < 512; x += 5) ASSERT_EQ(big[y * 512 + x], a[(y / 2) * 256 + x / 2]);
}

TEST_F(Tool, ReduceTurnsAPhotoIntoSixteenCloseColours) {
    const std::vector<Rgb> photo = gradient();
    writePicture("photo.png", photo);
    writePicture("b.png", blocks(16, 2, 200));
    // The same picture without --reduce is refused for its 65536 colours.
    ASSERT_EQ(run("photo.png b.png --reduce -o out.bin --preview-a pa.png"), 0) << err;
    const std::vector<Rgb> shown = readPicture("pa.png");
    EXPECT_LE(muximg::countColours(shown), 16u);
    // At most 65536 pixels times 765, about 50 million, which fits even a 32-bit long.
    long total = 0;
    for (std::size_t i = 0; i < photo.size(); ++i)
        total += std::abs(photo[i].r - shown[i].r) + std::abs(photo[i].g - shown[i].g) + std::abs(photo[i].b - shown[i].b);
    // Three channels per pixel, so the result is in steps of the 0 to 255 scale.
    const double meanPerChannel = static_cast<double>(total) / (3.0 * static_cast<double>(photo.size()));
    std::printf("reduction of a gradient: mean error %.2f per channel\n", meanPerChannel);
    EXPECT_LT(meanPerChannel, 16.0);
}

TEST_F(Tool, CppSourceHoldsTheImageBytes) {
    writePicture("a.png", blocks(16, 1, 40));
    writePicture("b.png", blocks(16, 2, 200));
    ASSERT_EQ(run("a.png b.png -o out.bin --cpp out.cpp"), 0) << err;
    const std::vector<std::uint8_t> image = readBytes(dir / "out.bin");
    const std::string source = readText(dir / "out.cpp");
    EXPECT_NE(source.find("const std::uint8_t* bin()"), std::string::npos);
    EXPECT_NE(source.find("static const std::uint8_t image[size] = {"), std::string::npos);
    std::vector<std::uint8_t> parsed;
    // Reads the two digits after each 0x, so 0x1F becomes 31. Any other 0x in the generated source
    // would add a value and fail the comparison, which checks count and order as well.
    for (std::size_t at = source.find("0x"); at != std::string::npos; at = source.find("0x", at + 2))
        parsed.push_back(static_cast<std::uint8_t>(std::stoul(source.substr(at + 2, 2), nullptr, 16)));
    EXPECT_EQ(parsed, image);
}

// The committed image is exactly what the tool makes from the committed art.
TEST_F(Tool, CommittedArtMakesTheCommittedImage) {
    // The tool runs from inside the work folder, so SOURCE_DIR has to be an absolute path for
    // these names to resolve.
    const std::string art = SOURCE_DIR "/art/";
    // The options are part of the recipe: leaving out --dither or --flip-a can change the bytes
    // even with the same art.
    ASSERT_EQ(run("'" + art + "picture_a.png' '" + art + "picture_b.png' --palette-a '" + art +
                  "palette_a.txt' --palette-b '" + art + "palette_b.txt' --dither --flip-a -o imgmux.bin"),
              0)
        << err;
    const std::vector<std::uint8_t> made = readBytes(dir / "imgmux.bin");
    const std::vector<std::uint8_t> committed = readBytes(SOURCE_DIR "/data/imgmux.bin");
    // Stops on different sizes, because the loop indexes both vectors by the length of the first.
    ASSERT_EQ(made.size(), committed.size());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < made.size(); ++i) differences += made[i] != committed[i];
    EXPECT_EQ(differences, 0u) << "run the command in art/README.md and commit data/imgmux.bin";
}

// Picture B is drawn by a program; drawing it again changes nothing, and it
// is made of palette B's 16 colours, every one of them.
TEST_F(Tool, ConsoleDrawingIsReproducedAndUsesPaletteB) {
    const std::string art = SOURCE_DIR "/art/";
    // Runs without changing folder, so the output is given by its full path.
    const std::string command = "'" DRAW_CONSOLE "' '" + art + "palette_b.txt' '" + path("b.png") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<Rgb> drawn = readPicture("b.png");
    std::vector<Rgb> committed;
    int w = 0, h = 0;
    std::string error;
    // readPicture() looks only in the work folder, so the committed picture is read directly.
    ASSERT_TRUE(sim::readPng(art + "picture_b.png", committed, w, h, error)) << error;
    EXPECT_EQ(drawn, committed) << "redraw art/picture_b.png with draw_console";
    const auto own = muximg::exactPalette(committed);
    // Has to hold before the loop below dereferences own.
    ASSERT_TRUE(own.has_value());
    // With exactly 16 colours exactPalette() has no entries left over as black padding, which
    // might not be in palette B.
    EXPECT_EQ(muximg::countColours(committed), 16u);
    const std::vector<std::uint8_t> image = readBytes(SOURCE_DIR "/data/imgmux.bin");
    const muximg::Palette paletteB = muximg::pictureB(image.data()).palette;
    // nearest() returns an index for any colour, so the equality is what proves an exact match.
    // Sixteen different colours all found among 16 entries means palette B holds these and no
    // others.
    for (const Rgb& c : *own) EXPECT_EQ(paletteB[static_cast<std::size_t>(muximg::nearest(paletteB, c))], c);
}

}  // namespace
