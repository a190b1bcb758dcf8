#include "gdb_console.hpp"

namespace emu::debug {

GdbConsole::GdbConsole(EmuConsole& console, Options options) : console_(console), options_(std::move(options)) {}

GdbConsole::~GdbConsole() {
    // The front-end ended the run (its pass limit) while the debugger let it run.
    if (session_ && session_->running() && connection_) connection_->write(framePacket("W00"));
    drop();
}

bool GdbConsole::listen(std::string& error) { return listener_.listen(options_.port, error); }

void GdbConsole::attach(int fd) {
    connection_ = std::make_unique<TcpConnection>(fd);
    target_ = std::make_unique<MachineTarget>(console_.machine());
    target_->yieldAtPassEnd = true;
    target_->onPassEnd = [this] {
        passEnded_ = true;
        return true;
    };
    GdbSession::Io io;
    io.send = [this](std::string_view bytes) { connection_->write(bytes); };
    io.pollInterrupt = [this] {
        std::string bytes;
        if (!connection_->read(bytes, 0)) return true;  // gone: stop and let the loop see it
        if (!bytes.empty()) session_->receive(bytes);
        return false;  // the session marks an interrupt itself when the bytes hold one
    };
    session_ = std::make_unique<GdbSession>(*target_, std::move(io));
    note("debugger connected");
}

void GdbConsole::drop() {
    session_.reset();
    target_.reset();  // takes out what the debugger left set
    connection_.reset();
}

bool GdbConsole::runPass(const sim::Buttons& buttons) {
    if (stopped_) return false;
    if (!session_) {
        const bool wait = firstPass_ && options_.waitAtStart;
        if (wait) note("waiting for a debugger on 127.0.0.1:" + std::to_string(port()));
        const int fd = listener_.accept(wait ? -1 : 0);
        if (fd >= 0) attach(fd);
    }
    firstPass_ = false;
    if (!session_) return console_.runPass(buttons);

    console_.machine().setButtons(buttons);
    passEnded_ = false;
    while (session_ && !passEnded_) {
        if (session_->running()) {
            session_->keepRunning();
        } else {
            std::string bytes;
            if (!connection_->read(bytes, -1)) {
                note("the debugger closed the connection");
                drop();
                break;
            }
            session_->receive(bytes);
        }
        if (!connection_->open() && session_) {
            note("the debugger closed the connection");
            drop();
            break;
        }
        if (session_->end() != GdbSession::End::open) {
            const bool killed = session_->end() == GdbSession::End::killed;
            note(killed ? "killed by the debugger" : "debugger detached");
            drop();
            if (killed) {
                stopped_ = true;
                stopMessage_ = "killed by the debugger";
            }
        }
    }
    if (stopped_) return false;
    // The debugger left inside the pass: it runs on (or reports that the machine cannot).
    if (!passEnded_) return console_.runPass(buttons);
    return true;
}

}  // namespace emu::debug
