#pragma once
// The emulated console with a debugger port: a front-end drives it pass by
// pass as any console, and a debugger connected over TCP may stop it at any
// instruction in between. Without a debugger the passes run as they would
// without the port; with one, a pass ends when the firmware reaches the end
// of a pass while the debugger lets it run. The console's wall-clock limit
// bounds all of it: waiting for a debugger, for its packets, runs it lets go
// and replies it is slow to take (the time is charged to the console).
// A debugger that says nothing after connecting, or leaves its replies
// unread, is dropped and the run goes on without it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "boards/common/console.hpp"
#include "emu/app/emu_console.hpp"
#include "gdb_session.hpp"
#include "machine_target.hpp"
#include "tcp_transport.hpp"

namespace emu::debug {

class GdbConsole final : public sim::Console {
public:
    static constexpr std::uint16_t defaultPort = 3333;

    struct Options {
        std::uint16_t port = defaultPort;
        // Wait for a debugger before the first instruction runs.
        bool waitAtStart = true;
        // Lines about the connection, for the user.
        std::function<void(const std::string&)> note;
        // How long a debugger may stay silent after connecting.
        int silentMs = 10'000;
        TcpConnection::Limits connection;
    };

    GdbConsole(EmuConsole& console, Options options);
    ~GdbConsole() override;

    // Opens the port; false with a message.
    bool listen(std::string& error);
    std::uint16_t port() const { return listener_.port(); }

    bool runPass(const sim::Buttons& buttons) override;
    const model::LcdController& lcd() const override { return console_.lcd(); }
    std::uint64_t passes() const override { return console_.passes(); }
    std::uint64_t timeMs() const override { return console_.timeMs(); }
    std::string serial() const override { return console_.serial(); }

    // The run was ended while a debugger held it (killed, the wall-clock
    // limit); why.
    bool stopped() const { return stopped_; }
    const std::string& stopMessage() const { return stopMessage_; }

private:
    using Clock = TcpConnection::Clock;
    void attach(int fd, const std::string& peer);
    void drop();
    // False (stopped) when the wall-clock limit came first.
    bool waitForDebugger();
    // Charges the host time since the last charge to the console; what is left.
    Clock::duration timeLeft();
    // How long to wait for the debugger's next bytes (-1: no bound).
    int waitMs();
    // Drops a peer that went away, stopped reading or never spoke; false if it did.
    bool checkPeer();
    void stopAtWallLimit();
    void note(const std::string& line) const {
        if (options_.note) options_.note(line);
    }

    EmuConsole& console_;
    Options options_;
    TcpListener listener_;
    std::unique_ptr<TcpConnection> connection_;
    std::unique_ptr<MachineTarget> target_;
    std::unique_ptr<GdbSession> session_;
    Clock::time_point charged_{};     // host time up to here is charged to the console
    Clock::time_point connected_{};
    bool firstPass_ = true;
    bool passEnded_ = false;
    bool stopped_ = false;
    std::string stopMessage_;
};

}  // namespace emu::debug
