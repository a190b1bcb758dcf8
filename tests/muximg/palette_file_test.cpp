// Palette files: what is accepted, and the message for what is not.
#include <gtest/gtest.h>

#include <fstream>

#include "tools/muximg/palette_file.hpp"

namespace {

std::string writeTemp(const std::string& name, const std::string& text) {
    const std::string path = testing::TempDir() + "muximg_palette_" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller opens it by path. An existing file of that name is overwritten.
    std::ofstream(path) << text;
    return path;
}

std::string lines(int n, const std::string& colour = "00ff7F") {
    std::string s;
    for (int i = 0; i < n; ++i) s += colour + "\n";
    return s;
}

TEST(PaletteFile, CommentsBlankLinesSpacesAndEitherCase) {
    // Only two of these lines are colours, so the 14 added below make exactly 16. One ends in a
    // carriage return, which has to be dropped along with the spaces.
    std::string text = "# a palette\n\n  E4DEDC  \r\n0a0B0c\n";
    text += lines(14);
    const std::string path = writeTemp("good.txt", text);
    muximg::Palette p{};
    std::string error;
    ASSERT_TRUE(muximg::readPaletteFile(path, p, error)) << error;
    EXPECT_EQ(p[0], (muximg::Rgb{0xE4, 0xDE, 0xDC}));
    EXPECT_EQ(p[1], (muximg::Rgb{0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(p[15], (muximg::Rgb{0x00, 0xFF, 0x7F}));
    // What is written reads back the same.
    muximg::Palette again{};
    ASSERT_TRUE(muximg::readPaletteFile(writeTemp("again.txt", muximg::paletteText(p)), again, error)) << error;
    EXPECT_EQ(again, p);
}

TEST(PaletteFile, BadFilesNameTheFileAndTheProblem) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Cases with a bad line are padded to 16 lines or more, so the line itself has to be refused
    // and not the count. The huge line makes a file of 60,113 bytes, under 64 KB, so it reaches
    // the line check; the huge file holds 16 good colours and fails by size alone.
    const Case cases[] = {
        {"fifteen.txt", lines(15), "has 15 colours; it needs exactly 16"},
        {"seventeen.txt", lines(17), ":17: more than 16 colours"},
        {"empty.txt", "", "has 0 colours"},
        {"short.txt", lines(3) + "ABCDE\n" + lines(12), ":4: expected a colour as six hex digits"},
        {"long.txt", "1234567\n" + lines(15), ":1: expected a colour"},
        {"nothex.txt", lines(10) + "12345G\n" + lines(5), ":11: expected a colour"},
        {"hash.txt", lines(15) + "FF00FF # pink\n", ":16: expected a colour"},
        // A huge line is quoted only in part; a huge file is not read whole.
        {"huge-line.txt", std::string(60'000, 'A') + "\n" + lines(16), ":1: expected a colour as six hex digits RRGGBB, got 'AAAA"},
        {"huge-file.txt", lines(16) + "#" + std::string(70'000, ' ') + "\n", "larger than 64 KB, not a palette file"},
    };
    for (const Case& c : cases) {
        const std::string path = writeTemp(c.name, c.text);
        muximg::Palette p{};
        std::string error;
        EXPECT_FALSE(muximg::readPaletteFile(path, p, error)) << c.name;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error.substr(0, 200);
        // The limit of 120 characters beyond the path fails if the 60,000 character line is quoted
        // whole.
        EXPECT_LT(error.size(), path.size() + 120) << "a message of one line: " << error.substr(0, 200);
    }
    muximg::Palette p{};
    std::string error;
    // No test here writes a file of this name, so opening it must fail.
    EXPECT_FALSE(muximg::readPaletteFile(testing::TempDir() + "muximg_no_such_palette.txt", p, error));
    EXPECT_NE(error.find("muximg_no_such_palette.txt: cannot read"), std::string::npos) << error;
}

}  // namespace
