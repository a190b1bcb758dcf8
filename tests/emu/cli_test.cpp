// The crossfade-emu command: its options and what they produce.
#include <filesystem>

#include "core/cpu.hpp"
#include "emulator_cli.hpp"
#include "png_writer.hpp"
#include "snippet_machine.hpp"

namespace emu::test {
namespace {

namespace fs = std::filesystem;

std::string freshDir(const std::string& name) {
    const std::string dir = testing::TempDir() + "emu-cli-" + name;
    fs::remove_all(dir);
    return dir;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(EmulatorCli, HelpNamesTheOptions) {
    const CliRun r = runEmulator("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--frames", "--dump", "--press", "--ms", "--serial", "--strict", "--lenient",
                               "--flash-penalty", "--speed", "--profile", "--trace", "--gdb", "--save-state",
                               "--save-pass", "--save-cycle", "--load-state"})
        EXPECT_TRUE(has(r.out, option)) << option;
}

TEST(EmulatorCli, RefusesBadArgumentsWithStatus2) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const std::string elf = snippetPath("systick");
    for (const Case& c : {Case{"--flash-penalty x", "--flash-penalty: expected 'auto' or a number"},
                          Case{"--press A@x", "--press"}, Case{"--speed -1", "--speed"},
                          Case{"--no-such-option", "no-such-option"}}) {
        SCOPED_TRACE(c.arguments);
        const CliRun r = runEmulator(std::string(c.arguments) + " --headless " + elf);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
}

TEST(EmulatorCli, SerialOutputGoesToStandardOutputOrAFile) {
    SKIP_WITHOUT_SNIPPETS();
    const std::string elf = snippetPath("usart");
    CliRun r = runEmulator("--headless --frames 1 " + elf);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hi\n");

    const std::string dir = freshDir("serial");
    fs::create_directories(dir);
    const std::string file = dir + "/serial.txt";
    r = runEmulator("--headless --frames 1 --serial " + file + " " + elf);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(file), "hi\n");
    EXPECT_FALSE(fs::exists(file + ".part"));
}

TEST(EmulatorCli, TraceListsTheFirstInstructions) {
    SKIP_WITHOUT_SNIPPETS();
    const CliRun r = runEmulator("--headless --frames 1 --trace 5 " + snippetPath("systick"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "(end of trace)")) << r.err;
    EXPECT_TRUE(has(r.err, "000000c4  4819       ldr      r0, [pc, #0x64]")) << "the first instruction\n" << r.err;
    // Five instructions: each listed line starts with its address after 14 spaces.
    std::size_t lines = 0;
    for (std::size_t at = r.err.find("\n              0"); at != std::string::npos;
         at = r.err.find("\n              0", at + 1))
        ++lines;
    EXPECT_EQ(lines, 5u) << r.err;
}

TEST(EmulatorCli, ProfileReportsPassesAndFunctions) {
    SKIP_WITHOUT_SNIPPETS();
    struct Case {
        const char* options;
        const char* names;  // the core and flash model the profile names
    };
    std::vector<Case> cases = {{"", "own core, core clock 12.0 MHz, flash model prefetch with 2 wait states"},
                               {"--flash-model uncached ", "own core, core clock 12.0 MHz, flash model uncached with 2 wait states"}};
    if (coreAvailable(CoreKind::unicorn))
        cases.push_back({"--core unicorn --flash-penalty 1 ", "unicorn core, core clock 12.0 MHz, flash model prefetch with 1 wait states"});
    for (const Case& c : cases) {
        const CliRun r = runEmulator(std::string("--headless --frames 3 --profile ") + c.options + snippetPath("systick"));
        EXPECT_EQ(r.status, 0) << c.options << r.err;
        EXPECT_TRUE(has(r.out, "cycles per pass over 3 passes")) << r.out;
        EXPECT_TRUE(has(r.out, "board::endOfPass()")) << r.out;
        EXPECT_TRUE(has(r.out, c.names)) << r.out;
    }
    const CliRun bad = runEmulator("--headless --frames 3 --flash-model cached " + snippetPath("systick"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(has(bad.err, "--flash-model")) << bad.err;
}

TEST(EmulatorCli, StopsWithStatus1WhenTheFirmwareDoesWhatIsNotModelled) {
    SKIP_WITHOUT_SNIPPETS();
    const std::string elf = snippetPath("unmodelled");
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
    ASSERT_TRUE(loaded.image.has_value());
    const std::string bin = testing::TempDir() + "emu-cli-systick.bin";
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(loaded.image->flash.data()),
               static_cast<std::streamsize>(loaded.image->flash.size()));
    CliRun r = runEmulator("--headless --frames 2 " + bin);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "no symbol board::endOfPass()")) << r.err;
    r = runEmulator("--headless --ms 5 " + bin);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(EmulatorCli, DumpsThePanelAfterEachPassAndAtTheTimeLimit) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware image: arm-none-eabi-gcc was not found";
    std::string dir = freshDir("dump");
    CliRun r = runEmulator("--headless --frames 3 --dump " + dir + " " + EMU_FIRMWARE_ELF);
    EXPECT_EQ(r.status, 0) << r.err;
    for (int pass = 1; pass <= 3; ++pass) {
        std::vector<sim::Rgb> pixels;
        int w = 0, h = 0;
        std::string error;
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
    EXPECT_GE(files, 5u);
    EXPECT_LE(files, 12u);
}

}  // namespace
}  // namespace emu::test
