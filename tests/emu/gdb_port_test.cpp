// crossfade-emu --gdb over its TCP port, spoken to byte by byte: an
// interrupt stops a running target, broken packets get their replies, and a
// debugger that detaches or just goes away lets the run finish.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "emulator_cli.hpp"
#include "gdb_packet.hpp"
#include "snippet_machine.hpp"

namespace emu::test {
namespace {

namespace fs = std::filesystem;

class Client {
public:
    explicit Client(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // What arrives until it holds `until`, for up to 20 s.
    std::string receive(const std::string& until) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) break;
            got.append(b, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

struct Background {
    std::string err, status;
    int port = 0;
    explicit Background(const std::string& arguments, const std::string& name) {
        const std::string dir = testing::TempDir() + "emu-port-" + name + "-" + std::to_string(getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
        err = dir + "/err";
        status = dir + "/status";
        const std::string command = "(env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(EMU_CLI) + " " + arguments +
                                    " >/dev/null 2>" + err + "; echo $? >" + status + ") &";
        if (std::system(command.c_str()) != 0) return;
        const std::regex waiting("waiting for a debugger on 127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 200 && port == 0; ++i) {
            std::smatch m;
            const std::string text = readFile(err);
            if (std::regex_search(text, m, waiting)) port = std::stoi(m[1]);
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The exit status once it has ended (-1 if not within 60 s).
    int wait() const {
        for (int i = 0; i < 600; ++i) {
            const std::string s = readFile(status);
            if (!s.empty()) return std::stoi(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }
};

TEST(GdbPort, InterruptsBrokenPacketsAndDetaching) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware build";
    // The firmware, for passes long enough to interrupt one.
    Background emu("--headless --frames 40 --gdb 0 " + std::string(EMU_FIRMWARE_ELF), "interrupt");
    ASSERT_NE(emu.port, 0) << readFile(emu.err);
    Client c(emu.port);
    ASSERT_TRUE(c.connected());
    c.send(debug::framePacket("?"));
    EXPECT_EQ(c.receive("#"), "+" + debug::framePacket("S05"));
    // A bad checksum, a packet past the limit, an unknown packet.
    c.send("$qC#00");
    EXPECT_EQ(c.receive("-"), "-");
    c.send(debug::framePacket("m" + std::string(20000, '0')));
    EXPECT_EQ(c.receive("#"), "+$E03#a8");
    c.send(debug::framePacket("qNoSuchThing"));
    EXPECT_EQ(c.receive("#"), "+$#00");
    // Running, then 0x03: SIGINT.
    c.send(debug::framePacket("c"));
    EXPECT_EQ(c.receive("+"), "+");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.send("\x03");
    const std::string stop = c.receive("#");
    EXPECT_EQ(stop.substr(0, 4), "$T02") << stop;
    c.send(debug::framePacket("D"));
    EXPECT_EQ(c.receive("#"), "+" + debug::framePacket("OK"));
    c.close();
    EXPECT_EQ(emu.wait(), 0) << readFile(emu.err);
    EXPECT_NE(readFile(emu.err).find("debugger detached"), std::string::npos);
}

TEST(GdbPort, ADebuggerThatGoesAwayLetsTheRunFinish) {
    SKIP_WITHOUT_SNIPPETS();
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "while the target runs" : "while it is stopped");
        Background emu("--headless --frames 300000 --gdb 0 " + snippetPath("debug"), running ? "gone-running" : "gone");
        ASSERT_NE(emu.port, 0) << readFile(emu.err);
        {
            Client c(emu.port);
            ASSERT_TRUE(c.connected());
            c.send(debug::framePacket(running ? "c" : "g"));
            c.receive(running ? "+" : "#");
        }
        EXPECT_EQ(emu.wait(), 0) << readFile(emu.err);
        EXPECT_NE(readFile(emu.err).find("the debugger closed the connection"), std::string::npos) << readFile(emu.err);
    }
}

TEST(GdbPort, TheOptionRefusesBadPortsAndMixes) {
    struct Case {
        const char* arguments;
        const char* message;
    };
    const std::string elf = snippetPath("debug");
    for (const Case& c : {Case{"--gdb x", "--gdb: expected a TCP port"}, Case{"--gdb 70000", "--gdb: expected a TCP port"},
                          Case{"--gdb 0 --ms 10", "--gdb runs by passes"},
                          Case{"--gdb 0 --save-state s --save-cycle 100", "--save-cycle cannot be used with --gdb"}}) {
        SCOPED_TRACE(c.arguments);
        const CliRun r = runEmulator(std::string("--headless ") + c.arguments + " " + elf);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace emu::test
