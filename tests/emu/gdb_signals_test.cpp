// Each stop of crossfade-emu --gdb as the real debugger names it: the stub's
// signal numbers are GDB's own (SIGBUS is 10, not the host's 7), so
// gdb-multiarch in batch mode prints the signal the stop stands for. Also
// what gdb makes of the memory map, and bytes the protocol reserves written
// with X and read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "background_emulator.hpp"
#include "snippet_machine.hpp"

namespace emu::test {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// gdb-multiarch running a script in the background: its output in a file,
// its process id (to send it Ctrl-C), killed when the test leaves it running.
class BackgroundGdb {
public:
    BackgroundGdb(const std::string& dir, const std::string& script, const std::string& elf) : dir_(dir) {
        std::ofstream(dir_ + "/script.gdb") << script;
        const std::string command = "(" + std::string(EMU_GDB) + " -nx -batch -x " + dir_ + "/script.gdb " + elf +
                                    " </dev/null >" + dir_ + "/gdb.out 2>&1 & echo $! >" + dir_ + "/gdb.pid; wait $!; echo $? >" +
                                    dir_ + "/gdb.status) &";
        std::system(command.c_str());
    }
    ~BackgroundGdb() {
        if (!readFile(dir_ + "/gdb.status").empty()) return;
        const std::string pid = readFile(dir_ + "/gdb.pid");
        if (!pid.empty()) kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }
    BackgroundGdb(const BackgroundGdb&) = delete;
    BackgroundGdb& operator=(const BackgroundGdb&) = delete;

    std::string out() const { return readFile(dir_ + "/gdb.out"); }
    // Ctrl-C, as at the debugger's prompt: it interrupts the target.
    void interrupt() const {
        std::smatch m;
        std::string text;
        if (waitForMatch(dir_ + "/gdb.pid", std::regex("[0-9]+"), m, text)) kill(static_cast<pid_t>(std::stol(m[0])), SIGINT);
    }
    // Its exit status once it has ended (-1 if not within 60 s).
    int wait() const {
        std::smatch m;
        std::string text;
        if (!waitForMatch(dir_ + "/gdb.status", std::regex("[0-9]+"), m, text)) return -1;
        return std::stoi(m[0]);
    }

private:
    std::string dir_;
};

std::string hex(std::uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%x", v);
    return t;
}

std::uint32_t symbolOf(const std::string& snippet, const std::string& name) {
    const LoadResult r = loadFirmware(snippetPath(snippet), {true});
    if (!r.image) return 0;
    return r.image->symbols.find(name).value_or(0);
}

TEST(GdbSignals, TheDebuggerNamesEachStopAsTheStubMeansIt) {
    SKIP_WITHOUT_SNIPPETS();
    if (std::string(EMU_GDB).empty()) GTEST_SKIP() << "gdb-multiarch was not found when the tests were configured";
    struct Case {
        const char* name;
        const char* snippet;
        std::string arguments;  // for crossfade-emu, before --gdb
        std::string commands;   // after target remote
        std::vector<std::string> printed;  // in this order
        // Ctrl-C once the target runs (the program's serial output shows it does).
        bool interrupt = false;
        int emulatorStatus = 0;
    };
    const std::string bump = hex(symbolOf("debug", "bump"));
    ASSERT_NE(bump, "0x0");
    const Case cases[] = {
        {"HardFault, then a lockup in its handler", "hardfault", "--frames 5",
         "continue\ncontinue\ncontinue\n",
         {"Program received signal SIGSEGV, Segmentation fault.", "Program received signal SIGABRT, Aborted.",
          "Program terminated with signal SIGABRT, Aborted."},
         false, 1},
        {"an access the emulator does not model", "unmodelled", "--frames 5", "continue\ncontinue\n",
         {"Program received signal SIGBUS, Bus error.", "Program terminated with signal SIGBUS, Bus error."}, false, 1},
        // A breakpoint gdb did not set, and no "swbreak" stop reason (which
        // gdb would take for one of its own it has just removed): a plain trap.
        {"a trap", "debug", "--frames 5", "maint packet Z0," + bump.substr(2) + ",2\ncontinue\ndetach\n",
         {"Program received signal SIGTRAP, Trace/breakpoint trap."}, false, 0},
        {"Ctrl-C", "usart", "--frames 5", "continue\nkill\n", {"Program received signal SIGINT, Interrupt."}, true, 1},
        {"the wall-clock limit", "debug", "--frames 100000000 --wall-limit 2", "continue\n",
         {"Program terminated with signal SIGXCPU, CPU time limit exceeded."}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = testing::TempDir() + "emu-gdb-signals-" + c.snippet + "-" + std::to_string(getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
        const BackgroundEmulator emu("--headless " + c.arguments + " --gdb 0 " + snippetPath(c.snippet),
                                     std::string("signals-") + c.snippet);
        ASSERT_NE(emu.port(), 0) << emu.err();
        const BackgroundGdb gdb(dir, "set pagination off\nset remote swbreak-feature-packet off\ntarget remote 127.0.0.1:" + std::to_string(emu.port()) + "\n" + c.commands,
                                snippetPath(c.snippet));
        if (c.interrupt) {
            std::smatch m;
            std::string text;
            EXPECT_TRUE(waitForMatch(emu.dir() + "/out", std::regex("hi\n"), m, text)) << gdb.out();
            gdb.interrupt();
        }
        EXPECT_EQ(gdb.wait(), 0) << gdb.out();
        const std::string session = gdb.out();
        std::size_t at = 0;
        for (const std::string& line : c.printed) {
            const std::size_t found = session.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << session;
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_EQ(emu.wait(), c.emulatorStatus) << emu.err();
    }
}

TEST(GdbSignals, TheDebuggerSeesTheMemoryMapAndWritesReservedBytesIntact) {
    SKIP_WITHOUT_SNIPPETS();
    if (std::string(EMU_GDB).empty()) GTEST_SKIP() << "gdb-multiarch was not found when the tests were configured";
    const std::string dir = testing::TempDir() + "emu-gdb-bytes-" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Every byte value, then runs of the reserved ones.
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (const char c : std::string("$#}*\x03")) bytes += std::string(40, c);
    std::ofstream(dir + "/in.bin", std::ios::binary) << bytes;
    const BackgroundEmulator emu("--headless --frames 5 --gdb 0 " + snippetPath("debug"), "bytes");
    ASSERT_NE(emu.port(), 0) << emu.err();
    const std::string at = "0x10000400";
    const BackgroundGdb gdb(dir,
                            "set pagination off\ntarget remote 127.0.0.1:" + std::to_string(emu.port()) +
                                "\ninfo mem\nset debug remote 1\nrestore " + dir + "/in.bin binary " + at +
                                "\nset debug remote 0\ndump binary memory " + dir + "/out.bin " + at + " " + at + "+" +
                                std::to_string(bytes.size()) + "\ndetach\n",
                            snippetPath("debug"));
    EXPECT_EQ(gdb.wait(), 0) << gdb.out();
    const std::string session = gdb.out();
    // Flash read-only, the three RAMs read-write, at the chip's sizes.
    for (const char* region : {"0x00000000 0x00040000 ro", "0x10000000 0x10008000 rw", "0x20000000 0x20000800 rw",
                               "0x20004000 0x20004800 rw"})
        EXPECT_TRUE(std::regex_search(session, std::regex(std::string("y\\s+") + region))) << region << "\n" << session;
    // The bytes went over as binary (X), and came back as they were.
    EXPECT_TRUE(has(session, "Sending packet: $X10000400,")) << session;
    EXPECT_TRUE(readFile(dir + "/out.bin") == bytes);
    EXPECT_EQ(emu.wait(), 0) << emu.err();
}

}  // namespace
}  // namespace emu::test
