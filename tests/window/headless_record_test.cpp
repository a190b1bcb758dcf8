// crossfade --record without a window, and the options' mistakes.
#include <gtest/gtest.h>

#include <filesystem>

#include "gif_check.hpp"
#include "run_helpers.hpp"
#include "run_options.hpp"

namespace {

TEST(HeadlessRecord, TheGifDecodesToThePanelsOfTheRun) {
    wtest::ScratchDir dir;
    const auto r = wtest::crossfade("--headless --frames 30 --press A@12,Reset@20 --record out.gif --dump frames",
                                    dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote out.gif (30 frames, 1.20 s)"), std::string::npos) << r.err;
    std::vector<wtest::Picture> panels;
    for (int pass = 1; pass <= 30; ++pass) panels.push_back(wtest::readPicture(sim::dumpPath(dir / "frames", pass)));
    wtest::expectGifShows(dir / "out.gif", panels, 4);
}

TEST(HeadlessRecord, MistakesAreUsageErrorsThatWriteNothing) {
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--headless --record out.gif", "--record without a window needs --frames N"},
        {"--headless --frames 3 --record out.png", "--record: 'out.png' is not a .gif file name"},
        {"--headless --frames 3 --record nodir/out.gif", "--record: nodir/out.gif: cannot write"},
        {"--headless --frames 3 --scale 0", "--scale"},
        {"--headless --frames 3 --fps 5000", "--fps"},
        {"--headless --frames 3 --clock fast", "--clock: expected 'real' or 'step:MS'"},
        {"--headless --frames 3 --test-input Q@0", "--test-input"},
        {"--headless --frames 3 --test-window-size 12", "--test-window-size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        wtest::ScratchDir dir;
        const auto r = wtest::crossfade(c.args, dir.path());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(HeadlessRecord, WithoutADisplayTheRunFallsBackToHeadlessAndSaysSo) {
    wtest::ScratchDir dir;
    const auto r = wtest::crossfade("--frames 3 --dump frames", dir.path(), true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(sim::dumpPath(dir / "frames", 3)));
}

}  // namespace
