// GIF recording: frames, delays from console time, no partial files.
#include <gtest/gtest.h>

#include <filesystem>

#include "gif_check.hpp"
#include "sim/gif_recorder.hpp"
#include "run_helpers.hpp"

namespace {

constexpr int w = 8, h = 4;

// Seed 1 gives 977, 3108 and so on, wrapping at 16 bits. The step is odd, so the 32 pixels all
// differ, yet they fit one palette and can be compared exactly.
std::vector<std::uint16_t> frame(std::uint16_t seed) {
    std::vector<std::uint16_t> f(w * h);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint16_t>(seed * 977 + i * 2131);
    return f;
}

// The recorder takes RGB565, while the decoded file holds 8-bit channels, so the expectation is
// widened first.
wtest::Picture widened(const std::vector<std::uint16_t>& f) {
    wtest::Picture p{w, h, {}};
    for (std::uint16_t c : f) p.pixels.push_back(sim::widen(c));
    return p;
}

TEST(GifRecorder, FramesDecodeExactlyWithDelaysFromConsoleTime) {
    const struct {
        const char* name;
        std::vector<std::uint64_t> times;  // console time of each frame added
        std::vector<std::size_t> shown;    // expected: the frames in the file
        // In the uneven case 40 ms is 4 and 95 ms rounds to 10, so the second frame lasts 6. The
        // frame at 101 ms also rounds to 10, which leaves no 2/100 s for the one at 95, and it
        // takes that place.
        std::vector<int> delays;           // and their delays, in 1/100 s
    } cases[] = {
        {"steady", {40, 80, 120}, {0, 1, 2}, {4, 4, 4}},
        {"uneven: rounded on the running total, none under 2", {0, 40, 95, 101}, {0, 1, 3}, {4, 6, 5}},
        {"faster than 2/100 s: the later frame takes the place", {0, 10, 20, 30, 40, 50}, {1, 3, 5}, {2, 2, 2}},
        {"a restart sets the clock back to 0", {100, 140, 20, 60}, {0, 1, 2, 3}, {4, 2, 4, 4}},
        {"one frame", {500}, {0}, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wtest::ScratchDir dir;
        const std::string path = dir / "r.gif";
        std::string error;
        auto rec = sim::GifRecorder::start(path, w, h, error);
        ASSERT_TRUE(rec) << error;
        std::vector<wtest::Picture> added;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            const auto f = frame(static_cast<std::uint16_t>(i + 1));
            ASSERT_TRUE(rec->add(f.data(), c.times[i], error)) << error;
            // Frames expected to be replaced are kept too, since shown indexes everything that was
            // added.
            added.push_back(widened(f));
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << "visible before it is finished";
        ASSERT_TRUE(rec->finish(error)) << error;
        EXPECT_EQ(rec->frames(), c.shown.size());
        const wtest::DecodedGif gif = wtest::decodeGif(path);
        // Asserted, not just expected, because the loop below indexes the decoded frames.
        ASSERT_EQ(gif.frames.size(), c.shown.size());
        EXPECT_TRUE(gif.loops);
        EXPECT_EQ(gif.width, w);
        EXPECT_EQ(gif.height, h);
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(gif.frames[i].picture.pixels, added[c.shown[i]].pixels);
            EXPECT_EQ(gif.frames[i].delayCs, c.delays[i]);
        }
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    }
}

TEST(GifRecorder, AFailedOrDroppedRecordingLeavesNoFile) {
    wtest::ScratchDir dir;
    std::string error;
    EXPECT_FALSE(sim::GifRecorder::start(dir / "missing/r.gif", w, h, error));
    EXPECT_NE(error.find("missing/r.gif"), std::string::npos) << error;

    {
        // This recorder goes out of scope with a frame added but no finish, so its destruction
        // alone must clear up.
        auto rec = sim::GifRecorder::start(dir / "dropped.gif", w, h, error);
        ASSERT_TRUE(rec) << error;
        const auto f = frame(1);
        ASSERT_TRUE(rec->add(f.data(), 40, error));
    }
    auto empty = sim::GifRecorder::start(dir / "empty.gif", w, h, error);
    ASSERT_TRUE(empty) << error;
    EXPECT_FALSE(empty->finish(error));
    EXPECT_NE(error.find("no frames"), std::string::npos) << error;
    // The empty recorder is still alive here, so its failed finish must already have removed any
    // temporary file, without help from the destructor.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
