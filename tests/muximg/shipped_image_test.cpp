// The image the demo ships with, as the program sees it through
// imgmux::bin(), against the committed file and the palettes it must carry.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "data/imgmux.hpp"
#include "tools/muximg/mux_image.hpp"
#include "tools/muximg/palette_file.hpp"

namespace {

// The palettes of the shipped pictures, index 0 first.
constexpr std::array<std::uint32_t, 16> shippedA = {0xE4DEDC, 0xF1EBE8, 0xD6D0CE, 0x393D42, 0x494E56, 0xB9927D,
                                                    0xD1AF9A, 0xC4A08C, 0xAA806D, 0x28231C, 0x956C59, 0x57412D,
                                                    0x785B43, 0xD8BBAD, 0x23AF7D, 0x41C9C8};
constexpr std::array<std::uint32_t, 16> shippedB = {0x5AF539, 0xFFFFFF, 0x8FFACD, 0x6CFD52, 0xF0F6F1, 0xD0E8DF,
                                                    0xB8C1B9, 0x7AF265, 0x0C140C, 0x48B635, 0x77A684, 0x2F6E2F,
                                                    0x96F885, 0x0FA4F3, 0xF3BBF9, 0x9A0630};

// Packs three bytes, red first, into the form of the tables above: E4 DE DC becomes 0xE4DEDC.
std::uint32_t rgbAt(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

// Same packing as rgbAt, so colours parsed from text and bytes from the image compare against one
// table.
std::uint32_t rgb(muximg::Rgb c) { return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b; }

// A file that cannot be opened gives an empty vector, which the size check in the caller then
// reports.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ShippedImage, PalettesAreTheShippedOnesByteForByte) {
    const std::uint8_t* image = imgmux::bin();
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(rgbAt(image + imgmux::paletteAOffset + 3 * i), shippedA[i]) << "palette A colour " << i;
        EXPECT_EQ(rgbAt(image + imgmux::paletteBOffset + 3 * i), shippedB[i]) << "palette B colour " << i;
    }
    // The palette files under art/ that the image is made with.
    muximg::Palette a{}, b{};
    std::string error;
    // Stops the test on failure, since comparing colours that were not read would only add noise
    // after the real message.
    ASSERT_TRUE(muximg::readPaletteFile(SOURCE_DIR "/art/palette_a.txt", a, error)) << error;
    ASSERT_TRUE(muximg::readPaletteFile(SOURCE_DIR "/art/palette_b.txt", b, error)) << error;
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(rgb(a[i]), shippedA[i]) << "art/palette_a.txt colour " << i;
        EXPECT_EQ(rgb(b[i]), shippedB[i]) << "art/palette_b.txt colour " << i;
    }
}

TEST(ShippedImage, EmbeddedBytesAreTheCommittedFile) {
    const std::vector<std::uint8_t> file = readFile(SOURCE_DIR "/data/imgmux.bin");
    // Has to stop the test here: the loop below runs to the file's size, and a longer file would
    // index past the end of the embedded image.
    ASSERT_EQ(file.size(), imgmux::size);
    const std::uint8_t* image = imgmux::bin();
    // Repeated calls must return the same address, not a new copy.
    EXPECT_EQ(image, imgmux::bin());
    std::size_t differences = 0;
    // Counting gives one failure with a total, where a check per byte could print more than
    // 65,000.
    for (std::size_t i = 0; i < file.size(); ++i) differences += file[i] != image[i];
    EXPECT_EQ(differences, 0u);
    EXPECT_EQ(image[imgmux::size - 2], 0xFF);
    EXPECT_EQ(image[imgmux::size - 1], 0xFF);
}

TEST(ShippedImage, BothPicturesUseAllSixteenIndices) {
    const std::uint8_t* grid = imgmux::bin() + imgmux::gridOffset;
    std::set<int> lowNibbles, highNibbles, bytes;
    for (std::size_t i = 0; i < muximg::pixelCount; ++i) {
        // One byte carries a pixel of each picture: 0x1F is index 15 for A and 1 for B.
        lowNibbles.insert(grid[i] & 15);
        highNibbles.insert(grid[i] >> 4);
        bytes.insert(grid[i]);
    }
    // A nibble has 16 possible values, so a set of 16 means that every index occurs.
    EXPECT_EQ(lowNibbles.size(), 16u) << "picture A";
    EXPECT_EQ(highNibbles.size(), 16u) << "picture B";
    // How much the two index maps mix is a property of the artwork, reported
    // rather than required.
    std::printf("distinct pixel bytes in the shipped grid: %zu of 256\n", bytes.size());
    // Also puts the count in the test report, where it can be followed without scanning the
    // printed output.
    testing::Test::RecordProperty("distinct_pixel_bytes", static_cast<int>(bytes.size()));
}

}  // namespace
