/*
 * Drives the emulator one front-end pass at a time while serving at most one debugger over TCP.
 * Each pass first looks for a connection if there is none, then alternates between letting the
 * session run the machine and waiting for debugger bytes while it is stopped. A session and its
 * running state carry over from one pass to the next. Host time is charged against a wall-clock
 * limit throughout, and reaching that limit or a kill makes later passes return false at once.
 * Without a debugger, the pass goes straight to the plain console.
 */
#include "gdb_console.hpp"

#include <algorithm>
#include <cstdio>

namespace emu::debug {

namespace {

// GDB's SIGXCPU ("CPU time limit exceeded"): the run ended at the wall-clock limit.
constexpr int sigXcpu = 24;

// A wait in whole milliseconds for poll(), rounded up; -1 for no bound.
int toMs(TcpConnection::Clock::duration d) {
    // Tested first, since the clamp below would turn "no bound" into a finite wait.
    if (d == TcpConnection::Clock::duration::max()) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    // Rounding up makes 0.4 ms a wait of 1, not 0, so a loop does not spin through its last
    // fraction of a millisecond. The cap keeps the value within int.
    return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1'000'000'000));
}

}  // namespace

GdbConsole::GdbConsole(EmuConsole& console, Options options) : console_(console), options_(std::move(options)) {}

GdbConsole::~GdbConsole() {
    // The front-end ended the run (its pass limit) while the debugger let it run.
    if (session_ && session_->running() && connection_) connection_->write(framePacket("W00"));
    drop();
}

bool GdbConsole::listen(std::string& error) { return listener_.listen(options_.port, error); }

// The session's callbacks use connection_ and session_ through this object, so both must exist
// whenever the session runs.
void GdbConsole::attach(int fd, const std::string& peer) {
    connection_ = std::make_unique<TcpConnection>(fd, peer, options_.connection);
    connected_ = Clock::now();
    target_ = std::make_unique<MachineTarget>(console_.machine());
    target_->yieldAtPassEnd = true;
    target_->onPassEnd = [this] {
        passEnded_ = true;
        return true;
    };
    GdbSession::Io io;
    io.send = [this](std::string_view bytes) { connection_->write(bytes); };
    io.pollInterrupt = [this] {
        // The limit is checked here too because a running machine may not return to the loop in
        // runPass before the pass ends.
        if (timeLeft() <= Clock::duration::zero()) {
            session_->terminate(sigXcpu);
            return true;
        }
        std::string bytes;
        if (!connection_->read(bytes, 0)) return true;  // gone: stop and let the loop see it
        if (!bytes.empty()) session_->receive(bytes);
        return false;  // the session marks an interrupt itself when the bytes hold one
    };
    session_ = std::make_unique<GdbSession>(*target_, std::move(io));
    note("debugger connected from " + peer);
}

// Reverse order of attach: the session refers to the target and sends through the connection, so
// it goes first.
void GdbConsole::drop() {
    session_.reset();
    target_.reset();  // takes out what the debugger left set
    connection_.reset();
}

// Charges the host time since the last charge, then moves the mark so that nothing counts twice:
// calls 5 ms and 7 ms after the mark add 5, then 2.
GdbConsole::Clock::duration GdbConsole::timeLeft() {
    const auto now = Clock::now();
    console_.addHostTime(now - charged_);
    charged_ = now;
    return console_.hostTimeLeft();
}

// Until the peer has sent something, the wait also ends at its silence deadline: with silentMs
// 5000 and 4200 ms gone, at most 800 ms.
int GdbConsole::waitMs() {
    Clock::duration wait = timeLeft();
    if (!connection_->heard())
        wait = std::min<Clock::duration>(wait, connected_ + std::chrono::milliseconds(options_.silentMs) - Clock::now());
    return toMs(std::max(wait, Clock::duration::zero()));
}

bool GdbConsole::checkPeer() {
    if (!connection_->open()) {
        // A reference into the connection, so the note must be written before drop() destroys it.
        const std::string& why = connection_->closeReason();
        note(why == "closed the connection" ? "the debugger closed the connection (" + connection_->peer() + ")"
                                            : "the debugger at " + connection_->peer() + " " + why + "; dropped it");
        drop();
        return false;
    }
    if (!connection_->heard() && Clock::now() - connected_ >= std::chrono::milliseconds(options_.silentMs)) {
        note("the debugger at " + connection_->peer() + " sent nothing within " + std::to_string(options_.silentMs / 1000) +
             " s of connecting; dropped it");
        drop();
        return false;
    }
    return true;
}

void GdbConsole::stopAtWallLimit() {
    // A debugger waiting for a stop reply hears that the run is over.
    if (session_) session_->terminate(sigXcpu);
    drop();
    char text[200];
    std::snprintf(text, sizeof text,
                  "stopped by the wall-clock limit: %g s of host time spent emulating and serving the debugger (--wall-limit)",
                  console_.wallLimitSeconds());
    stopped_ = true;
    stopMessage_ = text;
}

// True means the pass may go on, even with no debugger; false means the time limit ran out.
bool GdbConsole::waitForDebugger() {
    note("waiting for a debugger on 127.0.0.1:" + std::to_string(port()));
    for (;;) {
        const Clock::duration left = timeLeft();
        if (left <= Clock::duration::zero()) {
            stopAtWallLimit();
            return false;
        }
        std::string peer;
        const int fd = listener_.accept(toMs(left), peer);
        if (fd >= 0) {
            attach(fd, peer);
            return true;
        }
        if (!listener_.error().empty()) {
            // The port cannot take a debugger: the run goes on without one.
            note(listener_.error());
            return true;
        }
    }
}

bool GdbConsole::runPass(const sim::Buttons& buttons) {
    if (stopped_) return false;
    // Restarts the mark, so time the front-end spends between passes is not charged.
    charged_ = Clock::now();
    if (!session_) {
        if (firstPass_ && options_.waitAtStart) {
            if (!waitForDebugger()) return false;
        } else {
            std::string peer;
            const int fd = listener_.accept(0, peer);
            if (fd >= 0) attach(fd, peer);
        }
    }
    firstPass_ = false;
    if (!session_) {
        timeLeft();
        return console_.runPass(buttons);
    }

    console_.machine().setButtons(buttons);
    passEnded_ = false;
    while (session_ && !passEnded_) {
        if (timeLeft() <= Clock::duration::zero()) {
            stopAtWallLimit();
            break;
        }
        if (session_->running()) {
            session_->keepRunning();
        } else {
            std::string bytes;
            // The result is not needed here: checkPeer below finds a closed connection and drops
            // it.
            connection_->read(bytes, waitMs());
            if (!bytes.empty() && connection_->open()) session_->receive(bytes);
        }
        // Comes before the general end check, which would report a terminated session as a detach.
        if (session_->end() == GdbSession::End::terminated) {
            stopAtWallLimit();
            break;
        }
        if (!checkPeer()) break;
        if (session_->end() != GdbSession::End::open) {
            const bool killed = session_->end() == GdbSession::End::killed;
            note(killed ? "killed by the debugger" : "debugger detached");
            drop();
            // A detach leaves stopped_ false; drop() has cleared session_, so the loop ends and
            // the plain console takes over the pass.
            if (killed) {
                stopped_ = true;
                stopMessage_ = "killed by the debugger";
            }
        }
    }
    timeLeft();
    if (stopped_) return false;
    // The debugger left inside the pass: it runs on (or reports that the machine cannot).
    if (!passEnded_) return console_.runPass(buttons);
    return true;
}

}  // namespace emu::debug
