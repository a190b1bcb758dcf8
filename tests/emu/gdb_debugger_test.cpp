// The firmware under the real debugger: gdb-multiarch in batch mode connects
// to crossfade-emu --gdb, breaks in the row function, reads registers and the
// LCD controller's state, steps, watches the demo's frame counter and
// detaches; the run then ends with the panels of a run without a debugger.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "emulator_cli.hpp"

namespace emu::test {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Waits until the file holds a line that matches, for up to 60 s.
std::smatch waitFor(const std::string& path, const std::regex& pattern, std::string& text) {
    std::smatch m;
    for (int i = 0; i < 600; ++i) {
        text = readFile(path);
        if (std::regex_search(text, m, pattern)) return m;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return m;
}

TEST(GdbDebugger, BreaksStepsWatchesAndDetachesWithoutChangingThePanels) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware build";
    if (std::string(EMU_GDB).empty()) GTEST_SKIP() << "gdb-multiarch was not found when the tests were configured";
    const std::string dir = testing::TempDir() + "emu-gdb-" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string elf = EMU_FIRMWARE_ELF;
    constexpr int frames = 4;

    const CliRun plain = runEmulator("--headless --frames " + std::to_string(frames) + " --dump " + dir + "/plain " + elf);
    ASSERT_EQ(plain.status, 0) << plain.err;

    // The debugged run, in the background; it names its port on standard error.
    const std::string err = dir + "/emu.err", status = dir + "/emu.status";
    const std::string emu = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(EMU_CLI) + " --headless --frames " +
                            std::to_string(frames) + " --dump " + dir + "/debugged --gdb 0 " + elf;
    ASSERT_EQ(std::system(("(" + emu + " >/dev/null 2>" + err + "; echo $? >" + status + ") &").c_str()), 0);
    std::string text;
    const std::smatch port = waitFor(err, std::regex("waiting for a debugger on 127\\.0\\.0\\.1:([0-9]+)"), text);
    ASSERT_FALSE(port.empty()) << text;

    const std::string script = dir + "/session.gdb";
    std::ofstream(script) << "set pagination off\n"
                             "target remote 127.0.0.1:" << port[1] << "\n"
                             "break Direct::drawRowBits\n"
                             "continue\n"
                             "info registers pc\n"
                             "print y\n"
                             "monitor lcd\n"
                             "stepi\n"
                             "info registers pc\n"
                             "delete\n"
                             "break Main::update\n"
                             "continue\n"
                             "watch -location this->frame\n"
                             "delete 2\n"
                             "continue\n"
                             "monitor cycles\n"
                             "print $primask\n"
                             "delete\n"
                             "detach\n";
    const std::string gdbOut = dir + "/gdb.out";
    const int gdbStatus =
        std::system((std::string(EMU_GDB) + " -nx -batch -x " + script + " " + elf + " >" + gdbOut + " 2>&1").c_str());
    const std::string session = readFile(gdbOut);
    EXPECT_EQ(gdbStatus, 0) << session;

    std::string done;
    waitFor(status, std::regex("[0-9]+"), done);
    EXPECT_EQ(done, "0\n") << readFile(err);

    // What the debugger printed.
    EXPECT_TRUE(std::regex_search(session, std::regex("Breakpoint 1, (0x[0-9a-f]+ in )?Direct::drawRowBits"))) << session;
    std::smatch pcs;
    const std::regex pcLine("pc +0x([0-9a-f]+) ");
    std::vector<std::uint32_t> pcValues;
    for (auto it = std::sregex_iterator(session.begin(), session.end(), pcLine); it != std::sregex_iterator(); ++it)
        pcValues.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1], nullptr, 16)));
    ASSERT_EQ(pcValues.size(), 2u) << session;
    EXPECT_EQ(pcValues[1], pcValues[0] + 2) << "stepi ran one 16-bit instruction";
    // The row the breakpoint stopped for (y) and the controller's row counter.
    EXPECT_TRUE(std::regex_search(session, std::regex("\\$1 = [0-9]+"))) << session;
    EXPECT_TRUE(has(session, "LCD: display on")) << session;
    EXPECT_TRUE(std::regex_search(session, std::regex("RAM address column [0-9]+ row [0-9]+"))) << session;
    EXPECT_TRUE(has(session, "Hardware watchpoint 3: -location this->frame")) << session;
    const std::smatch change = [&] {
        std::smatch m;
        std::regex_search(session, m, std::regex("Old value = ([0-9]+)\\s+New value = ([0-9]+)"));
        return m;
    }();
    ASSERT_FALSE(change.empty()) << session;
    EXPECT_EQ(std::stoi(change[2]), std::stoi(change[1]) + 1);
    EXPECT_TRUE(std::regex_search(session, std::regex("cycles: [1-9][0-9]*, passes: [0-9]+"))) << session;
    EXPECT_TRUE(has(session, "$2 = 0")) << "PRIMASK\n" << session;
    EXPECT_TRUE(has(session, "detached")) << session;

    // The same panels as without the debugger.
    for (int pass = 1; pass <= frames; ++pass) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", pass);
        SCOPED_TRACE(name);
        const std::string a = readFile(dir + "/plain" + name), b = readFile(dir + "/debugged" + name);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
    }
}

// A HardFault under the debugger: a bad pointer handed to a function (the
// debugger sets the register) faults; the debugger stops at the handler and
// unwinds through the stacked frame to the faulting instruction.
TEST(GdbDebugger, AHardFaultStopsWithTheFaultingFrameOnTheStack) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware build";
    if (std::string(EMU_GDB).empty()) GTEST_SKIP() << "gdb-multiarch was not found when the tests were configured";
    const std::string dir = testing::TempDir() + "emu-gdb-fault-" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string elf = EMU_FIRMWARE_ELF;
    const std::string err = dir + "/emu.err", status = dir + "/emu.status";
    const std::string emu = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(EMU_CLI) + " --headless --frames 5 --gdb 0 " + elf;
    ASSERT_EQ(std::system(("(" + emu + " >/dev/null 2>" + err + "; echo $? >" + status + ") &").c_str()), 0);
    std::string text;
    const std::smatch port = waitFor(err, std::regex("waiting for a debugger on 127\\.0\\.0\\.1:([0-9]+)"), text);
    ASSERT_FALSE(port.empty()) << text;
    const std::string script = dir + "/fault.gdb";
    std::ofstream(script) << "set pagination off\n"
                             "target remote 127.0.0.1:" << port[1] << "\n"
                             "break Button::justPressed\n"
                             "continue\n"
                             "delete\n"
                             "set var $r0 = 0x10000001\n"
                             "continue\n"
                             "bt\n"
                             "monitor fault\n"
                             "kill\n";
    const std::string gdbOut = dir + "/gdb.out";
    std::system((std::string(EMU_GDB) + " -nx -batch -x " + script + " " + elf + " >" + gdbOut + " 2>&1").c_str());
    const std::string session = readFile(gdbOut);
    EXPECT_TRUE(has(session, "Program received signal SIGSEGV")) << session;
    EXPECT_TRUE(std::regex_search(session, std::regex("#0 +hardFaultHandler"))) << session;
    EXPECT_TRUE(std::regex_search(session, std::regex("#1 +<signal handler called>"))) << session;
    // The faulting frame: its PC is the one the fault report names.
    std::smatch frame, report;
    ASSERT_TRUE(std::regex_search(session, frame, std::regex("#2 +0x0*([0-9a-f]+) in "))) << session;
    ASSERT_TRUE(std::regex_search(session, report, std::regex("HardFault at cycle [0-9]+: .*, at PC 0x0*([0-9a-f]+)"))) << session;
    EXPECT_EQ(frame[1], report[1]);
    EXPECT_TRUE(std::regex_search(session, std::regex("stacked frame at 0x[0-9a-f]+: r0=.* pc=0x0*" + std::string(report[1]))))
        << session;
    EXPECT_TRUE(has(session, "#3 ") && has(session, "Button::justPressed")) << session;
    std::string done;
    waitFor(status, std::regex("[0-9]+"), done);
    EXPECT_EQ(done, "1\n") << "killed by the debugger\n" << readFile(err);
    EXPECT_TRUE(has(readFile(err), "killed by the debugger")) << readFile(err);
}

}  // namespace
}  // namespace emu::test
