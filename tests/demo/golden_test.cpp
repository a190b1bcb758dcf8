// Whole frames of the running demo compared with the expected pictures in
// tests/golden. The stepped clock makes the status line's time text the same
// on every run.
//
// CROSSFADE_REGEN_GOLDEN=1 writes the pictures anew instead (scripts/regen-golden).
// A mismatch leaves the frame and a diff picture (differences in red over the
// dimmed expected picture) in the build directory.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_console.hpp"
#include "png_writer.hpp"
#include "run.hpp"

namespace {

constexpr int width = model::LcdController::width, height = model::LcdController::height;

struct GoldenCase {
    std::int32_t frame;
    const char* file;
};

const GoldenCase goldenCases[] = {
    {0, "frame-0.png"},
    {1, "frame-1.png"},
    {100, "frame-100.png"},
    {1000, "frame-1000.png"},
    {(1 << 23) + 1, "frame-8388609.png"},     // just past the wrap of frame * 256
    {(1 << 29) + 100, "frame-536871012.png"}, // negative fade: changed colours
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << "frame " << c.frame << " (" << c.file << ")"; }

bool regenerating() {
    const char* v = std::getenv("CROSSFADE_REGEN_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

class GoldenTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, PanelMatchesTheExpectedPicture) {
    const GoldenCase& c = GetParam();
    host::HostConsole::Options o;
    o.clock = host::ClockMode::stepped;
    o.stepMs = 40;
    // The start frame as the desktop's --start-frame gives it.
    const crossfade::Options demo{c.frame, 0};
    host::HostConsole console([demo]() -> int { crossfade::run(demo); }, o);
    ASSERT_TRUE(console.runPass({}));
    EXPECT_EQ(console.serial(), "");
    const auto& panel = console.lcd().panel();

    const std::string golden = std::string(CROSSFADE_GOLDEN_DIR) + "/" + c.file;
    std::string error;
    if (regenerating()) {
        ASSERT_TRUE(sim::writePng(golden, panel.data(), width, height, error)) << error;
        GTEST_SKIP() << "wrote " << golden;
    }

    std::vector<sim::Rgb> want;
    int w = 0, h = 0;
    ASSERT_TRUE(sim::readPng(golden, want, w, h, error))
        << error << " (CROSSFADE_REGEN_GOLDEN=1 or scripts/regen-golden writes the expected pictures)";
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);

    std::vector<sim::Rgb> diff(want.size());
    int differing = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (sim::narrow(want[i]) == panel[i]) {
            const sim::Rgb e = want[i];
            const auto grey = static_cast<std::uint8_t>((e.r + e.g + e.b) / 12);
            diff[i] = {grey, grey, grey};
        } else {
            diff[i] = {255, 0, 0};
            ++differing;
        }
    }
    const std::filesystem::path dir = CROSSFADE_GOLDEN_DIFF_DIR;
    const std::string stem = std::filesystem::path(c.file).stem().string();
    const std::string actual = (dir / (stem + "-actual.png")).string();
    const std::string marked = (dir / (stem + "-diff.png")).string();
    if (differing == 0) {
        // Pictures of an earlier mismatch would only mislead.
        std::error_code ignored;
        std::filesystem::remove(actual, ignored);
        std::filesystem::remove(marked, ignored);
    } else {
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(sim::writePng(actual, panel.data(), width, height, error)) << error;
        EXPECT_TRUE(sim::writeRgbPng(marked, diff, width, height, error)) << error;
        ADD_FAILURE() << differing << " pixels differ from " << golden << "; see " << actual << " and " << marked;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, GoldenTest, testing::ValuesIn(goldenCases),
                         [](const testing::TestParamInfo<GoldenCase>& p) {
                             return std::filesystem::path(p.param.file).stem().string().substr(6);
                         });

}  // namespace
