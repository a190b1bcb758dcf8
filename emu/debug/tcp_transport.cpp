/*
 * Opens the debugger's port, takes a connection from it and moves bytes both ways without blocking
 * on a send. TcpListener::listen() must succeed before accept() can return a socket, and the
 * TcpConnection built on that socket closes it. Both write() and read() push the outbox through
 * send() and then let checkStall() judge the peer, so replies move on only while the owner keeps
 * calling one of them. A closed connection is marked by fd_ being -1, which each step tests before
 * it touches the socket.
 */
#include "tcp_transport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emu::debug {

TcpListener::~TcpListener() {
    if (fd_ >= 0) ::close(fd_);
}

bool TcpListener::listen(std::uint16_t port, std::string& error) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("cannot open a socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    // With port 0 the kernel picks the port at bind, so the number is read back from the socket
    // and not taken from the argument.
    port_ = ntohs(a.sin_port);
    return true;
}

int TcpListener::accept(int timeoutMs, std::string& peer) {
    // Cleared first, so that a wait that merely times out does not show the failure of an earlier
    // call.
    error_.clear();
    if (fd_ < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    sockaddr_in a{};
    socklen_t length = sizeof a;
    const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // The peer gave up before it was taken: not a failure of the port.
        if (errno != ECONNABORTED && errno != EAGAIN && errno != EINTR)
            error_ = std::string("cannot accept a connection: ") + std::strerror(errno);
        return -1;
    }
    // Without this, TCP may hold a short reply back until earlier data is acknowledged.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    char address[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &a.sin_addr, address, sizeof address);
    peer = std::string(address) + ":" + std::to_string(ntohs(a.sin_port));
    return fd;
}

TcpConnection::TcpConnection(int fd, std::string peer, Limits limits)
    : fd_(fd), peer_(std::move(peer)), limits_(limits) {}

TcpConnection::~TcpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void TcpConnection::close(const std::string& reason) {
    // The first reason stands: closing again changes nothing.
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    outbox_.clear();
    closeReason_ = reason;
}

void TcpConnection::send() {
    while (fd_ >= 0 && !outbox_.empty()) {
        // MSG_NOSIGNAL turns a write to a vanished peer into an error here; the SIGPIPE sent
        // otherwise would by default end the process.
        const ssize_t n = ::send(fd_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The socket is full. The rest stays queued and lastTaken_ stays put, so the stall
            // time goes on counting.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            close("closed the connection");
            return;
        }
        outbox_.erase(0, static_cast<std::size_t>(n));
        lastTaken_ = Clock::now();
    }
}

void TcpConnection::checkStall() {
    if (fd_ < 0 || outbox_.empty()) return;
    if (Clock::now() - lastTaken_ < std::chrono::milliseconds(limits_.stallMs)) return;
    char t[96];
    std::snprintf(t, sizeof t, "stopped reading (%zu bytes not taken in %g s)", outbox_.size(), limits_.stallMs / 1000.0);
    close(t);
}

void TcpConnection::write(std::string_view bytes) {
    if (fd_ < 0 || bytes.empty()) return;
    // The stall time starts when the outbox stops being empty; otherwise a long idle spell before
    // this write would count against the peer.
    if (outbox_.empty()) lastTaken_ = Clock::now();
    // Tested before anything is queued, so a reply is never cut in the middle. With a limit of
    // 1,048,576 and 1,048,000 bytes waiting, 576 more fit and 577 close the connection.
    if (outbox_.size() + bytes.size() > limits_.outboxBytes) {
        close("stopped reading (more than " + std::to_string(limits_.outboxBytes) + " bytes of replies not taken)");
        return;
    }
    outbox_.append(bytes);
    send();
    checkStall();
}

// A timeout is not an end: it returns true with bytes empty.
bool TcpConnection::read(std::string& bytes, int timeoutMs) {
    bytes.clear();
    send();
    checkStall();
    if (fd_ < 0) return false;
    int wait = timeoutMs;
    if (!outbox_.empty()) {
        // Wake when the outbox stalls, at the latest.
        const auto left = std::chrono::milliseconds(limits_.stallMs) - (Clock::now() - lastTaken_);
        // Rounded up, so that poll does not wake just short of the limit. With stallMs 10,000 and
        // 7,300 ms gone, 2,700 are left: a timeoutMs of 5,000 or -1 waits 2,700, one of 100 still
        // waits 100.
        const int leftMs =
            static_cast<int>(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        wait = wait < 0 ? leftMs : std::min(wait, leftMs);
    }
    // POLLOUT is asked for only with bytes waiting; an idle socket is nearly always writable and
    // would end the wait at once.
    pollfd p{fd_, static_cast<short>(POLLIN | (outbox_.empty() ? 0 : POLLOUT)), 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) {
        close("closed the connection");
        return false;
    }
    if (ready > 0 && (p.revents & POLLOUT) != 0) send();
    // send() may just have closed the socket, hence the second look at fd_. A hangup or an error
    // goes to recv too, which tells which it was.
    if (ready > 0 && fd_ >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[16384];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            bytes.assign(buffer, static_cast<std::size_t>(n));
            heard_ = true;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            close("closed the connection");
        }
    }
    checkStall();
    return fd_ >= 0;
}

}  // namespace emu::debug
