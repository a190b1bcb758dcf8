#pragma once
// The debugger's TCP connection: a listening socket on the loopback
// interface and the one connection accepted from it.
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
    // A connection's socket, waiting up to timeoutMs (-1: for ever); -1 if none came.
    int accept(int timeoutMs);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class TcpConnection {
public:
    explicit TcpConnection(int fd);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Bytes that came within timeoutMs (-1: wait for some). False once the
    // peer has closed the connection.
    bool read(std::string& bytes, int timeoutMs);
    void write(std::string_view bytes);
    bool open() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace emu::debug
