// The chip's own row path against the portable row loop, both in the same
// firmware image (its options choose): the LCD controller must take the same
// words with the same CD level, frame after frame, in every regime of the
// frame counter's wrapping. Only the time text may differ, since it shows
// how long each frame took.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "emu/app/emu_console.hpp"
#include "emu/image/firmware_image.hpp"
#include "emu/image/image_patch.hpp"

namespace emu {
namespace {

using Stream = std::vector<LcdBus::Word>;

constexpr std::size_t rowWrites = 229, rows = 176;
constexpr std::uint32_t ramBase = 0x1000'0000, ramSize = 32 * 1024;

std::optional<FirmwareImage> image(std::int32_t startFrame, bool portableRows) {
    LoadResult r = loadFirmware(EMU_FIRMWARE_ELF, {true});
    EXPECT_TRUE(r.image.has_value()) << r.error;
    if (!r.image) return std::nullopt;
    EXPECT_TRUE(patchWord(*r.image, imageOptions::symbol, imageOptions::startFrame, static_cast<std::uint32_t>(startFrame)));
    EXPECT_TRUE(patchWord(*r.image, imageOptions::symbol, imageOptions::portableRows, portableRows ? 1u : 0u));
    return std::move(r.image);
}

// Where the time text of a pass begins: after the scene text, which ends,
// like every drawing operation, with the address back at (0, 0). Text rows
// are 170 to 175, so that sequence only ever marks an end.
std::size_t timeTextStart(const Stream& s) {
    const Stream home = {{false, 0x21}, {true, 0}, {false, 0x20}, {true, 0}};
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i + home.size() <= s.size(); ++i)
        if (std::equal(home.begin(), home.end(), s.begin() + static_cast<std::ptrdiff_t>(i))) ends.push_back(i + home.size());
    // ... rows, scene text, time text: the second-last end.
    return ends.size() >= 2 ? ends[ends.size() - 2] : s.size();
}

std::string describe(const Stream& s, std::size_t i) {
    if (i >= s.size()) return "(end)";
    std::ostringstream o;
    o << (s[i].data ? "data 0x" : "index 0x") << std::hex << s[i].word;
    return o.str();
}

// The last row's colours as 220 consecutive words somewhere in RAM: the
// renderer's row buffer when it finishes.
bool lastRowInRam(const Machine& m, const Stream& pass, std::size_t timeText) {
    // The last row's colours follow index 0x20, data 175, index 0x22.
    std::size_t colours = 0;
    for (std::size_t i = 4; i < timeText; ++i)
        if (!pass[i].data && pass[i].word == 0x22 && pass[i - 1] == LcdBus::Word{true, 175} &&
            pass[i - 2] == LcdBus::Word{false, 0x20})
            colours = i + 1;
    if (colours == 0 || colours + 220 > pass.size()) return false;
    for (std::uint32_t a = ramBase; a + 220 * 4 <= ramBase + ramSize; a += 4) {
        std::size_t x = 0;
        while (x < 220 && m.readWord(a + 4 * static_cast<std::uint32_t>(x)) == pass[colours + x].word) ++x;
        if (x == 220) return true;
    }
    return false;
}

struct Case {
    const char* what;
    std::int32_t startFrame;
    int passes;
};

const Case cases[] = {
    {"the first frames", 0, 3},
    {"frame * 256 wraps (2^23 - 1 to 2^23 + 1)", (1 << 23) - 1, 3},
    {"4 * frame wraps: negative fades (2^29 - 1 on)", (1 << 29) - 1, 3},
    {"negative fades, well in (2^29 + 1000)", (1 << 29) + 1000, 2},
    {"the frame counter wraps to negative", 0x7FFF'FFFF, 2},
    {"negative frames", -1'000'003, 2},
    {"the most negative frame", INT32_MIN, 2},
};

TEST(ChipRowPath, ControllerTakesTheSameWordsAsFromThePortableLoop) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware image: arm-none-eabi-gcc was not found";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fastImage = image(c.startFrame, false), portableImage = image(c.startFrame, true);
        ASSERT_TRUE(fastImage && portableImage);
        EmuConsole fast(*fastImage, {}), portable(*portableImage, {});
        Stream a, b;
        fast.machine().lcdBus().record(&a);
        portable.machine().lcdBus().record(&b);
        for (int pass = 1; pass <= c.passes; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            a.clear();
            b.clear();
            const std::uint64_t fast0 = fast.machine().cycles(), portable0 = portable.machine().cycles();
            ASSERT_TRUE(fast.runPass({})) << fast.stopMessage();
            ASSERT_TRUE(portable.runPass({})) << portable.stopMessage();
            ASSERT_GE(b.size(), rows * rowWrites);

            // The frame's rows and the scene text, word for word.
            const std::size_t end = timeTextStart(b);
            ASSERT_LT(end, b.size()) << "no time text after the scene text";
            std::size_t i = 0;
            while (i < end && i < a.size() && a[i] == b[i]) ++i;
            ASSERT_EQ(i, end) << "word " << i << " of the pass: " << describe(a, i) << " from the chip's path, "
                              << describe(b, i) << " from the portable loop";
            EXPECT_EQ(timeTextStart(a), end);
            EXPECT_TRUE(lastRowInRam(fast.machine(), a, end)) << "the row buffer does not hold the last row";
            EXPECT_TRUE(lastRowInRam(portable.machine(), b, end));

            // The image options took effect: the chip's path is the faster.
            if (pass > 1) {
                EXPECT_LT(2 * (fast.machine().cycles() - fast0), portable.machine().cycles() - portable0);
            }
        }
        EXPECT_EQ(fast.serial(), "");
        EXPECT_EQ(fast.machine().lcdBus().violations().total(), 0u) << fast.machine().lcdBus().report();
        EXPECT_EQ(fast.lcd().anomalyCount(), 0u) << fast.lcd().report();
        fast.machine().lcdBus().record(nullptr);
        portable.machine().lcdBus().record(nullptr);
    }
}

}  // namespace
}  // namespace emu
