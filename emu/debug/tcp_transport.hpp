#pragma once
// The debugger's TCP connection: a listening socket on the loopback
// interface and the one connection accepted from it. The connection never
// blocks the emulator: what it sends waits in a bounded outbox while the
// socket takes it, and a peer that leaves its replies unread is cut off.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace emu::debug {

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on 127.0.0.1:port (0: a free port); false with a message.
    bool listen(std::uint16_t port, std::string& error);
    std::uint16_t port() const { return port_; }
    // A connection's socket (non-blocking), waiting up to timeoutMs (-1: for
    // ever); peer: its address. -1 if none came, or accepting it failed
    // (error() says why).
    int accept(int timeoutMs, std::string& peer);
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::string error_;
};

class TcpConnection {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        // Bytes waiting for the peer to take them; past this it is cut off.
        std::size_t outboxBytes = 1u << 20;
        // How long waiting bytes may go without the peer taking any.
        int stallMs = 10'000;
    };

    TcpConnection(int fd, std::string peer, Limits limits);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Sends what it can of the outbox, and reads bytes that came within
    // timeoutMs (-1: until some come or the outbox stalls). False once the
    // connection is closed.
    bool read(std::string& bytes, int timeoutMs);
    // Queues bytes and sends what the socket takes now, without waiting.
    void write(std::string_view bytes);
    bool open() const { return fd_ >= 0; }
    // Something has come from the peer since it connected.
    bool heard() const { return heard_; }
    // The peer's address, "127.0.0.1:PORT".
    const std::string& peer() const { return peer_; }
    // Why it was closed ("closed the connection", "stopped reading ..."); empty while open.
    const std::string& closeReason() const { return closeReason_; }

private:
    void send();
    void close(const std::string& reason);
    // Cuts off a peer whose outbox has not moved for too long.
    void checkStall();

    int fd_;
    std::string peer_;
    Limits limits_;
    std::string outbox_;
    Clock::time_point lastTaken_{};  // when the peer last took bytes (or the outbox filled from empty)
    bool heard_ = false;
    std::string closeReason_;
};

}  // namespace emu::debug
