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
#include <functional>
#include <memory>
#include <regex>
#include <vector>

#include "background_emulator.hpp"
#include "emu/debug/gdb_packet.hpp"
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
    // Sends what the socket takes without waiting; false once it takes no more.
    bool sendNoWait(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
    }
    // The client's end of the connection, as the emulator names its peer.
    std::string name() const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    // What arrives until done(what arrived) holds, for up to 60 s.
    std::string receiveUntil(const std::function<bool(const std::string&)>& done) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done(got) && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) break;
            got.append(b, static_cast<std::size_t>(n));
        }
        return got;
    }
    // What arrives until it holds `until`.
    std::string receive(const std::string& until) {
        return receiveUntil([&](const std::string& got) { return got.find(until) != std::string::npos; });
    }
    // What arrives until it holds a whole packet ("#" and the checksum).
    std::string receivePacket() {
        return receiveUntil([](const std::string& got) {
            const std::size_t hash = got.find('#');
            return hash != std::string::npos && got.size() >= hash + 3;
        });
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

TEST(GdbPort, PacketsSentWhileTheTargetRunsAreDropped) {
    SKIP_WITHOUT_SNIPPETS();
    BackgroundEmulator emu("--headless --frames 100000000 --gdb 0 " + snippetPath("debug"), "flood");
    ASSERT_NE(emu.port(), 0) << emu.err();
    Client c(emu.port());
    ASSERT_TRUE(c.connected());
    c.send(debug::framePacket("c"));
    EXPECT_EQ(c.receive("+"), "+");
    // Packets the debugger should not send while the target runs, then 0x03.
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += debug::framePacket("g") + debug::framePacket("m0,100") + "$qC#00";
    c.send(flood);
    c.send("\x03");
    // The stop, then the answer to the packet after it: nothing for the flood.
    std::string got = c.receivePacket();
    c.send(debug::framePacket("qC"));
    got += c.receive(debug::framePacket("QC1"));
    EXPECT_TRUE(std::regex_match(got, std::regex("\\$T02[^$]*#[0-9a-f]{2}\\+\\$QC1#c5"))) << got.substr(0, 300);
    c.send(debug::framePacket("k"));
    EXPECT_EQ(emu.wait(), 1) << emu.err();
}

// A peer that never speaks, or stops reading what the stub sends, is dropped
// (named in the message) and the run goes on to its end.
TEST(GdbPort, APeerThatNeverSpeaksOrStopsReadingIsDropped) {
    SKIP_WITHOUT_SNIPPETS();
    // Both emulators run at once: the silent peer is dropped only after 10 s.
    struct Peer {
        bool silent;
        std::unique_ptr<BackgroundEmulator> emu;
        std::unique_ptr<Client> client;
    };
    std::vector<Peer> peers;
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "not reading");
        Peer p{silent, std::make_unique<BackgroundEmulator>("--headless --frames 20 --gdb 0 " + snippetPath("debug"),
                                                            silent ? "silent" : "deaf"),
               nullptr};
        ASSERT_NE(p.emu->port(), 0) << p.emu->err();
        p.client = std::make_unique<Client>(p.emu->port());
        ASSERT_TRUE(p.client->connected());
        // Requests for 256 bytes of flash, each answered with 512 hex digits, never read.
        for (int i = 0; !silent && i < 1'000'000 && p.client->sendNoWait(debug::framePacket("m0,100")); ++i) {
        }
        peers.push_back(std::move(p));
    }
    for (const Peer& p : peers) {
        SCOPED_TRACE(p.silent ? "silent" : "not reading");
        EXPECT_EQ(p.emu->wait(), 0) << p.emu->err();
        const std::string why = p.silent ? " sent nothing within 10 s of connecting" : " stopped reading";
        EXPECT_NE(p.emu->err().find("the debugger at " + p.client->name() + why), std::string::npos) << p.emu->err();
    }
}

// --wall-limit ends the run whatever the debugger does: none comes, one says
// nothing more, the target runs, or the debugger stops reading. The four
// runs go on at once: each debugger does what it does (without waiting for a
// reply) as soon as its run has started, and the replies and ends are read
// after that.
TEST(GdbPort, TheWallLimitEndsTheRunInEveryState) {
    SKIP_WITHOUT_SNIPPETS();
    enum class State { noDebugger, idle, running, notReading };
    struct Run {
        State state;
        std::unique_ptr<BackgroundEmulator> emu;
        std::unique_ptr<Client> c;
    };
    std::vector<Run> runs;
    for (const State state : {State::noDebugger, State::idle, State::running, State::notReading}) {
        const std::string name = std::to_string(static_cast<int>(state));
        SCOPED_TRACE(name);
        Run r{state,
              std::make_unique<BackgroundEmulator>("--headless --frames 100000000 --wall-limit 2 --gdb 0 " +
                                                       snippetPath("debug"),
                                                   "wall-limit-" + name),
              nullptr};
        ASSERT_NE(r.emu->port(), 0) << r.emu->err();
        if (state != State::noDebugger) {
            r.c = std::make_unique<Client>(r.emu->port());
            ASSERT_TRUE(r.c->connected());
        }
        if (state == State::idle) {
            r.c->send(debug::framePacket("?"));
        } else if (state == State::running) {
            r.c->send(debug::framePacket("c"));
        } else if (state == State::notReading) {
            for (int i = 0; i < 1'000'000 && r.c->sendNoWait(debug::framePacket("m0,100")); ++i) {
            }
        }
        runs.push_back(std::move(r));
    }
    for (const Run& r : runs) {
        SCOPED_TRACE(std::to_string(static_cast<int>(r.state)));
        if (r.state == State::idle) {
            EXPECT_EQ(r.c->receive("#"), "+" + debug::framePacket("S05"));
        } else if (r.state == State::running) {
            // The debugger hears that the run has ended.
            EXPECT_EQ(r.c->receive(debug::framePacket("X18")), "+" + debug::framePacket("X18"));
        }
        EXPECT_EQ(r.emu->wait(), 1) << r.emu->err();
        EXPECT_NE(r.emu->err().find("stopped by the wall-clock limit: 2 s"), std::string::npos) << r.emu->err();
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
