#pragma once
// One debugger's session over the remote serial protocol, on a DebugTarget.
// Bytes from the debugger go in through receive(); replies leave through the
// send function. The session is all-stop with one thread: the target runs
// only between a resume packet (c, s, vCont, ...) and its stop reply.
//
// Unknown packets get the empty reply; malformed ones "E01", failed memory
// accesses "E02", unknown registers "E04"; a packet with a bad checksum is
// answered "-" (send again) and one longer than the limit is acknowledged and
// answered "E03". While the target runs, only 0x03 counts: other packets are
// dropped, neither acknowledged nor answered. Zero-length memory packets
// touch nothing at any address: "m ADDR,0" gets the empty reply, "M ADDR,0:"
// and "X ADDR,0:" get "OK".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "debug_target.hpp"
#include "gdb_packet.hpp"

namespace emu::debug {

class GdbSession {
public:
    // Largest packet payload taken in (and announced as PacketSize).
    static constexpr std::size_t packetLimit = 0x4000;

    struct Io {
        std::function<void(std::string_view)> send;
        // Polled while the target runs: true when the debugger sent 0x03.
        // The transport may call receive() from in here.
        std::function<bool()> pollInterrupt;
    };

    GdbSession(DebugTarget& target, Io io);

    // Bytes from the debugger.
    void receive(std::string_view bytes);
    // True while a resume is under way that the target handed back with
    // a pass end (still running); call keepRunning() to go on with it.
    bool running() const { return running_; }
    void keepRunning();

    // Ends the session from this side, as if the target was killed by the
    // signal (GDB's numbering): a resume under way stops and is answered
    // "X<signal>"; while stopped nothing is sent. The session is then over
    // (End::terminated).
    void terminate(int signal);

    enum class End : std::uint8_t { open, detached, killed, terminated };
    End end() const { return end_; }
    // The last stop, as a stop reply ("T05...", "W00", ...).
    const std::string& lastStopReply() const { return lastStop_; }

private:
    enum class After : std::uint8_t { reply, resume, nothing };
    void handle(const std::string& packet);
    void reply(std::string_view payload);
    void sendRaw(std::string_view bytes);
    std::string dispatch(const std::string& packet, After& after);
    std::string readRegisters();
    std::string writeRegisters(std::string_view hex);
    std::string readRegister(std::string_view args);
    std::string writeRegister(std::string_view args);
    std::string readMemory(std::string_view args);
    std::string writeMemory(std::string_view args, bool binary);
    std::string breakpoint(std::string_view args, bool insert);
    std::string query(const std::string& packet);
    std::string transfer(std::string_view args);
    std::string monitor(std::string_view hexCommand);
    std::string vPacket(const std::string& packet, After& after);
    bool startResume(ResumeMode mode, std::string_view address);
    void runTarget();
    std::string stopReply(const StopEvent& e);
    void sendConsole(const std::string& text);

    DebugTarget& target_;
    Io io_;
    PacketDecoder decoder_;
    std::vector<PacketEvent> events_;
    std::string lastSent_;
    bool noAck_ = false;
    bool swbreak_ = false, hwbreak_ = false;  // the debugger takes these stop reasons
    bool running_ = false, inResume_ = false, interrupt_ = false;
    int endSignal_ = -1;  // terminate() came during a resume
    ResumeMode mode_ = ResumeMode::run;
    // After a lockup or an unmodelled access the run cannot go on: the next
    // resume reports the end.
    std::string terminal_;
    std::string lastStop_ = "S05";
    End end_ = End::open;
};

}  // namespace emu::debug
