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

#include "background_emulator.hpp"
#include "gdb_packet.hpp"
#include "snippet_machine.hpp"

namespace emu::test {
namespace {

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
    // What arrives until it holds `until`, for up to 60 s.
    std::string receive(const std::string& until) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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

TEST(GdbPort, InterruptsBrokenPacketsAndDetaching) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) GTEST_SKIP() << "no firmware build";
    // The firmware, for passes long enough to interrupt one.
    BackgroundEmulator emu("--headless --frames 150 --gdb 0 " + std::string(EMU_FIRMWARE_ELF), "interrupt");
    ASSERT_NE(emu.port(), 0) << emu.err();
    Client c(emu.port());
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
    // Running (the stub acknowledges the packet, then runs the target, and
    // reads what follows while it runs), then 0x03: SIGINT.
    c.send(debug::framePacket("c"));
    EXPECT_EQ(c.receive("+"), "+");
    c.send("\x03");
    const std::string stop = c.receive("#");
    EXPECT_EQ(stop.substr(0, 4), "$T02") << stop;
    c.send(debug::framePacket("D"));
    EXPECT_EQ(c.receive("#"), "+" + debug::framePacket("OK"));
    c.close();
    EXPECT_EQ(emu.wait(), 0) << emu.err();
    EXPECT_NE(emu.err().find("debugger detached"), std::string::npos);
}

TEST(GdbPort, ADebuggerThatGoesAwayLetsTheRunFinish) {
    SKIP_WITHOUT_SNIPPETS();
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "while the target runs" : "while it is stopped");
        BackgroundEmulator emu("--headless --frames 300000 --gdb 0 " + snippetPath("debug"), running ? "gone-running" : "gone");
        ASSERT_NE(emu.port(), 0) << emu.err();
        {
            Client c(emu.port());
            ASSERT_TRUE(c.connected());
            c.send(debug::framePacket(running ? "c" : "g"));
            c.receive(running ? "+" : "#");
        }
        EXPECT_EQ(emu.wait(), 0) << emu.err();
        EXPECT_NE(emu.err().find("the debugger closed the connection"), std::string::npos) << emu.err();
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
