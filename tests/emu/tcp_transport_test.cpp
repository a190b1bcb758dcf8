// The debugger's connection never makes the emulator wait on its peer:
// writes return at once, and a peer that takes nothing is cut off when its
// unread replies pass the bound or stand still too long; one that reads
// keeps its connection however much goes over it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "emu/debug/tcp_transport.hpp"

namespace emu::debug {
namespace {

using Clock = std::chrono::steady_clock;

// A connected pair with small socket buffers: the far end is the peer.
struct Pair {
    int near = -1, far = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        near = fds[0];
        far = fds[1];
        const int small = 4096;
        ::setsockopt(near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(far, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~Pair() {
        if (far >= 0) ::close(far);
    }
    // Takes what has come, without waiting; the bytes taken.
    std::size_t drain() const {
        std::size_t total = 0;
        char b[65536];
        for (ssize_t n; (n = ::recv(far, b, sizeof b, MSG_DONTWAIT)) > 0;) total += static_cast<std::size_t>(n);
        return total;
    }
};

TEST(TcpConnection, APeerThatTakesNothingIsCutOffWithoutWaitingOnIt) {
    struct Case {
        const char* name;
        TcpConnection::Limits limits;
        const char* reason;
    };
    const Case cases[] = {
        {"past the bound", {64 * 1024, 60'000}, "stopped reading (more than 65536 bytes of replies not taken)"},
        {"standing still", {1u << 30, 300}, "bytes not taken in 0.3 s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        ASSERT_GE(p.near, 0);
        TcpConnection connection(p.near, "peer", c.limits);
        const auto start = Clock::now();
        const std::string chunk(4096, 'x');
        for (int i = 0; i < 64 && connection.open(); ++i) connection.write(chunk);
        // Waiting for the peer's next packet ends when the outbox stalls.
        while (connection.open() && Clock::now() - start < std::chrono::seconds(60)) {
            std::string bytes;
            connection.read(bytes, -1);
        }
        EXPECT_FALSE(connection.open());
        EXPECT_NE(connection.closeReason().find(c.reason), std::string::npos) << connection.closeReason();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "it waited on the peer";
    }
}

TEST(TcpConnection, APeerThatReadsKeepsItsConnection) {
    Pair p;
    ASSERT_GE(p.near, 0);
    TcpConnection connection(p.near, "peer", {64 * 1024, 60'000});
    const std::string chunk(4096, 'x');
    std::size_t taken = 0;
    // 4 MiB through socket buffers of a few KiB: the outbox comes and goes.
    for (int i = 0; i < 1024 && connection.open(); ++i) {
        connection.write(chunk);
        std::string bytes;
        connection.read(bytes, 0);
        taken += p.drain();
    }
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (taken < 1024u * chunk.size() && connection.open() && Clock::now() < end) {
        std::string bytes;
        connection.read(bytes, 10);
        taken += p.drain();
    }
    EXPECT_TRUE(connection.open()) << connection.closeReason();
    EXPECT_EQ(taken, 1024u * chunk.size());
    // What the peer sends is read; its closing is seen.
    ASSERT_EQ(::send(p.far, "$?#3f", 5, 0), 5);
    std::string bytes;
    for (int i = 0; i < 100 && bytes.empty(); ++i) connection.read(bytes, 1000);
    EXPECT_EQ(bytes, "$?#3f");
    EXPECT_TRUE(connection.heard());
    ::close(p.far);
    p.far = -1;
    while (connection.open() && Clock::now() < end) connection.read(bytes, 1000);
    EXPECT_FALSE(connection.open());
    EXPECT_EQ(connection.closeReason(), "closed the connection");
}

}  // namespace
}  // namespace emu::debug
