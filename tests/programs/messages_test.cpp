// What the programs say: every line a program prints on standard error is
// "PROGRAM: ...", whether the command line is wrong, an input is, or the run
// fails; and their --help ends with the exit statuses in the same words.
#include <sstream>

#include "sim/crossfade_cli.hpp"
#include "program_files.hpp"
#include "program_run.hpp"

namespace programs::test {
namespace {

const std::string cropPhoto = CROP_PHOTO_TOOL;
const std::string drawConsole = DRAW_CONSOLE_TOOL;

// The lines of text that do not begin with "PROGRAM: ", and whether there
// was any line at all.
std::string linesOutOfForm(const std::string& text, const std::string& program) {
    std::string wrong;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(program + ": ", 0) != 0) wrong += "[" + line + "]\n";
    if (!text.empty() && text.back() != '\n') wrong += "(no newline at the end)\n";
    return wrong;
}

class Messages : public ProgramFiles {};

TEST_F(Messages, EveryLineOnStandardErrorNamesTheProgram) {
    const std::string dir = freshDir("out");
    const std::string snippets = EMU_SNIPPET_DIR;
    struct Case {
        const char* name;  // as in the messages
        const std::string& program;
        std::vector<std::string> arguments;
        int status;
        std::string says;
        bool needsSnippets = false;
    };
    const Case cases[] = {
        {"crossfade", crossfade, {"--no-such-option"}, 2, "--no-such-option"},
        {"crossfade", crossfade, {"--frames", "x"}, 2, "--frames: expected a whole number"},
        {"crossfade", crossfade, {"--dump"}, 2, "--dump"},
        {"crossfade", crossfade, {"--headless", "--press", "Q@1"}, 2, "unknown button 'Q'"},
        {"crossfade", crossfade, {"--headless", "--frames", "1", "--record", dir + "/x.txt"}, 2, "not a .gif"},
        // The console's own serial output, then the halt.
        {"crossfade", crossfade, {"--headless", "--frames", "3", "--heap", "1024"}, 1, "serial: Out of memory\n"},
        {"crossfade-emu", emulator, {}, 2, "firmware is required"},
        {"crossfade-emu", emulator, {"--no-such-option", "x.elf"}, 2, "--no-such-option"},
        {"crossfade-emu", emulator, {dir + "/missing.elf"}, 2, "missing.elf"},
        {"crossfade-emu", emulator, {"--gdb", "99999", "x.elf"}, 2, "--gdb: expected a TCP port"},
        {"crossfade-emu", emulator, {"--headless", "--frames", "2", snippets + "/hardfault.elf"}, 1, "HardFault", true},
        {"crossfade-emu", emulator, {"--headless", "--frames", "2", snippets + "/unmodelled.elf"}, 1, "no peripheral", true},
        {"muximg", muximg, {}, 2, "A.png is required"},
        {"muximg", muximg, {pictureA}, 2, "B.png is required"},
        {"muximg", muximg, {pictureA, pictureB}, 2, "nothing to write"},
        {"muximg", muximg, {dir + "/missing.png", pictureB, "-o", dir + "/x.bin"}, 2, "missing.png"},
        {"muximg", muximg, {pictureA, pictureB, "--preview-scale", "9", "-o", dir + "/x.bin"}, 2, "--preview-scale"},
        {"crop_photo", cropPhoto, {}, 2, "input is required"},
        {"crop_photo", cropPhoto, {pictureA, dir + "/o.png", "--x", "0", "--y", "0", "--size", "1"}, 2, "--size"},
        {"crop_photo", cropPhoto, {dir + "/missing.png", dir + "/o.png", "--x", "0", "--y", "0", "--size", "256"}, 2,
         "missing.png"},
        {"draw_console", drawConsole, {}, 2, "palette is required"},
        {"draw_console", drawConsole, {dir + "/missing.txt", dir + "/o.png"}, 2, "missing.txt"},
    };
    for (const Case& c : cases) {
        std::string line = c.name;
        for (const std::string& a : c.arguments) line += " " + a;
        SCOPED_TRACE(line);
        if (c.needsSnippets && snippets.empty()) {
            if (testutil::inCi()) ADD_FAILURE() << "no firmware test programs (the cross compiler is missing)";
            continue;
        }
        const ProgramRun r = runProgram(c.program, c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << r.err;
        EXPECT_EQ(linesOutOfForm(r.err, c.name), "") << r.err;
    }
}

// Each program's --help ends with its exit statuses, in the same form; the
// option that takes a folder is labelled so.
TEST_F(Messages, HelpEndsWithTheExitStatuses) {
    for (const std::string* each : {&crossfade, &emulator, &muximg}) {
        const std::string& program = *each;
        SCOPED_TRACE(program);
        const ProgramRun r = runProgram(program, {"--help"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t at = r.out.rfind("\nExit status: 0 done, 1 ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string paragraph = r.out.substr(at + 1);
        EXPECT_NE(paragraph.find(", 2 bad arguments"), std::string::npos) << paragraph;
        EXPECT_EQ(paragraph.substr(paragraph.size() - 2), ".\n") << "the last lines of --help";
        EXPECT_EQ(r.out[at - 1], '\n') << "a paragraph of its own";
        if (program != muximg) {
            EXPECT_TRUE(has(r.out, "--dump DIR ")) << r.out;
            EXPECT_FALSE(has(r.out, "--dump TEXT")) << r.out;
        }
    }
    // crossfade's pace: the device's rate and where it comes from.
    const ProgramRun help = runProgram(crossfade, {"--help"});
    EXPECT_TRUE(has(help.out, sim::deviceRateText())) << help.out;
    EXPECT_TRUE(has(sim::deviceRateText(), "81.6 a second")) << sim::deviceRateText();
    EXPECT_TRUE(has(sim::deviceRateText(), "587944 cycles at 48 MHz")) << sim::deviceRateText();
}

}  // namespace
}  // namespace programs::test
