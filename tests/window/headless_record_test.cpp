// crossfade --record without a window, and the options' mistakes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gif_check.hpp"
#include "run_helpers.hpp"
#include "sim/run_options.hpp"

namespace {

// One run writes both the GIF and a PNG of each pass, so the dumped pictures serve as the
// expectation. At 25 per second a frame lasts 100 / 25 = 4 hundredths, and 30 frames make 1.20 s.
TEST(HeadlessRecord, TheGifDecodesToThePanelsOfTheRun) {
    wtest::ScratchDir dir;
    const auto r = wtest::crossfade("--headless --frames 30 --press A@12,Reset@20 --record out.gif --dump frames",
                                    dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote out.gif: 30 frames at 25 per second (1.20 s)"), std::string::npos) << r.err;
    std::vector<wtest::Picture> panels;
    // Passes count from 1, so pass 1 is frame 0 of the GIF.
    for (int pass = 1; pass <= 30; ++pass) panels.push_back(wtest::readPicture(sim::dumpPath(dir / "frames", pass)));
    wtest::expectGifShows(dir / "out.gif", panels, 4);
}

TEST(HeadlessRecord, MistakesAreUsageErrorsThatWriteNothing) {
    const struct {
        const char* args;
        // Matched as a part of stderr; some cases only require that the option is named.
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
        // Refused after the outputs were checked: they are not made either.
        {"--headless --frames 3 --record out.gif --dump frames --clock fast", "--clock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // A new directory for each case, so that nothing left by one case can fail the next.
        wtest::ScratchDir dir;
        const auto r = wtest::crossfade(c.args, dir.path());
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The helper keeps stderr beside the directory, not in it, so an empty directory means
        // that the run itself left nothing.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(HeadlessRecord, CheckingTheOutputsLeavesTheUsersFilesAlone) {
    wtest::ScratchDir dir;
    // Files named as a check or a temporary file might name its own.
    for (const char* name : {"out.gif.part", ".write-test"}) std::ofstream(dir / name) << "the user's";
    // Made before the run so that a file can be planted inside; the dump then goes to a directory
    // that already exists.
    std::filesystem::create_directory(dir / "frames");
    std::ofstream(dir / "frames/.write-test") << "the user's";
    const auto r = wtest::crossfade("--headless --frames 2 --record out.gif --dump frames", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"out.gif.part", ".write-test", "frames/.write-test"}) {
        std::ifstream in(dir / name);
        // Stays empty when the file is gone, so a deleted file fails the comparison just as an
        // overwritten one does.
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "the user's") << name;
    }
}

// Interrupts a real process in the middle of its work. The frame limit is set far beyond what it
// reaches before the signal, so it cannot simply finish first.
TEST(HeadlessRecord, AnInterruptedRunLeavesNoTemporaryFiles) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        wtest::ScratchDir dir;
        // Lists the run directory, and the dump directory too when inFrames is set. The listing
        // before the signal leaves the latter out, as the run is still adding files there.
        const auto names = [&](bool inFrames) {
            std::vector<std::string> found;
            for (const auto& e : std::filesystem::directory_iterator(dir.path())) found.push_back(e.path().filename().string());
            if (inFrames)
                for (const auto& e : std::filesystem::directory_iterator(dir / "frames"))
                    found.push_back(e.path().filename().string());
            return found;
        };
        // Asks for more than five characters, so there must be a name before the ending, and
        // substr cannot start below zero.
        const auto temporary = [](const std::string& name) { return name.size() > 5 && name.substr(name.size() - 5) == ".part"; };
        wtest::BackgroundRun run("--headless --frames 1000000 --record out.gif --dump frames", dir.path());
        ASSERT_TRUE(run.started());
        // In the middle of the run: passes dumped, the recording being written.
        ASSERT_TRUE(wtest::waitUntil([&] { return std::filesystem::exists(sim::dumpPath(dir / "frames", 3)); }))
            << run.err();
        const std::vector<std::string> before = names(false);
        // Shows that there is something to clean up; otherwise the checks after the signal would
        // also pass for a run that never made a temporary file.
        EXPECT_TRUE(std::any_of(before.begin(), before.end(), [&](const std::string& n) {
            return temporary(n) && n.find("out.gif") != std::string::npos;
        })) << "the recording's temporary file, for the signal to remove";
        run.signal(signal);
        const std::optional<int> raw = run.wait();
        ASSERT_TRUE(raw.has_value()) << "the run did not end on the signal";
        // BackgroundRun replaces its shell with the program, so this status is the program's own:
        // ended by the signal, not by an exit code.
        ASSERT_TRUE(WIFSIGNALED(*raw)) << *raw << " " << run.err();
        EXPECT_EQ(WTERMSIG(*raw), signal) << "it ends by the signal, as its sender expects";
        std::vector<std::string> left;
        for (const std::string& name : names(true)) {
            // rfind with position 0 is a prefix test. Whatever is neither the dump directory nor a
            // dumped frame counts as left over, a finished out.gif included.
            if (name != "frames" && name.rfind("frame-", 0) != 0) left.push_back(name);
            if (name.rfind("frame-", 0) == 0) {
                // A temporary file may start with frame- as well: frame-000001.png has 16
                // characters, and with .part added it would have 21 and fail here.
                EXPECT_EQ(name.size(), std::string("frame-000001.png").size()) << name;
                EXPECT_EQ(name.substr(name.size() - 4), ".png") << name;
            }
        }
        EXPECT_EQ(left, std::vector<std::string>{}) << "no recording, and no temporary file";
    }
}

// The arguments leave out --headless on purpose, and the last argument removes the display
// variables, so the program has to choose headless itself.
TEST(HeadlessRecord, WithoutADisplayTheRunFallsBackToHeadlessAndSaysSo) {
    wtest::ScratchDir dir;
    const auto r = wtest::crossfade("--frames 3 --dump frames", dir.path(), true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(sim::dumpPath(dir / "frames", 3)));
}

}  // namespace
