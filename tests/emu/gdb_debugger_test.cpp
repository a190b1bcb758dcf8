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

#include "background_emulator.hpp"

namespace emu::test {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The scripts set gdb's wait for a reply (2 s by default, too short on a
// busy machine) to a minute.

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
    const BackgroundEmulator emu("--headless --frames " + std::to_string(frames) + " --dump " + dir + "/debugged --gdb 0 " + elf,
                                 "debugged");
    ASSERT_NE(emu.port(), 0) << emu.err();

    const std::string script = dir + "/session.gdb";
    std::ofstream(script) << "set pagination off\n"
                             "set remotetimeout 60\n"
                             "target remote 127.0.0.1:" << emu.port() << "\n"
                             "break crossfadeRowAddress\n"
                             "continue\n"
                             "info registers pc\n"
                             "print $r11 & 0xffff\n"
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

    EXPECT_EQ(emu.wait(), 0) << emu.err();

    // What the debugger printed.
    EXPECT_TRUE(std::regex_search(session, std::regex("Breakpoint 1, (0x[0-9a-f]+ in )?crossfadeRowAddress"))) << session;
    std::smatch pcs;
    const std::regex pcLine("pc +0x([0-9a-f]+) ");
    std::vector<std::uint32_t> pcValues;
    for (auto it = std::sregex_iterator(session.begin(), session.end(), pcLine); it != std::sregex_iterator(); ++it)
        pcValues.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1], nullptr, 16)));
    ASSERT_EQ(pcValues.size(), 2u) << session;
    EXPECT_EQ(pcValues[1], pcValues[0] + 2) << "stepi ran one 16-bit instruction";
    // The row the chip's row loop has just sent (it keeps it in the low half
    // of r11) and the controller's row counter.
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
    const BackgroundEmulator emu("--headless --frames 5 --gdb 0 " + elf, "fault");
    ASSERT_NE(emu.port(), 0) << emu.err();
    const std::string script = dir + "/fault.gdb";
    std::ofstream(script) << "set pagination off\n"
                             "set remotetimeout 60\n"
                             "target remote 127.0.0.1:" << emu.port() << "\n"
                             "break Button::justPressed\n"
                             "continue\n"
                             "delete\n"
                             "set var $r0 = 0x30000000\n"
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
    EXPECT_EQ(emu.wait(), 1) << emu.err();
    EXPECT_TRUE(has(emu.err(), "killed by the debugger")) << emu.err();
}

}  // namespace
}  // namespace emu::test
