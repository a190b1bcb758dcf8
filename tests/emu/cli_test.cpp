// The crossfade-emu command: its options and what they produce.
#include <filesystem>

#include "tests/cross_build.hpp"
#include "emu/core/cpu.hpp"
#include "emulator_cli.hpp"
#include "sim/png_writer.hpp"
#include "snippet_machine.hpp"

namespace emu::test {
namespace {

namespace fs = std::filesystem;

// Removes whatever an earlier run left under this name but does not create the directory. A caller
// that writes there itself, or hands the command a file path inside it, must create it first. The
// dump tests pass the path as it is, so --dump has to make it.
std::string freshDir(const std::string& name) {
    const std::string dir = testing::TempDir() + "emu-cli-" + name;
    fs::remove_all(dir);
    return dir;
}

// An empty part is found in every text, so an expected message must not be empty or its check
// proves nothing.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(EmulatorCli, HelpNamesTheOptions) {
    const CliRun r = runEmulator("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--frames", "--dump", "--press", "--ms", "--serial", "--strict", "--lenient",
                               "--flash-penalty", "--speed", "--profile", "--trace", "--gdb", "--save-state",
                               "--save-pass", "--save-cycle", "--load-state", "--wall-limit"})
        EXPECT_TRUE(has(r.out, option)) << option;
}

// One refused command line. The arguments are pasted into the command as text, so '' inside them
// stands for an empty argument. The message is only a piece of the error output, so a case may
// give just the option's name where the exact wording does not matter.
struct Case {
    std::string arguments;
    std::string message;
};

TEST(EmulatorCli, RefusesBadArgumentsWithStatus2) {
    // The arguments are refused before the image is read: this runs without the test programs too.
    const std::string elf = snippetPath("systick");
    // The process id keeps test processes that run at the same time apart: with a shared name, one
    // freshDir would delete the directory another is still using.
    const std::string dir = freshDir("bad-arguments-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // 300 characters exceed the 255 that common file systems allow for one name, so opening or
    // creating it fails whatever the user's permissions are.
    const std::string longName = dir + "/" + std::string(300, 'x');
    const std::string dump = " --dump " + dir + "/frames";
    const Case cases[] = {
        {"--flash-penalty x", "--flash-penalty: expected 'auto' or a number"},
        {"--press A@x", "--press"},
        {"--speed -1", "--speed"},
        {"--no-such-option", "no-such-option"},
        // Numbers out of range, not wrapped, overflowed or taken as "no limit".
        {"--frames -1", "--frames: expected a whole number from 0 to"},
        {"--frames 99999999999999999999999", "--frames"},
        {"--frames ''", "--frames"},
        {"--ms 99999999999999999", "--ms: expected a whole number from 0 to 1000000000"},
        {"--ms -5", "--ms"},
        {"--speed nan", "--speed: expected 0 or a number from 0.01 to 1000"},
        {"--speed inf", "--speed"},
        {"--speed 1e-300", "--speed"},
        {"--flash-penalty +3", "--flash-penalty"},
        {"--flash-penalty 17", "--flash-penalty"},
        {"--pass-limit 0", "--pass-limit"},
        {"--wall-limit -1", "--wall-limit"},
        {"--wall-limit 1e9", "--wall-limit"},
        {"--trace -1", "--trace"},
        // Outputs that cannot be written are refused before the run.
        {"--serial " + dir, "--serial: " + dir + ": cannot write (it is a directory)"},
        {"--serial " + longName, "File name too long"},
        {"--dump " + longName, "--dump: cannot make directory"},
        {"--record " + longName + ".gif --frames 2", "--record: " + longName + ".gif: cannot write (File name too long)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // A case with its own --dump does not get the shared one, so its argument is the one
        // tested. The other cases do get it, which gives the check for dir/frames below its
        // meaning: a run that made its outputs before refusing would leave that directory behind.
        const bool ownDump = c.arguments.find("--dump") != std::string::npos;
        // The first case becomes "--flash-penalty x --dump DIR/frames --headless ELF": only the
        // option under test is wrong.
        const CliRun r = runEmulator(c.arguments + (ownDump ? "" : dump) + " --headless " + elf);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(dir + "/frames")) << "a refused run makes no dump directory";
    }
    // A refused image: the dump directory is not made either.
    const CliRun r = runEmulator("--headless --frames 1" + dump + " " + dir);
    // The image given here is dir itself, which exists but is a directory. The options are all
    // valid, so the refusal comes from the image.
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(dir + "/frames"));
    fs::remove_all(dir);
}

// Found by fuzzing the command line: an empty image name was taken as a file
// to open.
TEST(EmulatorCli, AnEmptyFileNameIsAUsageError) {
    const std::string elf = snippetPath("systick");
    // Each line holds exactly one empty name, and the message must say which one it was. The first
    // case leaves the image empty; the others name an image and empty one output.
    const Case cases[] = {
        {"--headless ''", "firmware: an empty file name"},
        {"--headless --serial '' " + elf, "--serial: an empty file name"},
        {"--headless --dump '' " + elf, "--dump: an empty file name"},
        {"--headless --frames 2 --record '' " + elf, "--record: an empty file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun r = runEmulator(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
}

TEST(EmulatorCli, SerialOutputGoesToStandardOutputOrAFile) {
    SKIP_WITHOUT_SNIPPETS();
    const std::string elf = snippetPath("usart");
    CliRun r = runEmulator("--headless --frames 1 " + elf);
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole output is compared, not searched: with no --serial, standard output carries the
    // firmware's bytes and nothing else.
    EXPECT_EQ(r.out, "hi\n");

    const std::string dir = freshDir("serial");
    fs::create_directories(dir);
    const std::string file = dir + "/serial.txt";
    r = runEmulator("--headless --frames 1 --serial " + file + " " + elf);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(file), "hi\n");
    EXPECT_FALSE(fs::exists(file + ".part"));

    // Through a link: the file it names gets the output, and the link stays.
    const std::string link = dir + "/link.txt";
    // The target is relative, so it resolves beside the link, to dir/target.txt. It does not exist
    // yet: the run has to create it through a dangling link.
    fs::create_symlink("target.txt", link);
    r = runEmulator("--headless --frames 1 --serial " + link + " " + elf);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(dir + "/target.txt"), "hi\n");
    // The three entries are serial.txt, link.txt and target.txt. The count must come before the
    // steps below, which add more files to dir.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3) << "no temporary file left";

    // Every byte value, 0x80 to 0xFF too, reaches the file and standard output whole.
    std::string everyByte;
    // The counter is an int because a char type could not reach 256 and the loop would not end.
    // The string starts with a zero byte, so output cut at a terminator would compare as
    // different.
    for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
    const std::string bytes = dir + "/bytes.bin";
    r = runEmulator("--headless --frames 1 --serial " + bytes + " " + snippetPath("usart_bytes"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(bytes), everyByte);
    r = runEmulator("--headless --frames 1 " + snippetPath("usart_bytes"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, everyByte);

    // A firmware that sends nothing leaves an empty file.
    r = runEmulator("--headless --frames 1 --serial " + dir + "/silent.txt " + snippetPath("systick"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/silent.txt"));
    EXPECT_EQ(readFile(dir + "/silent.txt"), "");
    fs::remove_all(dir);
}

TEST(EmulatorCli, TraceListsTheFirstInstructions) {
    SKIP_WITHOUT_SNIPPETS();
    const CliRun r = runEmulator("--headless --frames 1 --trace 5 " + snippetPath("systick"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "(end of trace)")) << r.err;
    // The encoding and the text agree: the low byte of 4819 is 0x19, or 25 words, and 25 * 4 = 100
    // = 0x64, the offset shown.
    EXPECT_TRUE(has(r.err, "000000c4  4819       ldr      r0, [pc, #0x64]")) << "the first instruction\n" << r.err;
    // Five instructions: each listed line starts with its address after 14 spaces.
    std::size_t lines = 0;
    // The pattern starts with a line break, its only one, so stepping on by one character finds
    // each listed line once. The final 0 is the first digit of an address such as 000000c4.
    for (std::size_t at = r.err.find("\n              0"); at != std::string::npos;
         at = r.err.find("\n              0", at + 1))
        ++lines;
    EXPECT_EQ(lines, 5u) << r.err;
}

TEST(EmulatorCli, ProfileReportsPassesAndFunctions) {
    SKIP_WITHOUT_SNIPPETS();
    // Hides the outer Case within this test. Non-empty options end with a space because the image
    // path is appended directly.
    struct Case {
        const char* options;
        const char* names;  // the core and flash model the profile names
    };
    std::vector<Case> cases = {{"", "own core, core clock 12.0 MHz, flash model prefetch with 2 wait states"},
                               {"--flash-model uncached ", "own core, core clock 12.0 MHz, flash model uncached with 2 wait states"}};
    // Unicorn may be absent, so its case is added only when available. Its --flash-penalty 1 must
    // show up as 1 wait state, where the cases without that option report 2.
    if (coreAvailable(CoreKind::unicorn))
        cases.push_back({"--core unicorn --flash-penalty 1 ", "unicorn core, core clock 12.0 MHz, flash model prefetch with 1 wait states"});
    for (const Case& c : cases) {
        const CliRun r = runEmulator(std::string("--headless --frames 3 --profile ") + c.options + snippetPath("systick"));
        EXPECT_EQ(r.status, 0) << c.options << r.err;
        EXPECT_TRUE(has(r.out, "cycles per pass over 3 passes")) << r.out;
        EXPECT_TRUE(has(r.out, "crossfade_pass_end")) << r.out;
        EXPECT_TRUE(has(r.out, c.names)) << r.out;
    }
    // An unknown model name is a usage error, so status 2, and not the status 1 of a run that
    // stops on the firmware's behaviour.
    const CliRun bad = runEmulator("--headless --frames 3 --flash-model cached " + snippetPath("systick"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(has(bad.err, "--flash-model")) << bad.err;
}

TEST(EmulatorCli, StopsWithStatus1WhenTheFirmwareDoesWhatIsNotModelled) {
    SKIP_WITHOUT_SNIPPETS();
    const std::string elf = snippetPath("unmodelled");
    // Four frames are asked for and the halt is expected in pass 2, so the fault ends the run, not
    // the frame limit. With --lenient the same program must get through all four.
    CliRun r = runEmulator("--headless --frames 4 " + elf);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "read of 4 bytes at 0x40050000: no peripheral is modelled there")) << r.err;
    EXPECT_TRUE(has(r.err, "halted in pass 2")) << r.err;
    r = runEmulator("--headless --frames 4 --lenient " + elf);
    EXPECT_EQ(r.status, 0) << r.err;

    r = runEmulator("--headless --frames 3 --press A@2 " + snippetPath("sleep"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "with interrupts masked")) << r.err;
}

TEST(EmulatorCli, ARawImageRunsForATimeButCannotCountFrames) {
    SKIP_WITHOUT_SNIPPETS();
    // The systick program's flash bytes, without the ELF around them.
    const LoadResult loaded = loadFirmware(snippetPath("systick"), {true});
    // An assertion that ends the test, since the image is dereferenced below.
    ASSERT_TRUE(loaded.image.has_value());
    const std::string bin = testing::TempDir() + "emu-cli-systick.bin";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the command opens it.
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(loaded.image->flash.data()),
               static_cast<std::streamsize>(loaded.image->flash.size()));
    // Frames are counted by the symbol crossfade_pass_end, and raw bytes carry no symbol table, so
    // --frames is refused. A limit in milliseconds needs no symbol.
    CliRun r = runEmulator("--headless --frames 2 " + bin);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "no symbol crossfade_pass_end")) << r.err;
    r = runEmulator("--headless --ms 5 " + bin);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(EmulatorCli, DumpsThePanelAfterEachPassAndAtTheTimeLimit) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    std::string dir = freshDir("dump");
    CliRun r = runEmulator("--headless --frames 3 --dump " + dir + " " + EMU_FIRMWARE_ELF);
    EXPECT_EQ(r.status, 0) << r.err;
    for (int pass = 1; pass <= 3; ++pass) {
        std::vector<sim::Rgb> pixels;
        int w = 0, h = 0;
        std::string error;
        // Five fixed zeros and one digit give the six-digit number, as in frame-000003.png; this
        // holds for passes 1 to 9 only. Decoding the file also shows that a complete PNG was
        // written.
        EXPECT_TRUE(sim::readPng(dir + "/frame-00000" + std::to_string(pass) + ".png", pixels, w, h, error)) << error;
        EXPECT_EQ(w, 220);
        EXPECT_EQ(h, 176);
    }
    EXPECT_FALSE(fs::exists(dir + "/frame-000004.png"));

    // 400 ms of device time: the first pass (start-up) and some frames, the
    // last one cut short by the limit.
    dir = freshDir("dump-ms");
    r = runEmulator("--headless --ms 400 --dump " + dir + " " + EMU_FIRMWARE_ELF);
    EXPECT_EQ(r.status, 0) << r.err;
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".png" ? 1 : 0;
    // About 120 ms of start-up, then frames of about 13 ms.
    EXPECT_GE(files, 17u);
    // 400 - 120 leaves 280 ms, and 280 / 13 is about 21 whole frames. With the start-up pass and
    // the cut frame that makes about 23 files, so the bounds leave room for small changes in
    // timing.
    EXPECT_LE(files, 27u);
}

}  // namespace
}  // namespace emu::test
