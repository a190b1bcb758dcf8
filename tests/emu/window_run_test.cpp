// The emulator in the window front-end (on a virtual X server) and headless
// recording: the same passes as a plain headless run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "background_emulator.hpp"
#include "cross_build.hpp"
#include "emulator_cli.hpp"
#include "png_writer.hpp"
#include "run_options.hpp"
#include "snapshot_format.hpp"

namespace emu::test {
namespace {

namespace fs = std::filesystem;

// An Xvfb of the test's own, for as long as the object lives.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char c = 0;
        std::string number;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

std::string freshDir(const std::string& name) {
    const std::string dir = testing::TempDir() + "emu-window-" + name;
    fs::remove_all(dir);
    return dir;
}

std::vector<sim::Rgb> picture(const std::string& path) {
    std::vector<sim::Rgb> pixels;
    int w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(sim::readPng(path, pixels, w, h, error)) << error;
    return pixels;
}

// The panel without the status line's time text (each run has its own clock).
bool samePicture(const std::vector<sim::Rgb>& a, const std::vector<sim::Rgb>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t x = i % 220, y = i / 220;
        if (y >= 170 && x >= 188) continue;
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

TEST(EmulatorWindow, RunsTheFirmwarePacedAndShowsTheHeadlessFrames) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window on";
    const std::string windowed = freshDir("windowed"), headless = freshDir("headless");
    CliRun r = runEmulator("--frames 8 --press A@4 --dump " + windowed + " " + EMU_FIRMWARE_ELF,
                           "DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0");
    ASSERT_EQ(r.status, 0) << r.err;
    r = runEmulator("--headless --frames 8 --press A@4 --dump " + headless + " " + EMU_FIRMWARE_ELF);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int pass : {1, 4, 8}) {
        const std::string name = "/frame-00000" + std::to_string(pass) + ".png";
        EXPECT_TRUE(samePicture(picture(windowed + name), picture(headless + name))) << "pass " << pass;
    }
}

// A key or gamepad button pressed and let go between two passes reaches
// the next pass, as the same press in a headless run's script does.
TEST(EmulatorWindow, ATapBetweenPassesReachesTheNextPass) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window on";
    const std::string press = "A@5,B@8,Reset@12,B@15,B@17,A@20,Flash@26";
    const std::string headless = freshDir("tap-headless");
    CliRun r = runEmulator("--headless --frames 30 --press " + press + " --dump " + headless + " " + EMU_FIRMWARE_ELF);
    ASSERT_EQ(r.status, 0) << r.err;
    const struct {
        const char* name;
        const char* input;
    } cases[] = {
        {"keys", "Tap:Z@5,Tap:X@8,Tap:Escape@12,Tap:X@15,Tap:X@17,Tap:Z@20,Tap:F5@26"},
        {"pad", "Tap:Pad:a@5,Tap:Pad:b@8,Tap:Pad:start@12,Tap:Pad:b@15,Tap:Pad:b@17,Tap:Pad:a@20,Tap:Pad:back@26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string windowed = freshDir(std::string("tap-") + c.name);
        r = runEmulator("--frames 30 --test-input '" + std::string(c.input) + "' --dump " + windowed + " " +
                            EMU_FIRMWARE_ELF,
                        "DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0");
        ASSERT_EQ(r.status, 0) << r.err;
        for (std::uint64_t pass = 4; pass <= 30; ++pass)
            EXPECT_TRUE(samePicture(picture(sim::dumpPath(windowed, pass)), picture(sim::dumpPath(headless, pass))))
                << "pass " << pass;
    }
}

TEST(EmulatorWindow, HeadlessRecordingWritesAGif) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    const std::string dir = freshDir("record");
    fs::create_directories(dir);
    const CliRun r = runEmulator("--headless --frames 3 --record " + dir + "/run.gif " + EMU_FIRMWARE_ELF);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(dir + "/run.gif"), 1000u);
    EXPECT_EQ(readFile(dir + "/run.gif").substr(0, 6), "GIF89a");
}

// F2 saves the machine to the slot file and F4 loads it back: the passes
// after the load are those after the save. The file is a snapshot as
// --save-state writes, so --load-state resumes from it too.
TEST(EmulatorWindow, TheSnapshotKeysSaveAndLoadTheSlotFile) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window on";
    const std::string dir = freshDir("slot"), slot = dir + "/slot.snap", plain = dir + "/plain";
    fs::create_directories(dir);
    CliRun r = runEmulator("--headless --frames 12 --dump " + plain + " " + EMU_FIRMWARE_ELF);
    ASSERT_EQ(r.status, 0) << r.err;
    // Saved before pass 5 (after pass 4), loaded before pass 10.
    const std::string windowed = dir + "/windowed";
    r = runEmulator("--frames 14 --slot " + slot + " --test-input 'F2@5,F4@10' --dump " + windowed + " " + EMU_FIRMWARE_ELF,
                    "DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("saved a snapshot to " + slot + " (after pass 4)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("loaded the snapshot " + slot + " (after pass 4)"), std::string::npos) << r.err;
    for (std::uint64_t pass = 1; pass <= 14; ++pass) {
        const std::uint64_t machinePass = pass < 10 ? pass : pass - 5;
        EXPECT_TRUE(samePicture(picture(sim::dumpPath(windowed, pass)), picture(sim::dumpPath(plain, machinePass))))
            << "pass " << pass << " of the window, " << machinePass << " of the machine";
    }
    const std::string resumed = dir + "/resumed";
    r = runEmulator("--headless --frames 3 --load-state " + slot + " --dump " + resumed + " " + EMU_FIRMWARE_ELF);
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::uint64_t pass = 1; pass <= 3; ++pass)
        EXPECT_TRUE(samePicture(picture(sim::dumpPath(resumed, pass)), picture(sim::dumpPath(plain, pass + 4)))) << pass;
}

// A slot file that cannot be loaded is named in a message and the run goes
// on as it was; one that cannot be written fails the run, which still goes on.
TEST(EmulatorWindow, ARefusedSlotFileIsSaidAndTheRunGoesOnUnchanged) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window on";
    const std::string dir = freshDir("bad-slot"), plain = dir + "/plain", good = dir + "/good.snap";
    fs::create_directories(dir);
    CliRun r = runEmulator("--headless --frames 10 --dump " + plain + " --save-state " + good + " --save-pass 7 " +
                           EMU_FIRMWARE_ELF);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string damaged = readFile(good);
    ASSERT_FALSE(damaged.empty());
    damaged[damaged.size() / 2] ^= 0x40;
    std::ofstream(dir + "/damaged.snap", std::ios::binary) << damaged;
    // Whole and checksummed, but with a stack pointer off its alignment: the
    // core's registers are checked after the run state and the devices have
    // been read, so only a load tried on a scratch machine first leaves the
    // running one as it was.
    {
        const std::string bytes = readFile(good);
        debug::Sections sections;
        std::string error;
        ASSERT_TRUE(debug::decodeSnapshot(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), sections, error)) << error;
        std::vector<std::uint8_t>& core = sections["CORE"];
        ASSERT_GE(core.size(), 4u * 14);
        core[4 * 13] |= 1;  // SP, little-endian
        const std::vector<std::uint8_t> crafted = debug::encodeSnapshot(sections);
        std::ofstream(dir + "/crafted.snap", std::ios::binary)
            .write(reinterpret_cast<const char*>(crafted.data()), static_cast<std::streamsize>(crafted.size()));
    }
    std::ofstream(dir + "/text.snap") << "not a snapshot\n";
    fs::create_directories(dir + "/folder.snap");
    const struct {
        const char* slot;
        const char* key;
        const char* message;
        int status;
    } cases[] = {
        {"missing.snap", "F4", "snapshot not loaded, the run goes on as it was: cannot read", 0},
        {"text.snap", "F4", "text.snap': not a crossfade-emu snapshot", 0},
        {"damaged.snap", "F4", "damaged.snap': corrupted snapshot", 0},
        {"folder.snap", "F4", "folder.snap': is a directory, not a snapshot", 0},
        {"crafted.snap", "F4", "crafted.snap': the snapshot's section 'CORE' does not fit this emulator: SP is", 0},
        {"no-such-dir/x.snap", "F2", "snapshot not saved: ", 1},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        const std::string windowed = dir + "/windowed-" + std::to_string(++run);
        r = runEmulator("--frames 10 --slot " + dir + "/" + c.slot + " --test-input '" + c.key + "@5' --dump " + windowed +
                            " " + EMU_FIRMWARE_ELF,
                        "DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.slot), std::string::npos) << "the message names the file: " << r.err;
        for (std::uint64_t pass = 1; pass <= 10; ++pass)
            EXPECT_TRUE(samePicture(picture(sim::dumpPath(windowed, pass)), picture(sim::dumpPath(plain, pass))))
                << "pass " << pass;
    }
    EXPECT_FALSE(fs::exists(dir + "/no-such-dir")) << "a failed save makes nothing";
}

// Tab held runs unpaced, and - and = change the pace from --speed on, for
// when Tab is let go. At a hundredth of the device's speed the passes would
// take longer than the run is given.
TEST(EmulatorWindow, TheSpeedKeysChangeThePaceAndTabRunsUnpacedWhileHeld) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window on";
    const CliRun r = runEmulator("--speed 0.01 --frames 100 --test-input 'Tab@1-99,Tap:=@30,Tap:-@40,Tap:-@41' " +
                                     std::string(EMU_FIRMWARE_ELF),
                                 "DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0");
    ASSERT_EQ(r.status, 0) << r.err;
    const char* said[] = {"fast-forward: unpaced while Tab is held\n",
                          "speed: 0.02x device speed once Tab is let go\n",
                          "speed: 0.01x device speed once Tab is let go\n",
                          "speed: 0.005x device speed once Tab is let go\n", "speed: 0.005x device speed\n"};
    std::size_t at = 0;
    for (const char* line : said) {
        SCOPED_TRACE(line);
        at = r.err.find(std::string("crossfade-emu: ") + line, at);
        ASSERT_NE(at, std::string::npos) << r.err;
    }
}

// A debugger attaches to a run in the window, stops it at a breakpoint and
// detaches; the run then goes on until it is ended, in order.
TEST(EmulatorWindow, ADebuggerAttachesToARunInTheWindow) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware image: arm-none-eabi-gcc was not found";
    if (std::string(EMU_GDB).empty()) GTEST_SKIP() << "gdb-multiarch was not found when the tests were configured";
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to open a window on";
    const std::string dir = freshDir("gdb"), frames = dir + "/frames";
    fs::create_directories(dir);
    // Passes without end, each dumped: the dumps show how far the run is.
    const BackgroundEmulator emu("--frames 0 --dump " + frames + " --gdb 0 " + std::string(EMU_FIRMWARE_ELF), "window",
                                 "DISPLAY=" + display.name() + " ASAN_OPTIONS=detect_leaks=0");
    ASSERT_NE(emu.port(), 0) << emu.err();
    EXPECT_NE(emu.err().find("a debugger may attach on 127.0.0.1:"), std::string::npos) << emu.err();
    // Some passes go by in the window first.
    ASSERT_TRUE(waitForFile(sim::dumpPath(frames, 2))) << emu.err();
    const std::string script = dir + "/attach.gdb";
    // gdb waits 2 s for a reply by default: too short on a busy machine.
    std::ofstream(script) << "set pagination off\nset remotetimeout 60\ntarget remote 127.0.0.1:" << emu.port()
                          << "\nmonitor cycles\nbreak Main::update\ncontinue\ndelete\ndetach\n";
    const std::string out = dir + "/gdb.out";
    EXPECT_EQ(std::system((std::string(EMU_GDB) + " -nx -batch -x " + script + " " + EMU_FIRMWARE_ELF + " >" + out +
                           " 2>&1").c_str()),
              0);
    const std::string session = readFile(out);
    std::smatch passes;
    ASSERT_TRUE(std::regex_search(session, passes, std::regex("cycles: [0-9]+, passes: ([0-9]+)"))) << session;
    const int attachedAt = std::stoi(passes[1]);
    EXPECT_GE(attachedAt, 2) << "attached to a run under way";
    EXPECT_TRUE(std::regex_search(session, std::regex("Breakpoint 1, Main::update"))) << session;
    // Detached, the run goes on by itself.
    EXPECT_TRUE(waitForFile(sim::dumpPath(frames, static_cast<std::uint64_t>(attachedAt) + 10))) << emu.err();
    EXPECT_NE(emu.err().find("debugger detached"), std::string::npos) << emu.err();
    // Ended as from the terminal: the window closes and the run ends in order.
    emu.signal(SIGTERM);
    EXPECT_EQ(emu.wait(), 0) << emu.err();
}

}  // namespace
}  // namespace emu::test
