// The crossfade command: headless runs, dumps and argument errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_console.hpp"
#include "png_writer.hpp"

int consoleMain();

namespace fs = std::filesystem;

namespace {

// status is the command's exit code, or -1 when the shell did not exit normally. A run stopped by
// timeout gives 124, so it can't pass for a 0, 1 or 2 the tests expect. err holds all of standard
// error.
struct Result {
    int status;
    std::string err;
};

// Runs the built program through the shell and waits for it. The shell splits args, so quotes in
// it count: "--frames ''" passes an empty argument. The process id in the file name keeps test
// processes running side by side from reading each other's errors.
Result run(const std::string& args) {
    const fs::path errFile = fs::temp_directory_path() / ("crossfade-cli-" + std::to_string(getpid()) + ".err");
    // A bound on the run, for arguments that would run for ever.
    const std::string cmd = "timeout 60 " + std::string(CROSSFADE_BIN) + " " + args + " 2>" + errFile.string() + " >/dev/null";
    // system returns a wait status, not an exit code, so it has to be taken apart with the W
    // macros below.
    const int raw = std::system(cmd.c_str());
    std::ifstream in(errFile);
    std::stringstream err;
    err << in.rdbuf();
    fs::remove(errFile);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err.str()};
}

// Returns a path where nothing exists: leftovers are deleted, but the directory is not made. The
// program under test has to make it, and the bad-argument test relies on its absence to show that
// nothing was written.
fs::path freshDir(const char* name) {
    const fs::path d = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
    fs::remove_all(d);
    return d;
}

}  // namespace

TEST(Cli, HeadlessDumpsOnePngPerPassEqualToThePanel) {
    const fs::path dir = freshDir("crossfade-dump");
    const Result r = run("--headless --frames 3 --dump " + dir.string());
    ASSERT_EQ(r.status, 0) << r.err;
    // The literal zeros pad a single digit to the six of the file name, so this form holds only up
    // to n = 9.
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(fs::exists(dir / ("frame-00000" + std::to_string(n) + ".png"))) << n;
    EXPECT_FALSE(fs::exists(dir / "frame-000004.png"));

    // The third dump holds the panel after three passes, colour for colour.
    host::HostConsole console(&consoleMain, {});
    // The same three passes with no buttons down, run inside the test process, give the panel to
    // compare with.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(console.runPass({}));
    std::vector<sim::Rgb> pixels;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(sim::readPng((dir / "frame-000003.png").string(), pixels, w, h, error)) << error;
    ASSERT_EQ(w, 220);
    ASSERT_EQ(h, 176);
    for (int i = 0; i < 220 * 176; ++i) {
        // The file holds 8 bits a channel and the panel 16-bit colours, so each pixel is narrowed
        // before comparing. The size checks above keep the index inside both.
        ASSERT_EQ(sim::narrow(pixels[static_cast<std::size_t>(i)]), console.lcd().panel()[static_cast<std::size_t>(i)]) << i;
    }
    fs::remove_all(dir);
}

// --start-frame reaches the demo through its options: the first pass shows
// the expected picture of that frame (made by the demo tests with the same
// stepped clock).
TEST(Cli, StartFrameStartsTheAnimationThere) {
    for (const char* frame : {"1", "1000", "536871012"}) {
        SCOPED_TRACE(std::string("--start-frame ") + frame);
        const fs::path dir = freshDir("crossfade-start");
        const Result r = run(std::string("--headless --frames 1 --start-frame ") + frame + " --dump " + dir.string());
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<sim::Rgb> got, want;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(sim::readPng((dir / "frame-000001.png").string(), got, w, h, error)) << error;
        ASSERT_TRUE(sim::readPng(std::string(CROSSFADE_GOLDEN_DIR) + "/frame-" + frame + ".png", want, w, h, error))
            << error;
        // The loop below indexes both pictures by the size of got, so a smaller want must stop the
        // test here.
        ASSERT_EQ(got.size(), want.size());
        // Differences are counted rather than asserted one by one, so a failure tells how much of
        // the picture is wrong.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < got.size(); ++i) differing += got[i] == want[i] ? 0 : 1;
        EXPECT_EQ(differing, 0u);
        fs::remove_all(dir);
    }
}

TEST(Cli, ColourWideningIsExactAndReversible) {
    // The counter is wider than the colour: a 16-bit one would wrap to 0 after 65535 and the loop
    // would never end.
    for (std::uint32_t c = 0; c < 65536; ++c) ASSERT_EQ(sim::narrow(sim::widen(static_cast<std::uint16_t>(c))), c);
    EXPECT_EQ(sim::widen(0xFFFF), (sim::Rgb{255, 255, 255}));
    // 0x8410 splits 5-6-5 into 16, 32, 16. Widening repeats the top bits below: 16 * 8 + 16 / 4 =
    // 132 for red and blue, 32 * 4 + 32 / 16 = 130 for green.
    EXPECT_EQ(sim::widen(0x8410), (sim::Rgb{132, 130, 132}));
}

TEST(Cli, BadArgumentsExitWithStatus2BeforeAnythingRuns) {
    const fs::path dir = freshDir("crossfade-bad");
    // Longer than the 255 bytes that common Linux file systems allow in one name, so even looking
    // the path up fails.
    const std::string longName(300, 'x');
    const struct {
        std::string args, message;
    } cases[] = {
        {"--frames nope", "--frames"},
        {"--clock sometimes", "--clock"},
        {"--clock step:-4", "--clock"},
        {"--press Q@1", "unknown button 'Q'"},
        {"--press A@0", "numbered from 1"},
        {"--press A@5-2", "FIRST <= LAST"},
        {"--start-frame 99999999999", "--start-frame"},
        {"--no-such-option", "no-such-option"},
        {"--dump /proc/crossfade-cannot-be-here", "--dump"},
        // Numbers out of range, not wrapped or taken as "no limit".
        {"--frames -1", "--frames: expected a whole number from 0 to"},
        {"--frames 99999999999999999999999", "--frames: expected a whole number"},
        {"--frames ''", "--frames: expected a whole number"},
        {"--frames 0x10", "--frames: expected a whole number"},
        {"--clock step:", "--clock"},
        {"--clock step:-18446744073709551615", "--clock"},
        {"--clock step:+5", "--clock"},
        {"--start-frame 2147483648", "--start-frame: expected a whole number from -2147483648 to 2147483647"},
        {"--start-frame -2147483649", "--start-frame"},
        {"--heap 1e9", "--heap"},
        {"--fps -1", "--fps"},
        // Paths that cannot even be looked up.
        {"--dump " + longName, "--dump: cannot make directory"},
        {"--dump " + longName + "/frames", "File name too long"},
        {"--record " + longName + ".gif", "--record: " + longName + ".gif: cannot write (File name too long)"},
        {"--record ''", "--record: an empty file name"},
    };
    for (const auto& c : cases) {
        // A case that tests --dump brings its own; the others get one, so that a run wrongly
        // started would leave a directory behind.
        const bool ownDump = c.args.find("--dump") != std::string::npos;
        const Result r = run("--headless --frames 2 " + c.args + (ownDump ? "" : " --dump " + dir.string()));
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        // Nothing ran, and nothing was made: not even the dump directory.
        EXPECT_FALSE(fs::exists(dir)) << c.args;
    }
    fs::remove_all(dir);
}

// --gc-torture (a collection before every allocation) and a tight --heap
// change nothing on the panel; a heap too small ends in "Out of memory".
TEST(Cli, CollectorOptionsKeepThePanelsOrReportOutOfMemory) {
    const fs::path normal = freshDir("crossfade-gc-normal");
    // The button presses are the same in both runs, so the compared frames must match pass for
    // pass.
    ASSERT_EQ(run("--headless --frames 20 --press Reset@5,A@8 --dump " + normal.string()).status, 0);
    for (const char* option : {"--gc-torture", "--heap 3072", "--gc-torture --heap 3072"}) {
        const fs::path dir = freshDir("crossfade-gc-option");
        const Result r = run(std::string("--headless --frames 20 --press Reset@5,A@8 ") + option + " --dump " + dir.string());
        ASSERT_EQ(r.status, 0) << option << ": " << r.err;
        for (int n = 1; n <= 20; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06d.png", n);
            std::ifstream a(normal / name, std::ios::binary), b(dir / name, std::ios::binary);
            const std::string x((std::istreambuf_iterator<char>(a)), {}), y((std::istreambuf_iterator<char>(b)), {});
            // Two files that both failed to open would read as equal empty strings, so an empty
            // one is refused before the comparison.
            ASSERT_FALSE(x.empty()) << name;
            ASSERT_EQ(x, y) << option << ": " << name;
        }
        fs::remove_all(dir);
    }
    fs::remove_all(normal);
    const Result small = run("--headless --frames 5 --heap 1024");
    // Running out of memory ends with 1, which keeps it apart from the 2 of a bad argument.
    EXPECT_EQ(small.status, 1);
    EXPECT_NE(small.err.find("Out of memory"), std::string::npos) << small.err;
}

TEST(Cli, HelpListsTheOptions) {
    const std::string cmd = std::string(CROSSFADE_BIN) + " --help";
    // run throws standard output away, so the help text is read through a pipe instead. It is read
    // to its end before pclose, which waits for the program and returns its wait status.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
    for (const char* opt : {"--headless", "--frames", "--start-frame", "--dump", "--press", "--clock", "--heap", "--gc-torture"}) {
        EXPECT_NE(out.find(opt), std::string::npos) << opt;
    }
}
