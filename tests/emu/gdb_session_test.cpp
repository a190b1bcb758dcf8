// The remote serial protocol against a scripted target: framing, each
// packet's reply, stop replies, and malformed input.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "gdb_packet.hpp"
#include "gdb_session.hpp"

namespace emu::debug {
namespace {

// Checks the protocol session end to end by feeding it framed bytes and comparing what it sends
// back. FakeTarget stands in for the machine: registers and two small memories live in arrays,
// stops come from a queue the test fills beforehand, and what the session asked for collects in a
// text log. Wire joins one such target to a session and gathers its output, so a test sends a
// packet, reads the reply, then looks at the target's state or log. State carries over between
// packets on one Wire, so their order matters.
class FakeTarget final : public DebugTarget {
public:
    FakeTarget() {
        // The factor runs from 1 to 15 and then starts again, so register 0 holds 0x11111111,
        // register 14 holds 0xffffffff, and register 15, the pc, holds 0x11111111 once more.
        for (int n = 0; n < coreRegisterCount; ++n) registers[static_cast<std::size_t>(n)] = 0x1111'1111u * static_cast<std::uint32_t>(n % 15 + 1);
        for (std::uint32_t i = 0; i < 0x100; ++i) {
            rom[i] = static_cast<std::uint8_t>(i);
            // RAM counts down where ROM counts up, so a read from the wrong region shows: four
            // bytes at 0x1000 are ff fe fd fc, while ROM starts 00 01 02.
            ram[i] = static_cast<std::uint8_t>(0xFF - i);
        }
    }
    bool readRegister(CoreRegister r, std::uint32_t& v) override {
        v = registers[static_cast<std::size_t>(r)];
        return true;
    }
    bool writeRegister(CoreRegister r, std::uint32_t v) override {
        registers[static_cast<std::size_t>(r)] = v;
        return true;
    }
    // Maps an address to its byte: ROM at 0 to 0xff, for reading only, and RAM at 0x1000 to
    // 0x10ff. Null means the access must fail.
    std::uint8_t* at(std::uint32_t a, bool write) {
        if (a < 0x100) return write ? nullptr : &rom[a];
        // The unsigned subtraction wraps for addresses below 0x1000, so one comparison checks both
        // ends: 0x200 becomes 0xfffff200 and is rejected.
        if (a - 0x1000u < 0x100) return &ram[a - 0x1000u];
        return nullptr;
    }
    bool readMemory(std::uint32_t a, std::span<std::uint8_t> bytes) override {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::uint8_t* p = at(a + static_cast<std::uint32_t>(i), false);
            // Bytes before the bad address have already been copied when this fails, so the
            // buffer's contents mean nothing after false.
            if (p == nullptr) return false;
            bytes[i] = *p;
        }
        return true;
    }
    bool writeMemory(std::uint32_t a, std::span<const std::uint8_t> bytes) override {
        // The whole range is checked before a byte is stored, so a write that runs out of RAM or
        // touches ROM changes nothing.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (at(a + static_cast<std::uint32_t>(i), true) == nullptr) return false;
        for (std::size_t i = 0; i < bytes.size(); ++i) *at(a + static_cast<std::uint32_t>(i), true) = bytes[i];
        return true;
    }
    bool setBreakpoint(std::uint32_t a, bool hardware, bool on) override {
        // A limit of the fake's own, giving the tests an address the target refuses: Z0,400 must
        // come back as E05. Refusals are not logged.
        if (a >= 0x200) return false;
        // Addresses are logged in decimal, so the packet Z0,100,2 appears as "+sw256 ".
        log += std::string(on ? "+" : "-") + (hardware ? "hw" : "sw") + std::to_string(a) + " ";
        return true;
    }
    bool setWatchpoint(WatchKind k, std::uint32_t a, std::uint32_t length, bool on) override {
        const char* kind = k == WatchKind::write ? "write" : k == WatchKind::read ? "read" : "access";
        log += std::string(on ? "+" : "-") + kind + "@" + std::to_string(a) + "/" + std::to_string(length) + " ";
        return true;
    }
    // Logs the mode, then hands out the next scripted stop without polling. With an empty queue it
    // acts as a running program and polls for an interrupt, so a test that needs polls must leave
    // the queue empty.
    StopEvent resume(ResumeMode mode, const std::function<bool()>& interrupted) override {
        log += mode == ResumeMode::step ? "step " : "run ";
        if (stops.empty()) {
            // Runs until the debugger interrupts.
            for (int i = 0; i < 1000; ++i)
                if (interrupted()) return {StopReason::interrupted, registers[15]};
            // Bounds the loop: if 1000 polls bring no interrupt, the run ends as halted, and the
            // test fails on its reply instead of hanging.
            return {StopReason::halted};
        }
        StopEvent e = stops.front();
        stops.pop_front();
        return e;
    }
    void reset() override { log += "reset "; }
    bool monitor(const std::string& command, std::string& output) override {
        if (command.rfind("echo ", 0) != 0) return false;
        // Skips the five characters of "echo " and adds no newline; the one in the expected
        // console reply comes from the session.
        output = command.substr(5);
        return true;
    }
    std::string targetXml() const override { return xml; }
    std::string memoryMapXml() const override { return "<memory-map/>"; }

    // 57 bytes: 8 for the opening tag, 40 x's and 9 for the closing tag. The qXfer cases cut it by
    // offset, so a change of length changes their expected replies: offset 0x2e is 46, which
    // leaves two x's and the closing tag.
    std::string xml = "<target>" + std::string(40, 'x') + "</target>";
    std::array<std::uint32_t, coreRegisterCount> registers{};
    std::array<std::uint8_t, 0x100> rom{}, ram{};
    std::deque<StopEvent> stops;
    std::string log;
};

// A session whose output is kept; packets are sent framed.
struct Wire {
    FakeTarget target;
    std::string out;
    std::function<bool()> poll;
    // The session gets the target by name and callbacks that capture this, so target is declared
    // first and a Wire must stay where it was built. An empty poll counts as false, meaning no
    // interrupt.
    GdbSession session{target, {[this](std::string_view b) { out += b; }, [this] { return poll && poll(); }}};

    // The payloads of the packets sent since the last call, acks dropped.
    std::vector<std::string> packets() {
        std::vector<PacketEvent> events;
        // A new decoder on each call, with a limit far above the replies tested. It keeps nothing
        // between calls, so out must hold whole frames when this runs.
        PacketDecoder d(1 << 20);
        d.feed(out, events);
        // Emptying the buffer here keeps one reply from showing up in the next call's result.
        out.clear();
        std::vector<std::string> r;
        for (auto& e : events)
            if (e.kind == PacketEvent::Kind::packet) r.push_back(e.payload);
        return r;
    }
    // Sends a packet; the one reply to it ("<none>" if none, all joined by | if several).
    std::string ask(const std::string& payload) {
        session.receive(framePacket(payload));
        std::string r;
        const auto p = packets();
        // No packet at all is different from a packet with an empty payload. The latter is the
        // protocol's answer for an unsupported request, and comes back as "".
        if (p.empty()) return "<none>";
        for (std::size_t i = 0; i < p.size(); ++i) r += (i ? "|" : "") + p[i];
        return r;
    }
};

// A packet framed by hand: payload as it goes on the wire, and its checksum.
std::string raw(const std::string& payload) {
    // The checksum covers the bytes as sent, escapes and run lengths included, modulo 256. The
    // payload must therefore already be escaped.
    unsigned sum = 0;
    for (const char c : payload) sum += static_cast<unsigned char>(c);
    char t[4];
    std::snprintf(t, sizeof t, "%02x", sum & 0xFFu);
    return "$" + payload + "#" + t;
}

// The payload that g must return and G accepts: the registers in array order, with nothing between
// them.
std::string allRegisters(const FakeTarget& t) {
    std::string r;
    for (std::uint32_t v : t.registers) r += registerHex(v);
    return r;
}

TEST(GdbPacket, DecodesFramesEscapesRunLengthsAndBadChecksums) {
    struct Case {
        std::string bytes;
        std::vector<std::pair<PacketEvent::Kind, std::string>> events;
    };
    using K = PacketEvent::Kind;
    // The last case has the right checksum, since 40 times 0x71 is 0x11a8 and ends in a8, so
    // length alone makes it overlong. Rejected frames are expected with an empty payload.
    const Case cases[] = {
        {"$g#67", {{K::packet, "g"}}},
        {"$g#68", {{K::badChecksum, ""}}},
        {"$g#zz", {{K::badChecksum, ""}}},
        {"+-\x03", {{K::ack, ""}, {K::nak, ""}, {K::interrupt, ""}}},
        {"noise$m0,4#fd", {{K::packet, "m0,4"}}},
        {raw("X0,1:}\x03"), {{K::packet, "X0,1:#"}}},  // "}" escapes "#"
        {raw("a* "), {{K::packet, "aaaa"}}},         // "*" and ' ' (32): 3 more
        {"$brok$g#67", {{K::packet, "g"}}},                        // a new "$" restarts
        {"$" + std::string(40, 'q') + "#" + std::string("a8"), {{K::overlong, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A limit of 32 bytes lets the short frames through and makes the 40-byte one overlong.
        PacketDecoder d(32);
        std::vector<PacketEvent> events;
        // Fed in two pieces, as bytes come off a socket.
        d.feed(std::string_view(c.bytes).substr(0, c.bytes.size() / 2), events);
        // The decoder must carry its state over the cut: "$g#67" arrives as "$g" and then "#67".
        d.feed(std::string_view(c.bytes).substr(c.bytes.size() / 2), events);
        // ASSERT stops here on a wrong count, because the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(events.size(), c.events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, c.events[i].first);
            EXPECT_EQ(events[i].payload, c.events[i].second);
        }
    }
    EXPECT_EQ(framePacket("OK"), "$OK#9a");
    // The literal is split after \x03 because "\x03b" would be read as the single character 0x3b.
    EXPECT_EQ(framePacket("a#b"), raw("a}\x03" "b"));
}

TEST(GdbSession, AnswersEachPacketAsTheProtocolSays) {
    Wire w;
    // Taken before any packet is sent, so the G case can put back the registers that the P0 case
    // changes.
    const std::string regs = allRegisters(w.target);
    struct Case {
        std::string packet, reply;
    };
    // These run in order on one session and build on each other: p0 reads what P0 wrote, and
    // m1000,2 what M1000,2 stored. The later m1002,2 still finds fdfc, so the refused writes in
    // between left the neighbouring bytes alone.
    const Case cases[] = {
        {"?", "S05"},
        {"g", regs},
        {"pf", registerHex(w.target.registers[15])},
        {"p14", registerHex(w.target.registers[20])},
        {"p15", "E04"},
        {"pzz", "E01"},
        {"P0=78563412", "OK"},
        {"p0", "78563412"},
        {"P1=123", "E01"},
        {"G" + regs, "OK"},
        {"G1234567", "E01"},
        {"m1000,4", "fffefdfc"},
        {"m0,3", "000102"},
        {"m1000", "E01"},
        {"m2000,4", "E02"},
        {"mffffffff,2", "E02"},
        {"M1000,2:abcd", "OK"},
        {"m1000,2", "abcd"},
        {"M1000,2:abc", "E01"},
        {"M1000,3:abcd", "E01"},
        {"M0,1:00", "E02"},
        {"X1000,0:", "OK"},
        // Zero lengths touch no memory, at any address: m gives no bytes, M and X say OK.
        {"m1000,0", ""},
        {"m0,0", ""},
        {"m2000,0", ""},
        {"mffffffff,0", ""},
        {"M2000,0:", "OK"},
        {"M0,0:", "OK"},
        {"Xffffffff,0:", "OK"},
        {"m1002,2", "fdfc"},
        {"Z0,100,2", "OK"},
        {"Z1,102,2", "OK"},
        {"z0,100,2", "OK"},
        {"Z0,400,2", "E05"},
        {"Z2,1000,4", "OK"},
        {"Z3,1004,2", "OK"},
        {"Z4,1008,1", "OK"},
        {"Z2,1000,0", "E01"},
        {"Z9,0,0", ""},
        {"Z0,zz,2", "E01"},
        {"qXfer:features:read:target.xml:0,10", "m<target>xxxxxxxx"},
        {"qXfer:features:read:target.xml:2e,100", "lxx</target>"},
        {"qXfer:features:read:target.xml:100,10", "l"},
        {"qXfer:features:read:other.xml:0,10", "E00"},
        {"qXfer:memory-map:read::0,100", "l<memory-map/>"},
        {"qXfer:nothing:read::0,10", ""},
        {"qAttached", "1"},
        {"qC", "QC1"},
        {"qfThreadInfo", "m1"},
        {"qsThreadInfo", "l"},
        {"Hg0", "OK"},
        {"Hc-1", "OK"},
        {"T1", "OK"},
        {"vCont?", "vCont;c;C;s;S;t"},
        {"vMustReplyEmpty", ""},
        {"qRcmd," + toHex("echo hi"), "O" + toHex("hi\n") + "|OK"},
        {"qRcmd," + toHex("frobnicate"), "O" + toHex("unknown monitor command 'frobnicate' (try 'monitor help')\n") + "|OK"},
        {"qRcmd,z", "E01"},
        {"!", ""},
        {"xyzzy", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(w.ask(c.packet), c.reply);
    }
    // Shows which requests took effect. Z2 with length 0 is missing although the fake accepts any
    // watchpoint, so the session itself turned it down.
    EXPECT_EQ(w.target.log, "+sw256 +hw258 -sw256 +write@4096/4 +read@4100/2 +access@4104/1 ");
    // Binary data with escapes ("}" then the byte XOR 0x20), framed by hand.
    w.session.receive(raw("X1002,3:}\x03}\x04}]"));
    EXPECT_EQ(w.packets(), std::vector<std::string>{"OK"});
    // 0x03, 0x04 and ] (0x5d) XOR 0x20 give 0x23, 0x24 and 0x7d. The length 3 in the packet counts
    // bytes after unescaping, not the six on the wire.
    EXPECT_EQ(w.ask("m1002,3"), "23247d");
    const std::string supported = w.ask("qSupported:multiprocess+;swbreak+;hwbreak+");
    for (const char* feature : {"PacketSize=4000", "qXfer:features:read+", "qXfer:memory-map:read+", "QStartNoAckMode+"})
        EXPECT_NE(supported.find(feature), std::string::npos) << feature;
}

TEST(GdbSession, StopRepliesSayWhyTheTargetStopped) {
    struct Case {
        const char* name;
        StopEvent event;
        std::string reply;  // the packets after the resume, joined by |
    };
    // Register numbers are in hex, so 0f is register 15, the pc.
    const std::string pc = "0f:" + registerHex(0x1234) + ";";
    StopEvent bp{StopReason::breakpoint, 0x1234};
    StopEvent hw = bp;
    hw.hardwareBreakpoint = true;
    StopEvent watch{StopReason::watchpoint, 0x1234};
    watch.dataAddress = 0x10000abc;
    StopEvent rwatch = watch;
    rwatch.watchKind = WatchKind::read;
    StopEvent awatch = watch;
    awatch.watchKind = WatchKind::access;
    StopEvent fault{StopReason::hardFault, 0x1234};
    fault.message = "HardFault: bad";
    StopEvent ended{StopReason::halted, 0x1234};
    ended.exitCode = 3;
    const Case cases[] = {
        {"step", {StopReason::step, 0x1234}, "T05thread:1;" + pc},
        {"software breakpoint", bp, "T05swbreak:;thread:1;" + pc},
        {"hardware breakpoint", hw, "T05hwbreak:;thread:1;" + pc},
        {"write watchpoint", watch, "T05watch:10000abc;thread:1;" + pc},
        {"read watchpoint", rwatch, "T05rwatch:10000abc;thread:1;" + pc},
        {"access watchpoint", awatch, "T05awatch:10000abc;thread:1;" + pc},
        {"HardFault", fault, "O" + toHex("HardFault: bad\n") + "|T0bthread:1;" + pc},
        {"interrupt", {StopReason::interrupted, 0x1234}, "T02thread:1;" + pc},
        {"end", ended, "W03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire w;
        // Announces that the debugger understands these stop reasons; the replies with swbreak and
        // hwbreak below depend on it.
        w.ask("qSupported:swbreak+;hwbreak+");
        w.target.stops.push_back(c.event);
        EXPECT_EQ(w.ask("c"), c.reply);
        // A question mark repeats the stop alone, not the console text before it. For the
        // HardFault case the expected text is therefore cut after the "|", and without a "|" it is
        // used whole.
        EXPECT_EQ(w.ask("?"), c.reply.substr(c.reply.find('|') == std::string::npos ? 0 : c.reply.find('|') + 1));
    }
    // Without swbreak+ from the debugger, a breakpoint is a plain SIGTRAP.
    Wire plain;
    plain.target.stops.push_back(bp);
    EXPECT_EQ(plain.ask("c"), "T05thread:1;" + pc);
}

TEST(GdbSession, ResumePacketsRunOrStepAndTheEndIsFinal) {
    struct Case {
        std::string packet, log;
    };
    for (const Case& c : {Case{"c", "run "}, Case{"s", "step "}, Case{"C05", "run "}, Case{"S05", "step "},
                          Case{"vCont;c", "run "}, Case{"vCont;s:1;c", "step "}, Case{"vCont;C05:1", "run "}}) {
        SCOPED_TRACE(c.packet);
        Wire w;
        // The queued stop makes the resume return at once; the same event serves every case
        // because only the mode in the log differs.
        w.target.stops.push_back({StopReason::step, 0});
        EXPECT_EQ(w.ask(c.packet).substr(0, 3), "T05");
        EXPECT_EQ(w.target.log, c.log);
    }
    // c ADDR resumes at ADDR.
    Wire w;
    w.target.stops.push_back({StopReason::step, 0});
    w.ask("c2000");
    // The address in the packet is hex without a prefix. The fake executes nothing, so the pc
    // still holds it after the stop.
    EXPECT_EQ(w.target.registers[15], 0x2000u);
    // A lockup or an unmodelled access stops for a look; the run cannot go on after it.
    for (const auto& [kind, signal] : {std::pair{StopReason::lockup, "06"}, std::pair{StopReason::fault, "0a"}}) {
        Wire x;
        x.target.stops.push_back({kind, 0x40});
        EXPECT_EQ(x.ask("c").substr(0, 3), std::string("T") + signal);
        EXPECT_EQ(x.ask("p0"), registerHex(x.target.registers[0]));
        // The second c must not reach the target: the reply turns from T to X with the same
        // signal, and the log below still holds a single run.
        EXPECT_EQ(x.ask("c"), std::string("X") + signal);
        EXPECT_EQ(x.target.log, "run ");
    }
}

TEST(GdbSession, InterruptStopsARunningTarget) {
    Wire w;
    int polls = 0;
    // The transport hands the 0x03 over on the third poll.
    w.poll = [&] {
        // This calls receive while the outer receive is still inside resume, so the session has to
        // accept bytes re-entrantly. The callback itself returns false, so the stop comes from the
        // 0x03 alone.
        if (++polls == 3) w.session.receive("\x03");
        return false;
    };
    EXPECT_EQ(w.ask("c").substr(0, 3), "T02");
    // The interrupt takes effect in the same poll that delivered it, not the one after.
    EXPECT_EQ(polls, 3);
    // 0x03 while stopped: the stop is reported again.
    w.session.receive("\x03");
    EXPECT_EQ(w.packets(), std::vector<std::string>{w.session.lastStopReply()});
}

TEST(GdbSession, WhileTheTargetRunsOnlyAnInterruptCounts) {
    Wire w;
    // Every poll brings packets of each kind, good and broken, and the tenth
    // a 0x03: none of them is acknowledged or answered, then or later.
    const std::string burst = framePacket("g") + framePacket("m1000,4") + "$qC#00" +
                              framePacket("m" + std::string(GdbSession::packetLimit + 10, '0')) + "-+" +
                              framePacket("vCont;t") + framePacket("c") + framePacket("D");
    int polls = 0;
    w.poll = [&] {
        w.session.receive(burst);
        if (++polls == 10) w.session.receive("\x03");
        return false;
    };
    w.session.receive(framePacket("c"));
    EXPECT_EQ(polls, 10);
    // The raw output is compared, not packets(), because that would drop acknowledgements. The
    // single "+" belongs to the c that started the run.
    EXPECT_EQ(w.out, "+" + framePacket("T02thread:1;0f:" + registerHex(w.target.registers[15]) + ";"));
    w.out.clear();
    w.poll = nullptr;
    EXPECT_EQ(w.ask("qC"), "QC1");
    EXPECT_EQ(w.session.end(), GdbSession::End::open);
    EXPECT_EQ(w.target.log, "run ");
}

TEST(GdbSession, StoppingTheStoppedThreadKeepsTheLastStop) {
    Wire w;
    // Signal 0 and no pc: this answers the request without becoming the last stop, so the question
    // mark below still gets S05.
    EXPECT_EQ(w.ask("vCont;t"), "T00thread:1;");
    EXPECT_EQ(w.ask("?"), "S05");
    w.target.stops.push_back({StopReason::breakpoint, 0x1234});
    const std::string stop = w.ask("c");
    EXPECT_EQ(stop.substr(0, 3), "T05");
    EXPECT_EQ(w.ask("vCont;t:1"), "T00thread:1;");
    EXPECT_EQ(w.ask("?"), stop);
}

TEST(GdbSession, AnEndedRunIsReportedAsTheSignalThatEndedIt) {
    // Ended while the target runs: the stop reply is the end (X with the signal).
    Wire w;
    int polls = 0;
    w.poll = [&] {
        // The fake knows nothing of this and returns an ordinary stop event, so the session has to
        // report the termination in its place. 24 is 0x18, hence X18.
        if (++polls == 3) w.session.terminate(24);
        return false;
    };
    EXPECT_EQ(w.ask("c"), "X18");
    EXPECT_EQ(w.session.end(), GdbSession::End::terminated);
    EXPECT_EQ(w.ask("qC"), "<none>");
    // Ended while stopped: nothing is sent, the session is over.
    Wire stopped;
    stopped.session.terminate(24);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.session.end(), GdbSession::End::terminated);
}

TEST(GdbSession, ReservedCharactersSurviveBothWays) {
    Wire w;
    // Into memory: "$", "#", "}", "*" escaped by hand ("}" then the byte XOR 0x20), with 0x03 and a run.
    const std::string data = std::string("$#}*\x03") + '\0' + "\xff****";
    w.session.receive(raw("X1010,b:}\x04}\x03}]}\x0a\x03" + std::string(1, '\0') + "\xff}\x0a}\x0a}\x0a}\x0a"));
    EXPECT_EQ(w.packets(), std::vector<std::string>{"OK"});
    // Reading back in hex avoids escaping on the way out, so this checks the decoding of X by
    // itself.
    EXPECT_EQ(w.ask("m1010,b"), toHex(data));
    // Out of the stub: a binary reply holds none of them bare between "$" and "#".
    w.target.xml = "<" + data + "}}$$##*****>";
    w.session.receive(framePacket("qXfer:features:read:target.xml:0,100"));
    // The fewest bytes a reply can have are "+", "$", "#" and two checksum digits. With fewer, the
    // subtractions below would wrap around.
    ASSERT_GE(w.out.size(), 5u);
    EXPECT_EQ(w.out.substr(0, 2), "+$");
    const std::string body = w.out.substr(2, w.out.size() - 5);
    EXPECT_EQ(w.out[w.out.size() - 3], '#');
    for (std::size_t i = 0; i < body.size(); ++i) {
        SCOPED_TRACE(i);
        // A bare "*" would mean a run length, so this also requires the reply to be sent without
        // run-length encoding.
        EXPECT_EQ(std::string("$#*").find(body[i]), std::string::npos);
        if (body[i] == '}') {
            ASSERT_LT(i + 1, body.size());
            // Steps over the escaped byte so the loop doesn't test it as a bare one, and checks
            // that it stands for one of the four reserved characters.
            EXPECT_NE(std::string("$#}*").find(static_cast<char>(body[++i] ^ 0x20)), std::string::npos);
        }
    }
    // Decoding gives back the whole document; the leading l marks the last piece, as all of it
    // fits in the 0x100 bytes asked for.
    EXPECT_EQ(w.packets(), std::vector<std::string>{"l" + w.target.xml});
}

TEST(GdbSession, FramingErrorsAcknowledgementsAndNoAckMode) {
    Wire w;
    // A good packet is acknowledged, then answered.
    w.session.receive("$qC#b4");
    EXPECT_EQ(w.out, "+$QC1#c5");
    w.out.clear();
    // A bad checksum: "-", no answer; "-" from the debugger: the last packet again.
    w.session.receive("$qC#00");
    EXPECT_EQ(w.out, "-");
    w.out.clear();
    w.session.receive("-");
    EXPECT_EQ(w.out, "$QC1#c5");
    w.out.clear();
    // Too long: acknowledged and refused.
    w.session.receive(framePacket("m" + std::string(GdbSession::packetLimit + 10, '0')));
    EXPECT_EQ(w.out, "+$E03#a8");
    w.out.clear();
    // No-ack mode: the OK is acknowledged, nothing after it.
    w.session.receive(framePacket("QStartNoAckMode"));
    EXPECT_EQ(w.out, "+$OK#9a");
    w.out.clear();
    // The second packet has a bad checksum, which earlier drew a "-"; in this mode it is dropped
    // without a byte sent.
    w.session.receive("$qC#b4$qC#00");
    EXPECT_EQ(w.out, "$QC1#c5");
}

TEST(GdbSession, MalformedPacketsGetErrorsOrNothingAndTheSessionGoesOn) {
    Wire w;
    for (const char* p : {"m", "M", "X", "Z", "z", "Z0", "Z0,", "p", "P", "P=", "P1=", "G", "Gzz", "qXfer:",
                          "qXfer:features:read:", "qXfer:features:read:target.xml:", "qXfer:memory-map:read::zz",
                          "vCont;", "vCont;x", "czz", "C", "Szz", "H", "m,", "m1,", "M1,1", "X1,1:", "mzzzzzzzzz,1",
                          "qSupported:"}) {
        SCOPED_TRACE(p);
        const std::string r = w.ask(p);
        EXPECT_TRUE(r == "" || r == "E01" || r.rfind("PacketSize", 0) == 0) << r;
        EXPECT_EQ(w.ask("qC"), "QC1");
    }
    EXPECT_EQ(w.target.log, "");  // nothing ran, nothing was set
}

TEST(GdbSession, DetachAndKillEndTheSession) {
    Wire d;
    EXPECT_EQ(d.ask("D"), "OK");
    EXPECT_EQ(d.session.end(), GdbSession::End::detached);
    Wire k;
    // k ends the session without a reply, while vKill below is answered with OK before the same
    // end.
    EXPECT_EQ(k.ask("k"), "<none>");
    EXPECT_EQ(k.session.end(), GdbSession::End::killed);
    EXPECT_EQ(k.ask("qC"), "<none>");  // an ended session answers nothing
    Wire v;
    EXPECT_EQ(v.ask("vKill;1"), "OK");
    EXPECT_EQ(v.session.end(), GdbSession::End::killed);
}

}  // namespace
}  // namespace emu::debug
