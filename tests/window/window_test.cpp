// The window under a virtual X server: scripted keys and gamepad buttons
// take the real event path, and the window's picture is read back and held
// against the panels of a headless run with the same buttons.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "gif_check.hpp"
#include "layout.hpp"
#include "run_helpers.hpp"
#include "run_options.hpp"
#include "scale_up.hpp"

namespace {

using wtest::Picture;
constexpr int panelW = 220, panelH = 176;

class WindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new wtest::VirtualDisplay;
        if (!display_->start(error_)) ok_ = false;
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ok_) << error_; }

    // Panels of a headless run with a press script, as dir/frame-NNNNNN.png.
    void reference(const std::string& press, int frames, const std::string& dir) {
        const auto r = wtest::crossfade("--headless --clock step:40 --frames " + std::to_string(frames) +
                                            " --press '" + press + "' --dump '" + dir + "'",
                                        scratch.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    Picture panel(const std::string& dir, std::uint64_t pass) { return wtest::readPicture(sim::dumpPath(dir, pass)); }

    wtest::ScratchDir scratch;
    static inline wtest::VirtualDisplay* display_ = nullptr;
    static inline bool ok_ = true;
    static inline std::string error_;
};

// The window picture shows the panel at p, each panel pixel a p.scale square,
// and black around it.
testing::AssertionResult showsPanel(const Picture& window, const Picture& panel, const sim::Placement& p) {
    if (panel.width != panelW || panel.height != panelH) return testing::AssertionFailure() << "bad panel size";
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            const bool inside = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
            const sim::Rgb want = inside ? panel.at((x - p.x) / p.scale, (y - p.y) / p.scale) : sim::Rgb{0, 0, 0};
            const sim::Rgb got = window.at(x, y);
            if (!(got == want))
                return testing::AssertionFailure()
                       << "window pixel (" << x << ", " << y << ") is " << int(got.r) << "," << int(got.g) << ","
                       << int(got.b) << ", expected " << int(want.r) << "," << int(want.g) << "," << int(want.b)
                       << (inside ? " (panel)" : " (border)");
        }
    }
    return testing::AssertionSuccess();
}

TEST_F(WindowTest, KeysAndGamepadButtonsDriveTheConsoleAsThePressScriptDoes) {
    // A restarts the animation, B selects scene 0; Reset opens the menu, B
    // moves to "Change Game" and back, A chooses "Continue"; Flash restarts.
    const std::string press = "A@5,B@8,Reset@12,B@15,B@17,A@20,Flash@26";
    const std::string ref = scratch / "ref", plain = scratch / "plain";
    reference(press, 30, ref);
    reference("", 30, plain);
    // The presses show in the reference, so a key that does nothing in the
    // window shows as a difference.
    for (int pass : {5, 13, 16, 22, 27}) {
        SCOPED_TRACE(pass);
        EXPECT_NE(panel(ref, pass).pixels, panel(plain, pass).pixels);
    }
    EXPECT_NE(panel(ref, 13).pixels, panel(ref, 16).pixels);  // the menu's selection moved

    const std::vector<int> shots{4, 5, 9, 13, 16, 18, 21, 22, 26, 27, 30};
    const struct {
        const char* name;
        const char* input;
    } cases[] = {
        {"keyboard", "Z@5,X@8,Escape@12,X@15,X@17,Z@20,F5@26"},
        {"gamepad", "Pad:a@5,Pad:b@8,Pad:start@12,Pad:b@15,Pad:b@17,Pad:a@20,Pad:back@26"},
        // Pressed and let go between two passes: the press reaches the next.
        {"keyboard taps", "Tap:Z@5,Tap:X@8,Tap:Escape@12,Tap:X@15,Tap:X@17,Tap:Z@20,Tap:F5@26"},
        {"gamepad taps", "Tap:Pad:a@5,Tap:Pad:b@8,Tap:Pad:start@12,Tap:Pad:b@15,Tap:Pad:b@17,Tap:Pad:a@20,Tap:Pad:back@26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = "--clock step:40 --frames 30 --test-input '" + std::string(c.input) + "'";
        for (int s : shots) args += " --test-screenshot-after " + std::to_string(s) + " '" + scratch / (std::string(c.name) + std::to_string(s) + ".png") + "'";
        const auto r = wtest::crossfade(args, scratch.path());
        ASSERT_EQ(r.status, 0) << r.err;
        for (int s : shots) {
            SCOPED_TRACE("pass " + std::to_string(s));
            const Picture shot = wtest::readPicture(scratch / (std::string(c.name) + std::to_string(s) + ".png"));
            ASSERT_EQ(shot.width, 3 * panelW);
            ASSERT_EQ(shot.height, 3 * panelH);
            EXPECT_TRUE(showsPanel(shot, panel(ref, s), {3, 0, 0, 3 * panelW, 3 * panelH}));
        }
    }
}

TEST_F(WindowTest, ThePanelIsCentredAtTheLargestWholeScaleThatFits) {
    const std::string ref = scratch / "ref";
    reference("", 2, ref);
    const struct {
        const char* args;
        int width, height;
        sim::Placement where;
    } cases[] = {
        {"--scale 1", 220, 176, {1, 0, 0, 220, 176}},
        {"--scale 2", 440, 352, {2, 0, 0, 440, 352}},
        {"--test-window-size 700x600", 700, 600, {3, 20, 36, 660, 528}},
        {"--test-window-size 900x400", 900, 400, {2, 230, 24, 440, 352}},
        {"--test-window-size 439x351", 439, 351, {1, 109, 87, 220, 176}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string shot = scratch / "shot.png";
        const auto r = wtest::crossfade(std::string(c.args) + " --fps 0 --clock step:40 --frames 2 --test-screenshot-after 2 '" + shot + "'",
                                        scratch.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture picture = wtest::readPicture(shot);
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        EXPECT_EQ(sim::placePanel(c.width, c.height, panelW, panelH), c.where);
        EXPECT_TRUE(showsPanel(picture, panel(ref, 2), c.where));
    }
}

// The layout lines of a --test-trace run's stderr, in order.
std::vector<std::string> layouts(const std::string& err) {
    std::vector<std::string> found;
    const std::regex line("layout: ([^\n]*)");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

TEST_F(WindowTest, LeavingFullscreenGivesBackTheWindowedLayout) {
    wtest::BackgroundRun run("--frames 0 --test-trace --test-input 'F11@5,F11@15'", scratch.path(), true);
    ASSERT_TRUE(run.started());
    // Once fullscreen is off again, the layout comes back to the first one.
    const auto restored = [&] {
        const std::string err = run.err();
        const std::size_t off = err.find("fullscreen: off");
        if (off == std::string::npos) return false;
        const auto all = layouts(err), after = layouts(err.substr(off));
        return !all.empty() && !after.empty() && after.back() == all.front();
    };
    EXPECT_TRUE(wtest::waitUntil(restored)) << run.err();
    const auto all = layouts(run.err());
    ASSERT_FALSE(all.empty()) << run.err();
    EXPECT_EQ(all.front(), "window 660x528, drawable 660x528, panel x3 at 0,0");
    run.signal(SIGTERM);  // SDL makes it a window close
    const auto status = run.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.err();
}

TEST_F(WindowTest, PauseHoldsTheLoopAndStepRunsOnePassAtATime) {
    const std::string ref = scratch / "ref";
    reference("", 12, ref);
    // Paused before pass 6, two single steps (6 and 7), then nothing runs
    // until P comes again, 300 ms later.
    const auto r = wtest::crossfade("--clock step:40 --frames 12 --test-trace --test-input 'P@6,N@6,N@6,P@8+300'"
                                    " --test-screenshot-after 7 s7.png --test-screenshot-after 12 s12.png",
                                    scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("title: crossfade - paused before pass 7"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("title: crossfade - paused before pass 8"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("paused before pass 9"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("step: pass 6\ncrossfade: title: crossfade - paused before pass 7"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("step: pass 7\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("step: pass 8"), std::string::npos) << r.err;
    EXPECT_TRUE(showsPanel(wtest::readPicture(scratch / "s7.png"), panel(ref, 7), {3, 0, 0, 660, 528}));
    EXPECT_TRUE(showsPanel(wtest::readPicture(scratch / "s12.png"), panel(ref, 12), {3, 0, 0, 660, 528}));
}

TEST_F(WindowTest, ScreenshotAndRecordingKeysWriteThePanel) {
    const std::string ref = scratch / "ref";
    reference("", 22, ref);
    const auto r = wtest::crossfade("--clock step:40 --fps 0 --frames 22 --test-input 'F9@5,F12@10,F9@15,F8@20'",
                                    scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // A screenshot is of the panel shown when the key went down: the pass before.
    for (int pass : {9, 19}) {
        SCOPED_TRACE(pass);
        char name[32];
        std::snprintf(name, sizeof name, "crossfade-%06d.png", pass);
        EXPECT_EQ(wtest::readPicture(scratch / name).pixels, panel(ref, pass).pixels);
    }
    // The recording starts with the panel shown (pass 4) and ends before
    // pass 15 runs.
    std::vector<wtest::Picture> panels;
    for (int pass = 4; pass <= 14; ++pass) panels.push_back(panel(ref, pass));
    wtest::expectGifShows(scratch / "crossfade-000005.gif", panels, 4);
    EXPECT_FALSE(std::filesystem::exists(scratch / "crossfade-000005.gif.part"));
}

wtest::Picture scaled(const wtest::Picture& p, int n) {
    return {p.width * n, p.height * n, sim::scaleUp(p.pixels.data(), p.width, p.height, n)};
}

// The messages and the list of keys are drawn over the panel in the window
// only: a screenshot and a recording taken while both show are the panel's.
TEST_F(WindowTest, TheOverlayShowsOnTheWindowButNeverInScreenshotsOrRecordings) {
    const std::string ref = scratch / "ref";
    reference("", 14, ref);
    const auto r = wtest::crossfade("--clock step:40 --fps 0 --frames 14 --test-trace"
                                    " --test-input 'F9@3,F1@4,F12@6,F7@7,F12@8,F1@9,F9@10'"
                                    " --test-screenshot-after 6 w6.png --test-screenshot-after 8 w8.png",
                                    scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("help: shown"), std::string::npos) << r.err;
    // Both up while the screenshots and the recording were taken.
    for (int pass : {6, 8}) {
        SCOPED_TRACE(pass);
        EXPECT_FALSE(showsPanel(wtest::readPicture(scratch / ("w" + std::to_string(pass) + ".png")), panel(ref, pass),
                                {3, 0, 0, 3 * panelW, 3 * panelH}));
    }
    EXPECT_EQ(wtest::readPicture(scratch / "crossfade-000005.png").pixels, panel(ref, 5).pixels);
    EXPECT_EQ(wtest::readPicture(scratch / "crossfade-000007.png").pixels, scaled(panel(ref, 7), 2).pixels);
    std::vector<wtest::Picture> panels;
    for (int pass = 2; pass <= 9; ++pass) panels.push_back(panel(ref, pass));
    wtest::expectGifShows(scratch / "crossfade-000003.gif", panels, 4);
}

TEST_F(WindowTest, F1ShowsAndHidesTheListOfKeys) {
    const std::string ref = scratch / "ref";
    reference("", 10, ref);
    // Shown before pass 3, hidden before pass 6.
    const auto r = wtest::crossfade("--clock step:40 --fps 0 --frames 10 --test-trace --test-input 'F1@3,F1@6'"
                                    " --test-screenshot-after 3 s3.png --test-screenshot-after 5 s5.png"
                                    " --test-screenshot-after 6 s6.png --test-screenshot-after 10 s10.png",
                                    scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t shown = r.err.find("help: shown"), hidden = r.err.find("help: hidden");
    ASSERT_NE(shown, std::string::npos) << r.err;
    ASSERT_NE(hidden, std::string::npos) << r.err;
    EXPECT_LT(shown, hidden);
    const struct {
        int pass;
        bool help;
    } cases[] = {{3, true}, {5, true}, {6, false}, {10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pass);
        const Picture shot = wtest::readPicture(scratch / ("s" + std::to_string(c.pass) + ".png"));
        const sim::Placement whole{3, 0, 0, 3 * panelW, 3 * panelH};
        if (c.help) {
            EXPECT_FALSE(showsPanel(shot, panel(ref, c.pass), whole));
            // The list is a large dark box: its ground covers much of the window.
            const auto ground = std::count(shot.pixels.begin(), shot.pixels.end(), sim::Rgb{0x18, 0x20, 0x30});
            EXPECT_GT(ground, static_cast<std::ptrdiff_t>(shot.pixels.size() / 4));
        } else {
            EXPECT_TRUE(showsPanel(shot, panel(ref, c.pass), whole));
        }
    }
}

// Tab held runs unpaced; - and = halve and double the pace, which holds
// again once Tab is let go. At one pass a second or slower, 100 passes
// would take longer than the run is given.
TEST_F(WindowTest, TheSpeedKeysChangeThePaceAndTabRunsUnpacedWhileHeld) {
    const auto r = wtest::crossfade(
        "--clock step:40 --fps 1 --frames 100 --test-input 'Tab@1-99,Tap:=@10,Tap:-@11,Tap:-@12'", scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const char* said[] = {"fast-forward: unpaced while Tab is held\n", "speed: 2 passes a second once Tab is let go\n",
                          "speed: 1 passes a second once Tab is let go\n",
                          "speed: 0.5 passes a second once Tab is let go\n", "speed: 0.5 passes a second\n"};
    std::size_t at = 0;
    for (const char* line : said) {
        SCOPED_TRACE(line);
        at = r.err.find(std::string("crossfade: ") + line, at);
        ASSERT_NE(at, std::string::npos) << r.err;
    }
    const auto unpaced = wtest::crossfade("--clock step:40 --fps 0 --frames 4 --test-input 'Tap:=@2'", scratch.path());
    ASSERT_EQ(unpaced.status, 0) << unpaced.err;
    EXPECT_NE(unpaced.err.find("the run is unpaced: no speed to change"), std::string::npos) << unpaced.err;
}

TEST_F(WindowTest, ShotScaleWritesScreenshotsAndRecordingsAsThe1xOnesScaledUp) {
    // The window's F12 screenshot (of pass 5) and F9 recording, and a
    // headless recording at 1/100 s a pass, which plays at no less than
    // 2/100 s a frame.
    const auto capture = [&](const std::string& name, const std::string& args) {
        const std::string dir = scratch / name;
        std::filesystem::create_directory(dir);
        const auto window = wtest::crossfade("--clock step:40 --fps 0 --frames 12 --test-input 'F9@3,F12@6,F9@10' " + args, dir);
        EXPECT_EQ(window.status, 0) << window.err;
        const auto headless = wtest::crossfade("--headless --clock step:10 --frames 20 --record h.gif " + args, dir);
        EXPECT_EQ(headless.status, 0) << headless.err;
        EXPECT_NE(headless.err.find("h.gif: 10 frames at 50 per second (0.20 s)"), std::string::npos) << headless.err;
        return dir;
    };
    const std::string one = capture("x1", "");
    const wtest::Picture shot1 = wtest::readPicture(one + "/crossfade-000005.png");
    const wtest::DecodedGif window1 = wtest::decodeGif(one + "/crossfade-000003.gif");
    const wtest::DecodedGif headless1 = wtest::decodeGif(one + "/h.gif");
    ASSERT_EQ(shot1.width, panelW);
    ASSERT_FALSE(window1.frames.empty());
    ASSERT_FALSE(headless1.frames.empty());
    for (const auto& f : headless1.frames) EXPECT_GE(f.delayCs, 2);
    for (int n : {2, 3}) {
        SCOPED_TRACE(n);
        const std::string dir = capture("x" + std::to_string(n), "--shot-scale " + std::to_string(n));
        EXPECT_EQ(wtest::readPicture(dir + "/crossfade-000005.png").pixels, scaled(shot1, n).pixels);
        for (const auto& [gif, base] : {std::pair{dir + "/crossfade-000003.gif", &window1}, std::pair{dir + "/h.gif", &headless1}}) {
            SCOPED_TRACE(gif);
            const wtest::DecodedGif got = wtest::decodeGif(gif);
            EXPECT_EQ(got.width, panelW * n);
            EXPECT_EQ(got.height, panelH * n);
            ASSERT_EQ(got.frames.size(), base->frames.size());
            for (std::size_t i = 0; i < got.frames.size(); ++i) {
                EXPECT_EQ(got.frames[i].picture.pixels, scaled(base->frames[i].picture, n).pixels) << "frame " << i;
                EXPECT_EQ(got.frames[i].delayCs, base->frames[i].delayCs) << "frame " << i;
            }
        }
    }
    // F7 steps the size on: 1x to 2x, and from 4x back to 1x.
    for (const auto& [args, n] : {std::pair{"", 2}, std::pair{"--shot-scale 4", 1}}) {
        SCOPED_TRACE(args);
        const std::string dir = scratch / ("f7-" + std::to_string(n));
        std::filesystem::create_directory(dir);
        const auto r = wtest::crossfade("--clock step:40 --fps 0 --frames 8 --test-input 'F7@4,F12@6' " + std::string(args), dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("screenshots and recordings at " + std::to_string(n) + "x"), std::string::npos) << r.err;
        EXPECT_EQ(wtest::readPicture(dir + "/crossfade-000005.png").pixels, scaled(shot1, n).pixels);
    }
}

TEST_F(WindowTest, ClosingTheWindowEndsTheRunAndFinishesTheRecording) {
    const std::string ref = scratch / "ref";
    reference("", 6, ref);
    const auto r = wtest::crossfade("--clock step:40 --fps 0 --frames 1000 --record out.gif --test-input Close@7",
                                    scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<wtest::Picture> panels;
    for (int pass = 1; pass <= 6; ++pass) panels.push_back(panel(ref, pass));
    wtest::expectGifShows(scratch / "out.gif", panels, 4);
    EXPECT_FALSE(std::filesystem::exists(scratch / "out.gif.part"));
}

TEST_F(WindowTest, TheWindowClockIsRealSoTheStatusLineShowsTheWait) {
    // At 10 passes per second each frame takes about 100 ms, waiting
    // included; at 200 per second about 5. The status line's digits differ.
    const std::string slow = scratch / "slow.png", fast = scratch / "fast.png";
    ASSERT_EQ(wtest::crossfade("--fps 10 --frames 4 --test-screenshot-after 4 '" + slow + "'", scratch.path()).status, 0);
    ASSERT_EQ(wtest::crossfade("--fps 200 --frames 4 --test-screenshot-after 4 '" + fast + "'", scratch.path()).status, 0);
    const Picture a = wtest::readPicture(slow), b = wtest::readPicture(fast);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    // The status line is on the bottom rows; the time is at its right end.
    int differ = 0;
    for (int y = 170 * 3; y < 176 * 3; ++y)
        for (int x = 150 * 3; x < 220 * 3; ++x) differ += !(a.at(x, y) == b.at(x, y));
    EXPECT_GT(differ, 0);
}

}  // namespace
