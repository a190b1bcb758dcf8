// Long runs say how they go: on a terminal a progress line (passes done of
// the total, passes a second, time left), rewritten in place and cleared at
// the end; without a frame limit, how to stop the run. Not on a terminal,
// only the messages. Every run that writes files says what it wrote.
#include <optional>
#include <regex>

#include "program_files.hpp"
#include "program_run.hpp"
#include "terminal_run.hpp"

namespace programs::test {
namespace {

const std::string firmware = DEMO_FIRMWARE_ELF;

bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

class Progress : public ProgramFiles {
protected:
    // False (a failure in CI) when the case needs the firmware and this build
    // has none.
    static bool haveFirmware(bool needed) {
        if (!needed || !firmware.empty()) return true;
        if (testutil::inCi()) ADD_FAILURE() << "no firmware image (the cross compiler is missing)";
        return false;
    }
};

// A line is "\r", the text, then "\033[K" (clearing what a longer one left).
const std::string rate = R"([0-9]+(\.[0-9])? passes/s)";
const std::string left = R"([0-9]+ (s|min [0-9]{2} s|h [0-9]{2} min) left)";
const std::string clearLine = "\r\x1b[K";

TEST_F(Progress, ALongRunOnATerminalShowsHowItGoes) {
    struct Case {
        const char* name;  // the program, as in its messages
        const std::string& program;
        std::vector<std::string> arguments;
        std::string line;  // a regular expression of a line with the rate
        bool unlimited;    // says how to stop it
        bool needsFirmware;
    };
    const Case cases[] = {
        {"crossfade", crossfade, {"--headless"}, "\rcrossfade: pass [0-9]+, " + rate + "\x1b\\[K", true, false},
        {"crossfade", crossfade, {"--headless", "--frames", "100000000"},
         "\rcrossfade: pass [0-9]+ of 100000000, " + rate + ", " + left + "\x1b\\[K", false, false},
        {"crossfade-emu", emulator, {"--headless", firmware}, "\rcrossfade-emu: pass [0-9]+, " + rate + "\x1b\\[K",
         true, true},
        {"crossfade-emu", emulator, {"--headless", "--frames", "100000000", firmware},
         "\rcrossfade-emu: pass [0-9]+ of 100000000, " + rate + ", " + left + "\x1b\\[K", false, true},
        {"crossfade-emu", emulator, {"--headless", "--ms", "100000000", firmware},
         "\rcrossfade-emu: [0-9]+ of 100000000 ms of device time, [0-9]+(\\.[0-9])? ms/s, " + left + "\x1b\\[K",
         false, true},
    };
    for (const Case& c : cases) {
        std::string line = c.name;
        for (const std::string& a : c.arguments) line += " " + a;
        SCOPED_TRACE(line);
        if (!haveFirmware(c.needsFirmware)) continue;
        TerminalRun run(c.program, c.arguments);
        ASSERT_TRUE(run.waitFor([&](const std::string& shown) { return matches(shown, c.line); })) << run.shown();
        const std::string stop =
            std::string(c.name) + ": running without a frame limit (--frames N sets one); Ctrl-C stops the run\r\n";
        if (c.unlimited)
            EXPECT_EQ(run.shown().rfind(stop, 0), 0u) << "said first, on a line of its own\n" << run.shown();
        else
            EXPECT_EQ(run.shown().find("Ctrl-C"), std::string::npos) << run.shown();
        // The line is rewritten in place: no new line after the first.
        EXPECT_EQ(run.shown().find('\n', c.unlimited ? stop.size() : 0), std::string::npos) << run.shown();
    }
}

// At the end the line is cleared, and what the run wrote is said.
TEST_F(Progress, TheLineIsClearedAtTheEndAndWhatWasWrittenIsSaid) {
    const std::string dir = freshDir("frames");
    struct Case {
        const char* name;
        const std::string& program;
        std::vector<std::string> arguments;
        std::string first;  // the first progress line
        std::string end;    // what the terminal shows after the last one
        bool needsFirmware;
    };
    const Case cases[] = {
        {"crossfade", crossfade, {"--headless", "--frames", "5", "--dump", dir + "/a"}, "\rcrossfade: pass 1 of 5\x1b[K",
         clearLine + "crossfade: wrote 5 frames to " + dir + "/a/\r\n", false},
        {"crossfade", crossfade, {"--headless", "--frames", "4", "--dump", dir + "/b/", "--record", dir + "/b.gif"},
         "\rcrossfade: pass 1 of 4\x1b[K",
         clearLine + "crossfade: wrote 4 frames to " + dir + "/b/\r\ncrossfade: wrote " + dir +
             "/b.gif: 4 frames at 25 per second (0.16 s)\r\n",
         false},
        {"crossfade-emu", emulator,
         {"--headless", "--frames", "3", "--dump", dir + "/c", "--serial", dir + "/serial.txt", firmware},
         "\rcrossfade-emu: pass 1 of 3\x1b[K",
         clearLine + "crossfade-emu: wrote 3 frames to " + dir + "/c/\r\ncrossfade-emu: wrote " + dir +
             "/serial.txt (0 bytes of serial output)\r\n",
         true},
    };
    for (const Case& c : cases) {
        std::string line = c.name;
        for (const std::string& a : c.arguments) line += " " + a;
        SCOPED_TRACE(line);
        if (!haveFirmware(c.needsFirmware)) continue;
        TerminalRun run(c.program, c.arguments);
        ASSERT_EQ(run.finish(), 0) << run.shown();
        const std::string& shown = run.shown();
        EXPECT_EQ(shown.rfind(c.first, 0), 0u) << shown;
        ASSERT_GE(shown.size(), c.end.size()) << shown;
        EXPECT_EQ(shown.substr(shown.size() - c.end.size()), c.end) << shown;
        EXPECT_EQ(shown.find(clearLine), shown.size() - c.end.size()) << "cleared once, at the end\n" << shown;
    }
}

// Not on a terminal: no progress line, no word on how to stop, only what was
// written.
TEST_F(Progress, NothingButTheMessagesWhenStandardErrorIsNotATerminal) {
    const std::string dir = freshDir("frames");
    struct Case {
        const std::string& program;
        std::vector<std::string> arguments;
        int status;
        std::optional<std::string> err;  // all of standard error, when known
        bool needsFirmware;
        const char* errPattern = nullptr;  // or a regular expression all of it matches
    };
    const Case cases[] = {
        {crossfade, {"--headless", "--frames", "300", "--dump", dir + "/a"}, 0,
         "crossfade: wrote 300 frames to " + dir + "/a/\n", false},
        {crossfade, {"--headless", "--frames", "300"}, 0, "", false},
        // No display: the run is short, and says that it keeps nothing.
        {crossfade, {"--frames", "3"}, 0, std::nullopt, false,
         "^crossfade: no display \\([^)]*\\); running 3 passes headless, which writes nothing: --dump DIR keeps each "
         "frame as a PNG, --record FILE.gif as a GIF\n$"},
        {emulator, {"--headless", "--frames", "300", "--dump", dir + "/b", firmware}, 0,
         "crossfade-emu: wrote 300 frames to " + dir + "/b/\n", true},
        {emulator, {"--headless", "--frames", "3", "--save-state", dir + "/s.snap", "--save-pass", "2", firmware}, 0,
         "crossfade-emu: wrote " + dir + "/s.snap\n", true},
        // No frame limit: ended by the wall limit.
        {emulator, {"--headless", "--wall-limit", "1", firmware}, 1, std::nullopt, true},
    };
    for (const Case& c : cases) {
        std::string line = c.program;
        for (const std::string& a : c.arguments) line += " " + a;
        SCOPED_TRACE(line);
        if (!haveFirmware(c.needsFirmware)) continue;
        const ProgramRun r = runProgram(c.program, c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err) {
            EXPECT_EQ(r.err, *c.err);
        }
        if (c.errPattern != nullptr) {
            EXPECT_TRUE(matches(r.err, c.errPattern)) << r.err;
        }
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\x1b["), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Ctrl-C"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(" of 300"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace programs::test
