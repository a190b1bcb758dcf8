/*
 * Serves one debugger: received bytes become events, and a packet is dispatched to a handler that
 * returns the payload of its reply. A resume packet is only prepared during dispatch; handle()
 * then calls runTarget(), which sends a stop reply or, after a pass end or deadline, leaves
 * running_ set until the owner calls keepRunning(). Bytes may come in again while the target runs,
 * and inResume_ and running_ keep packets from being handled then. Once end_ has left open, no
 * further packet is handled.
 */
#include "gdb_session.hpp"

#include <algorithm>
#include <cstdio>

namespace emu::debug {

namespace {

constexpr const char* errMalformed = "E01";
constexpr const char* errMemory = "E02";
constexpr const char* errTooLong = "E03";
constexpr const char* errRegister = "E04";

// Signal numbers of the stop replies, in GDB's own numbering (not the
// host's: GDB's 7 is SIGEMT, its SIGBUS 10).
constexpr int sigInt = 2, sigTrap = 5, sigAbrt = 6, sigBus = 10, sigSegv = 11;

// Keeps the low 8 bits: 0x101 comes out as "01".
std::string hex2(int v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02x", v & 0xFF);
    return t;
}

std::string hexNumber(std::uint32_t v) {
    char t[12];
    std::snprintf(t, sizeof t, "%x", v);
    return t;
}

// Register numbers as the target description (target_description.hpp) gives
// them: r0-r12, sp, lr, pc, xpsr, msp, psp, primask, control, which is
// CoreRegister's order.
constexpr std::uint32_t registerCount = static_cast<std::uint32_t>(coreRegisterCount);
CoreRegister registerOf(std::uint32_t number) { return static_cast<CoreRegister>(number); }
int numberOf(CoreRegister r) { return static_cast<int>(r); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "addr,len" (and what follows at rest: ":data").
bool parseAddressLength(std::string_view args, std::uint32_t& address, std::uint32_t& length, std::string_view& rest) {
    // "20000000,4:0a0b0c0d" gives address 0x20000000, length 4 and rest ":0a0b0c0d". The search
    // stops at the first mark after the comma, so binary data behind it may hold ':' or ';' as
    // well.
    const std::size_t comma = args.find(',');
    if (comma == std::string_view::npos) return false;
    std::size_t end = args.find_first_of(":;", comma + 1);
    if (end == std::string_view::npos) end = args.size();
    if (!parseHex32(args.substr(0, comma), address) || !parseHex32(args.substr(comma + 1, end - comma - 1), length))
        return false;
    rest = args.substr(end);
    return true;
}

}  // namespace

// The target is held by reference and must outlive the session. The decoder gets the same limit
// that qSupported announces.
GdbSession::GdbSession(DebugTarget& target, Io io) : target_(target), io_(std::move(io)), decoder_(packetLimit) {}

void GdbSession::sendRaw(std::string_view bytes) {
    if (io_.send) io_.send(bytes);
}

// Keeps the framed bytes so that a "-" can have them sent again. sendConsole() goes around this,
// so its pieces are not kept.
void GdbSession::reply(std::string_view payload) {
    lastSent_ = framePacket(payload);
    sendRaw(lastSent_);
}

void GdbSession::sendConsole(const std::string& text) {
    // Console output ("O" packets) is not acknowledged before the stop reply
    // follows; send it in pieces that fit a packet.
    for (std::size_t at = 0; at < text.size(); at += packetLimit / 4) {
        // A piece is at most 4096 bytes of text, so 8192 hex digits and the "O", within the limit
        // of 16384. Empty text sends nothing.
        std::string o = "O";
        o += toHex(std::string_view(text).substr(at, packetLimit / 4));
        sendRaw(framePacket(o));
    }
}

void GdbSession::receive(std::string_view bytes) {
    events_.clear();
    // The decoder is done with these bytes before a packet is handled, so a nested receive() finds
    // it between two feeds.
    decoder_.feed(bytes, events_);
    // Handling a packet may run the target, which may call receive() again.
    const std::vector<PacketEvent> events = std::move(events_);
    events_.clear();
    for (const PacketEvent& e : events) {
        // While the target runs the debugger waits for the stop reply and
        // sends nothing but 0x03: anything else is dropped unanswered (and
        // unacknowledged), so nothing piles up however much comes.
        const bool runs = inResume_ || running_;
        // The running state is worked out anew for each event: if a "c" earlier in the same bytes
        // came back with a pass end, a 0x03 behind it interrupts the run that is still going.
        switch (e.kind) {
        case PacketEvent::Kind::interrupt:
            if (runs) {
                // Only noted here; the poll in runTarget() hands it to the target.
                interrupt_ = true;
            } else if (end_ == End::open) {
                // Stopped already: say so again.
                reply(lastStop_);
            }
            break;
        case PacketEvent::Kind::ack: break;
        case PacketEvent::Kind::nak:
            // The stored bytes go out again as they were; the command behind them is not carried
            // out twice.
            if (!runs && !noAck_ && !lastSent_.empty()) sendRaw(lastSent_);
            break;
        case PacketEvent::Kind::badChecksum:
            if (!runs && !noAck_) sendRaw("-");
            break;
        case PacketEvent::Kind::overlong:
            if (runs) break;
            // Its checksum was good, so it is acknowledged: a "-" would only bring the same long
            // packet again.
            if (!noAck_) sendRaw("+");
            reply(errTooLong);
            break;
        case PacketEvent::Kind::packet:
            if (runs) break;
            if (!noAck_) sendRaw("+");
            handle(e.payload);
            break;
        }
    }
}

// Inside a resume only a request can be left, as the target's code is still on the stack. Between
// passes the debugger is waiting for a stop reply, so it gets one here, "X06" for signal 6. While
// stopped it waits for nothing, and the session just ends.
void GdbSession::terminate(int signal) {
    if (end_ != End::open) return;
    if (inResume_) {
        // The resume on the stack stops at its next poll; runTarget() reports the end.
        endSignal_ = signal;
        interrupt_ = true;
        return;
    }
    if (running_) {
        running_ = false;
        lastStop_ = std::string(1, 'X') += hex2(signal);
        reply(lastStop_);
    }
    end_ = End::terminated;
}

void GdbSession::handle(const std::string& packet) {
    // Tested only on entry, so the packet that ends the session, such as "D", still gets its reply
    // below.
    if (end_ != End::open) return;
    After after = After::reply;
    const std::string r = dispatch(packet, after);
    if (after == After::reply) {
        reply(r);
        if (packet == "QStartNoAckMode") {
            noAck_ = true;
            lastSent_.clear();
        }
    } else if (after == After::resume) {
        // Sends the reply itself once the target stops, which may be several passes later.
        runTarget();
    }
}

std::string GdbSession::dispatch(const std::string& packet, After& after) {
    // An empty reply is still framed and sent, as "$#00"; it tells the debugger that the packet is
    // not supported.
    if (packet.empty()) return "";
    const std::string_view args = std::string_view(packet).substr(1);
    switch (packet[0]) {
    case '?': return lastStop_;
    case 'g': return packet.size() == 1 ? readRegisters() : errMalformed;
    case 'G': return writeRegisters(args);
    case 'p': return readRegister(args);
    case 'P': return writeRegister(args);
    case 'm': return readMemory(args);
    case 'M': return writeMemory(args, false);
    case 'X': return writeMemory(args, true);
    case 'Z': return breakpoint(args, true);
    case 'z': return breakpoint(args, false);
    case 'c':
    case 's':
        // Sets only the mode and the address; the target runs after dispatch() has returned.
        // "c8000100" moves pc to 0x08000100 first.
        if (!startResume(packet[0] == 's' ? ResumeMode::step : ResumeMode::run, args)) return errMalformed;
        after = After::resume;
        return "";
    case 'C':
    case 'S': {
        // The signal is not delivered: a Cortex-M has nothing to deliver it to.
        const std::size_t semi = args.find(';');
        const std::string_view address = semi == std::string_view::npos ? std::string_view{} : args.substr(semi + 1);
        std::uint32_t signal = 0;
        // "C05;8000100" carries signal 05 and an address. The signal must parse but is not used
        // further; without a ';' the whole text is the signal.
        if (!parseHex32(args.substr(0, semi), signal)) return errMalformed;
        if (!startResume(packet[0] == 'S' ? ResumeMode::step : ResumeMode::run, address)) return errMalformed;
        after = After::resume;
        return "";
    }
    case 'H': return packet.size() >= 2 && (packet[1] == 'g' || packet[1] == 'c') ? "OK" : errMalformed;
    case 'T': return "OK";  // the one thread is alive
    case 'D':
        // Only marks the end, which the owner sees through end(); the target is not touched here.
        end_ = End::detached;
        return "OK";
    case 'k':
        // No reply: the debugger does not wait for one.
        end_ = End::killed;
        after = After::nothing;
        return "";
    case 'q':
    case 'Q': return query(packet);
    case 'v': return vPacket(packet, after);
    default: return "";
    }
}

// --- Registers --------------------------------------------------------------

std::string GdbSession::readRegisters() {
    std::string out;
    for (std::uint32_t n = 0; n < registerCount; ++n) {
        std::uint32_t v = 0;
        // Values are told apart by position alone, so a register that cannot be read fails the
        // whole reply instead of being left out.
        if (!target_.readRegister(registerOf(n), v)) return errRegister;
        out += registerHex(v);
    }
    return out;
}

std::string GdbSession::writeRegisters(std::string_view hex) {
    // A shorter list is accepted and writes just the first registers. A longer one is refused,
    // which keeps the numbers below within registerCount.
    if (hex.empty() || hex.size() % 8 != 0 || hex.size() > 8u * registerCount) return errMalformed;
    std::vector<std::uint32_t> values;
    for (std::size_t at = 0; at < hex.size(); at += 8) {
        std::uint32_t v = 0;
        if (!parseRegisterHex(hex.substr(at, 8), v)) return errMalformed;
        values.push_back(v);
    }
    // The whole packet was parsed before the first write, so a malformed one changes nothing. If
    // the target refuses a register, those before it stay written.
    for (std::size_t n = 0; n < values.size(); ++n)
        if (!target_.writeRegister(registerOf(static_cast<std::uint32_t>(n)), values[n])) return errRegister;
    return "OK";
}

std::string GdbSession::readRegister(std::string_view args) {
    std::uint32_t n = 0, v = 0;
    if (!parseHex32(args, n)) return errMalformed;
    // The range test comes first, so a number beyond the known registers does not reach the
    // target.
    if (n >= registerCount || !target_.readRegister(registerOf(n), v)) return errRegister;
    return registerHex(v);
}

std::string GdbSession::writeRegister(std::string_view args) {
    const std::size_t eq = args.find('=');
    std::uint32_t n = 0, v = 0;
    // "f=00010008" sets register 15 to 0x08000100: the number is plain hex, the value is in target
    // byte order.
    if (eq == std::string_view::npos || !parseHex32(args.substr(0, eq), n) || !parseRegisterHex(args.substr(eq + 1), v))
        return errMalformed;
    if (n >= registerCount || !target_.writeRegister(registerOf(n), v)) return errRegister;
    return "OK";
}

// --- Memory -----------------------------------------------------------------

std::string GdbSession::readMemory(std::string_view args) {
    std::uint32_t address = 0, length = 0;
    std::string_view rest;
    if (!parseAddressLength(args, address, length, rest) || !rest.empty()) return errMalformed;
    // The reply must fit a packet.
    length = std::min<std::uint32_t>(length, packetLimit / 2);
    if (length == 0) return "";  // no bytes, at any address
    // Four bytes at 0xFFFFFFFC end at 0xFFFFFFFF and pass; at 0xFFFFFFFE the sum wraps to 1 and
    // fails. Subtracting 1 relies on the zero test above.
    if (address + (length - 1) < address) return errMemory;  // wraps past the top of memory
    std::vector<std::uint8_t> bytes(length);
    if (!target_.readMemory(address, bytes)) return errMemory;
    return toHex(bytes.data(), bytes.size());
}

std::string GdbSession::writeMemory(std::string_view args, bool binary) {
    std::uint32_t address = 0, length = 0;
    std::string_view rest;
    if (!parseAddressLength(args, address, length, rest) || rest.empty() || rest[0] != ':') return errMalformed;
    const std::string_view data = rest.substr(1);
    std::vector<std::uint8_t> bytes;
    // The decoder has already undone escapes and repeats, so binary data is the very bytes to
    // write.
    if (binary) bytes.assign(data.begin(), data.end());
    else if (!fromHex(data, bytes)) return errMalformed;
    // A length that disagrees with the data is refused before memory is touched.
    if (bytes.size() != length) return errMalformed;
    if (length == 0) return "OK";  // touches nothing, at any address (X ADDR,0: is the debugger's probe for X)
    if (address + (length - 1) < address) return errMemory;
    return target_.writeMemory(address, bytes) ? "OK" : errMemory;
}

// "Z1,8000100,2" arrives as "1,8000100,2" with insert true, and "z" removes with the same
// arguments. The type is one character, so the address starts at index 2.
std::string GdbSession::breakpoint(std::string_view args, bool insert) {
    // type,addr,kind[;conditions]
    if (args.size() < 2 || args[1] != ',') return errMalformed;
    const char type = args[0];
    std::uint32_t address = 0, kind = 0;
    std::string_view rest;
    if (!parseAddressLength(args.substr(2), address, kind, rest)) return errMalformed;
    switch (type) {
    case '0':
    case '1': return target_.setBreakpoint(address, type == '1', insert) ? "OK" : "E05";
    case '2':
    case '3':
    case '4': {
        // For a watchpoint, kind is the number of bytes to watch, so zero would cover nothing.
        if (kind == 0) return errMalformed;
        const WatchKind k = type == '2' ? WatchKind::write : type == '3' ? WatchKind::read : WatchKind::access;
        return target_.setWatchpoint(k, address, kind, insert) ? "OK" : "E05";
    }
    default: return "";  // a kind of breakpoint the target does not offer
    }
}

// --- Queries ----------------------------------------------------------------

std::string GdbSession::query(const std::string& packet) {
    const std::string_view p = packet;
    if (startsWith(p, "qSupported")) {
        // Skips the 11 characters of "qSupported:". The two flags decide whether stopReply() may
        // name the breakpoint kind; a debugger that did not list them gets a plain SIGTRAP stop.
        const std::string_view features = p.size() > 11 ? p.substr(11) : std::string_view{};
        swbreak_ = features.find("swbreak+") != std::string_view::npos;
        hwbreak_ = features.find("hwbreak+") != std::string_view::npos;
        // The size is in hex, so 0x4000 goes out as "4000".
        return std::string("PacketSize=") + hexNumber(packetLimit) +
               ";qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;swbreak+;hwbreak+;vContSupported+";
    }
    // The OK still goes out acknowledged; from then on, no acknowledgements (see handle()).
    if (p == "QStartNoAckMode") return "OK";
    if (startsWith(p, "qXfer:")) return transfer(p.substr(6));
    if (startsWith(p, "qRcmd,")) return monitor(p.substr(6));
    // "1" says the target was there before the debugger, so GDB detaches on quitting instead of
    // killing it.
    if (p == "qAttached" || startsWith(p, "qAttached:")) return "1";
    if (p == "qC") return "QC1";
    // The list comes in parts: "m1" names thread 1, the same as in the stop replies, and "l" to
    // the follow-up query ends it.
    if (p == "qfThreadInfo") return "m1";
    if (p == "qsThreadInfo") return "l";
    if (startsWith(p, "qThreadExtraInfo,")) return toHex("core");
    if (startsWith(p, "qSymbol")) return "OK";
    return "";
}

std::string GdbSession::transfer(std::string_view args) {
    // object:read:annex:offset,length
    std::string document;
    // Both branches cut this down to "offset,length", which has the shape parseAddressLength()
    // reads.
    std::string_view rest;
    if (startsWith(args, "features:read:")) {
        rest = args.substr(14);
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return errMalformed;
        if (rest.substr(0, colon) != "target.xml") return "E00";
        document = target_.targetXml();
        rest = rest.substr(colon + 1);
    } else if (startsWith(args, "memory-map:read::")) {
        document = target_.memoryMapXml();
        rest = args.substr(17);
    } else {
        return "";
    }
    std::uint32_t offset = 0, length = 0;
    std::string_view tail;
    if (!parseAddressLength(rest, offset, length, tail) || !tail.empty()) return errMalformed;
    if (offset >= document.size()) return "l";
    length = std::min<std::uint32_t>(length, packetLimit / 2);
    const std::string part = document.substr(offset, length);
    // "m" says more follows, "l" that this is the last part. A document of 10000 bytes read in
    // large requests gives "m" with 8192 bytes, then at offset 0x2000 "l" with the other 1808.
    std::string r(1, offset + part.size() >= document.size() ? 'l' : 'm');
    return r += part;
}

std::string GdbSession::monitor(std::string_view hexCommand) {
    std::vector<std::uint8_t> bytes;
    if (!fromHex(hexCommand, bytes)) return errMalformed;
    const std::string command(bytes.begin(), bytes.end());
    std::string output;
    // An unknown command is no protocol error: the user sees the text, and the reply is still OK.
    if (!target_.monitor(command, output)) output = "unknown monitor command '" + command + "' (try 'monitor help')\n";
    if (!output.empty() && output.back() != '\n') output += '\n';
    // The reply to qRcmd carries output as "O" packets, then OK.
    sendConsole(output);
    return "OK";
}

std::string GdbSession::vPacket(const std::string& packet, After& after) {
    const std::string_view p = packet;
    if (p == "vCont?") return "vCont;c;C;s;S;t";
    if (startsWith(p, "vCont;")) {
        // One thread: the first action is the one that applies to it.
        std::string_view action = p.substr(6);
        // "s:1;c" is cut to "s:1" and then to "s". If a mark is not found, substr() keeps the
        // whole text.
        action = action.substr(0, action.find(';'));
        action = action.substr(0, action.find(':'));
        if (action.empty()) return errMalformed;
        switch (action[0]) {
        case 'c':
        // With an empty address startResume() cannot fail, so its result needs no test.
        case 'C': startResume(ResumeMode::run, {}); break;
        case 's':
        case 'S': startResume(ResumeMode::step, {}); break;
        case 't':
            // Stopped already (all-stop): it stays stopped, without a signal.
            // The last stop stays what "?" reports.
            return "T00thread:1;";
        default: return errMalformed;
        }
        after = After::resume;
        return "";
    }
    if (startsWith(p, "vKill")) {
        // Unlike "k", this form is answered.
        end_ = End::killed;
        return "OK";
    }
    return "";
}

// --- Running ----------------------------------------------------------------

bool GdbSession::startResume(ResumeMode mode, std::string_view address) {
    if (!address.empty()) {
        std::uint32_t pc = 0;
        // A bad address or a refused write returns before the mode changes, and the caller then
        // reports the packet as malformed.
        if (!parseHex32(address, pc) || !target_.writeRegister(CoreRegister::pc, pc)) return false;
    }
    mode_ = mode;
    // A new run starts with no interrupt pending. keepRunning() does not come through here, so a
    // 0x03 that arrives between passes is kept.
    interrupt_ = false;
    return true;
}

void GdbSession::keepRunning() {
    // The mode stays as it was, so a step that met a pass end goes on as a step.
    if (running_) runTarget();
}

void GdbSession::runTarget() {
    running_ = false;
    StopEvent e;
    // The target is not resumed after its end; a further resume packet gets the same end reply
    // again.
    if (!terminal_.empty()) {
        lastStop_ = terminal_;
        reply(lastStop_);
        return;
    }
    inResume_ = true;
    // The target polls this function while it runs. pollInterrupt() may report a 0x03 by its
    // result or by calling receive(), which sets interrupt_ itself, so the flag is what is
    // returned. inResume_ must be set around the call, or a packet received inside it could start
    // a second resume.
    e = target_.resume(mode_, [this] {
        if (!interrupt_ && io_.pollInterrupt && io_.pollInterrupt()) interrupt_ = true;
        return interrupt_;
    });
    inResume_ = false;
    // Tested before the stop reason, so a requested end wins even if the target came back with a
    // pass end.
    if (endSignal_ >= 0) {
        lastStop_ = std::string(1, 'X') += hex2(endSignal_);
        reply(lastStop_);
        end_ = End::terminated;
        return;
    }
    // A pass end or a deadline: the run is still going.
    if (e.reason == StopReason::passEnd || e.reason == StopReason::deadline) {
        // Nothing is sent, as the debugger still waits for its stop reply. interrupt_ is left
        // alone, so a 0x03 that came too late for this pass stops the next one.
        running_ = true;
        return;
    }
    interrupt_ = false;
    if (!e.message.empty()) sendConsole(e.message + "\n");
    // This is also what "?" and a 0x03 while stopped will repeat.
    lastStop_ = stopReply(e);
    reply(lastStop_);
}

std::string GdbSession::stopReply(const StopEvent& e) {
    // A hardware breakpoint at 0x08000100 gives "T05hwbreak:;thread:1;0f:00010008;". Sending pc
    // along spares the debugger a register read.
    const auto t = [&](int signal, const std::string& reason) {
        std::string r = "T";
        r += hex2(signal);
        r += reason;
        r += "thread:1;";
        r += hex2(numberOf(CoreRegister::pc));
        r += ':';
        r += registerHex(e.pc);
        r += ';';
        return r;
    };
    switch (e.reason) {
    case StopReason::interrupted: return t(sigInt, "");
    case StopReason::step: return t(sigTrap, "");
    case StopReason::breakpoint:
        if (e.hardwareBreakpoint && hwbreak_) return t(sigTrap, "hwbreak:;");
        if (!e.hardwareBreakpoint && swbreak_) return t(sigTrap, "swbreak:;");
        return t(sigTrap, "");
    case StopReason::watchpoint: {
        const char* name = e.watchKind == WatchKind::write ? "watch" : e.watchKind == WatchKind::read ? "rwatch" : "awatch";
        // The address is that of the data, as a plain hex number: a write to 0x20000010 gives
        // "watch:20000010;".
        return t(sigTrap, std::string(name) + ":" + hexNumber(e.dataAddress) + ";");
    }
    case StopReason::hardFault: return t(sigSegv, "");
    // Told in two steps: "T06" now, so that registers and memory can still be looked at, and "X06"
    // when the debugger next tries to resume. A fault below does the same with signal 10, "T0a"
    // and then "X0a".
    case StopReason::lockup: terminal_ = std::string(1, 'X') += hex2(sigAbrt); return t(sigAbrt, "");
    case StopReason::fault: terminal_ = std::string(1, 'X') += hex2(sigBus); return t(sigBus, "");
    // The program has ended by itself, so the end is reported at once: exit code 3 gives "W03".
    case StopReason::halted: terminal_ = std::string(1, 'W') += hex2(e.exitCode); return terminal_;
    case StopReason::passEnd:
    case StopReason::deadline: break;
    }
    return t(sigTrap, "");
}

}  // namespace emu::debug
