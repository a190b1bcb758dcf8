// The protocol on the emulated machine: stop replies for a HardFault, a
// lockup and the end of the firmware, registers and memory as the
// debugger sees them, and the monitor commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "gdb_session.hpp"
#include "machine_target.hpp"
#include "snippet_machine.hpp"

namespace emu::test {
namespace {

using namespace emu::debug;

struct Debugged {
    explicit Debugged(const std::string& snippet) : s(snippet), target(*s.machine) {}
    // The packets sent in reply, joined by |.
    std::string ask(const std::string& payload) {
        out.clear();
        session.receive(framePacket(payload));
        std::vector<PacketEvent> events;
        PacketDecoder d(1 << 20);
        d.feed(out, events);
        std::string r;
        for (const auto& e : events)
            if (e.kind == PacketEvent::Kind::packet) r += (r.empty() ? "" : "|") + e.payload;
        return r;
    }
    std::string monitor(const std::string& command) {
        const std::string r = ask("qRcmd," + toHex(command));
        const std::size_t bar = r.rfind('|');
        EXPECT_EQ(r.substr(bar + 1), "OK");
        std::string text;
        std::size_t at = 0;
        while (at < bar) {
            const std::size_t next = r.find('|', at);
            std::vector<std::uint8_t> bytes;
            EXPECT_TRUE(fromHex(r.substr(at + 1, next - at - 1), bytes));
            text.append(bytes.begin(), bytes.end());
            at = next + 1;
        }
        return text;
    }
    SnippetMachine s;
    MachineTarget target;
    std::string out;
    GdbSession session{target, {[this](std::string_view b) { out += b; }, {}}};
};

std::string pcField(std::uint32_t pc) { return "0f:" + registerHex(pc) + ";"; }

TEST(MachineTarget, AHardFaultThenALockupStopTheRunAndItCannotGoOn) {
    SKIP_WITHOUT_SNIPPETS();
    Debugged d("hardfault");
    const std::uint32_t handler = d.s.symbol("on_fault");
    const std::string fault = d.ask("c");
    // The reason on the debugger's console, then SIGSEGV at the handler.
    EXPECT_TRUE(std::regex_search(fault, std::regex("^O[0-9a-f]+\\|T0bthread:1;" + pcField(handler) + "$"))) << fault;
    // The stacked frame's PC is the faulting instruction.
    const std::string sp = d.ask("pd");
    std::uint32_t frame = 0;
    ASSERT_TRUE(parseRegisterHex(sp, frame));
    char m[32];
    std::snprintf(m, sizeof m, "m%x,4", frame + 24);
    EXPECT_EQ(d.ask(m), registerHex(d.s.symbol("fault_here")));
    EXPECT_NE(d.monitor("fault").find("unaligned word load from 0x10000001"), std::string::npos);
    // The handler reaches the end of a pass (the debugger lets it run on),
    // then faults again inside itself: a lockup, SIGABRT; after it, the end.
    const std::string lockup = d.ask("c");
    EXPECT_NE(lockup.find("T06thread:1;"), std::string::npos) << lockup;
    EXPECT_EQ(d.ask("c"), "X06");
    EXPECT_EQ(d.ask("?"), "X06");
}

TEST(MachineTarget, TheFirmwareEndingIsAnExit) {
    SKIP_WITHOUT_SNIPPETS();
    Debugged d("sleep");
    // It sleeps with nothing left to wake it: the end, with its reason on the console.
    const std::string r = d.ask("c");
    EXPECT_TRUE(std::regex_search(r, std::regex("^O[0-9a-f]+\\|W00$"))) << r;
}

TEST(MachineTarget, BreakpointsStepsAndRegistersThroughTheProtocol) {
    SKIP_WITHOUT_SNIPPETS();
    Debugged d("debug");
    d.ask("qSupported:swbreak+");
    const std::uint32_t store = d.s.symbol("store_count");
    char z[32];
    std::snprintf(z, sizeof z, "Z0,%x,2", store);
    EXPECT_EQ(d.ask(z), "OK");
    EXPECT_EQ(d.ask("c"), "T05swbreak:;thread:1;" + pcField(store));
    EXPECT_EQ(d.ask("p0"), registerHex(2));
    EXPECT_EQ(d.ask("s"), "T05thread:1;" + pcField(store + 2));
    EXPECT_EQ(d.ask("m10000000,4"), registerHex(2)) << "the store ran";
    // A register written by the debugger is the one the program goes on with.
    EXPECT_EQ(d.ask("P0=" + registerHex(100)), "OK");
    EXPECT_EQ(d.ask("c"), "T05swbreak:;thread:1;" + pcField(store));
    EXPECT_EQ(d.ask("p0"), registerHex(102));
    std::snprintf(z, sizeof z, "z0,%x,2", store);
    EXPECT_EQ(d.ask(z), "OK");
    // A write watchpoint on the pass counter, which the program stores at the pass end.
    EXPECT_EQ(d.ask("Z2,10000008,4"), "OK");
    const std::string w = d.ask("c");
    EXPECT_NE(w.find("T05watch:10000008;"), std::string::npos) << w;
    // Registers: r0-r15, xPSR, MSP, PSP, PRIMASK, CONTROL.
    const std::string g = d.ask("g");
    ASSERT_EQ(g.size(), 21u * 8);
    EXPECT_EQ(g.substr(13 * 8, 8), g.substr(17 * 8, 8)) << "SP is MSP in thread mode";
    EXPECT_EQ(g.substr(19 * 8, 8), registerHex(0)) << "PRIMASK";
    // Flash is read-only to the program but a debugger may load it.
    EXPECT_EQ(d.ask("m0,4"), registerHex(0x1000'8000));
    EXPECT_EQ(d.ask("m8000000,4"), "E02");
}

TEST(MachineTarget, TheTargetDescriptionNumbersEachRegisterAsPReadsIt) {
    SKIP_WITHOUT_SNIPPETS();
    Debugged d("debug");
    // Each register by its name in the description, as the machine has it.
    const std::map<std::string, CoreRegister> named = {
        {"r0", CoreRegister::r0},   {"r1", CoreRegister::r1},     {"r2", CoreRegister::r2},
        {"r3", CoreRegister::r3},   {"r4", CoreRegister::r4},     {"r5", CoreRegister::r5},
        {"r6", CoreRegister::r6},   {"r7", CoreRegister::r7},     {"r8", CoreRegister::r8},
        {"r9", CoreRegister::r9},   {"r10", CoreRegister::r10},   {"r11", CoreRegister::r11},
        {"r12", CoreRegister::r12}, {"sp", CoreRegister::sp},     {"lr", CoreRegister::lr},
        {"pc", CoreRegister::pc},   {"xpsr", CoreRegister::xpsr}, {"msp", CoreRegister::msp},
        {"psp", CoreRegister::psp}, {"primask", CoreRegister::primask}, {"control", CoreRegister::control},
    };
    emu::DebugAccess access(*d.s.machine);
    // Values no two registers share (SP is MSP in thread mode; xPSR keeps its T bit).
    for (std::uint32_t i = 0; i <= 12; ++i) access.writeRegister(static_cast<CoreRegister>(i), 0x5A00'0000u + i * 0x0101'0101u);
    access.writeRegister(CoreRegister::lr, 0x0000'1235u);
    access.writeRegister(CoreRegister::pc, 0x0000'0200u);
    access.writeRegister(CoreRegister::msp, 0x1000'7F00u);
    access.writeRegister(CoreRegister::psp, 0x1000'6E00u);
    access.writeRegister(CoreRegister::xpsr, 0xA100'0000u);
    access.writeRegister(CoreRegister::primask, 1);
    std::set<std::uint32_t> values;
    for (const auto& [name, r] : named)
        if (r != CoreRegister::sp && r != CoreRegister::control) values.insert(access.readRegister(r));
    ASSERT_EQ(values.size(), named.size() - 2) << "the values tell the registers apart";

    const std::string xml = d.target.targetXml();
    const std::regex tag("<reg name=\"([a-z0-9]+)\"[^>]* regnum=\"([0-9]+)\"");
    std::set<std::string> described;
    std::set<int> numbers;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        const int n = std::stoi((*it)[2]);
        SCOPED_TRACE(name);
        EXPECT_TRUE(numbers.insert(n).second) << "regnum " << n << " given twice";
        EXPECT_TRUE(described.insert(name).second) << "described twice";
        ASSERT_TRUE(named.count(name)) << "not a register of the core";
        char p[8];
        std::snprintf(p, sizeof p, "p%x", n);
        EXPECT_EQ(d.ask(p), registerHex(access.readRegister(named.at(name))));
    }
    EXPECT_EQ(described.size(), named.size()) << xml;
    // g gives them in the same order.
    const std::string g = d.ask("g");
    for (const int n : numbers) {
        char p[8];
        std::snprintf(p, sizeof p, "p%x", n);
        EXPECT_EQ(g.substr(static_cast<std::size_t>(n) * 8, 8), d.ask(p)) << n;
    }
}

TEST(MachineTarget, TheMemoryMapMarksFlashAsRomAndTheRamsAsRam) {
    SKIP_WITHOUT_SNIPPETS();
    Debugged d("debug");
    struct Region {
        std::string type;
        std::uint32_t start, length;
        bool operator==(const Region&) const = default;
    };
    std::vector<Region> regions;
    const std::string xml = d.target.memoryMapXml();
    const std::regex tag("<memory type=\"([a-z]+)\" start=\"0x([0-9a-f]+)\" length=\"0x([0-9a-f]+)\"/>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it)
        regions.push_back({(*it)[1], static_cast<std::uint32_t>(std::stoul((*it)[2], nullptr, 16)),
                           static_cast<std::uint32_t>(std::stoul((*it)[3], nullptr, 16))});
    // The LPC11U68's memories: 256 KiB of flash, 32 KiB of SRAM0, 2 KiB each of SRAM1 and USB SRAM.
    for (const Region& chip : {Region{"rom", 0x0000'0000, 256 * 1024}, Region{"ram", 0x1000'0000, 32 * 1024},
                               Region{"ram", 0x2000'0000, 2 * 1024}, Region{"ram", 0x2000'4000, 2 * 1024}}) {
        SCOPED_TRACE(chip.start);
        const auto it = std::find_if(regions.begin(), regions.end(), [&](const Region& r) { return r.start == chip.start; });
        ASSERT_NE(it, regions.end()) << xml;
        EXPECT_EQ(it->type, chip.type);
        EXPECT_EQ(it->length, chip.length);
    }
    // Flash is the one ROM, and no two regions overlap.
    EXPECT_EQ(std::count_if(regions.begin(), regions.end(), [](const Region& r) { return r.type == "rom"; }), 1) << xml;
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < regions.size(); ++i)
        EXPECT_LE(std::uint64_t{regions[i - 1].start} + regions[i - 1].length, regions[i].start) << regions[i].start;
}

TEST(MachineTarget, ZeroLengthReadsAndWritesTouchNoMemory) {
    SKIP_WITHOUT_SNIPPETS();
    Debugged d("debug");
    const std::string before = d.ask("m10000000,10");
    for (const char* at : {"0", "10000000", "10008000", "40048000", "e000e010", "ffffffff"}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(d.ask(std::string("m") + at + ",0"), "");
        EXPECT_EQ(d.ask(std::string("M") + at + ",0:"), "OK");
        EXPECT_EQ(d.ask(std::string("X") + at + ",0:"), "OK");
    }
    EXPECT_EQ(d.ask("m10000000,10"), before);
}

// The cycle count and pass count at each of the first pass ends: run
// plainly, stopped at a breakpoint every time round the loop or on the pass
// function, or stepped all the way (on the own core: the Unicorn core charges
// a step more than its instruction).
TEST(MachineTarget, StoppingAndResumingKeepsTheCycleAndPassCounts) {
    SKIP_WITHOUT_SNIPPETS();
    enum class Mode { plain, loopBreakpoint, passBreakpoint, step };
    const auto passEnds = [](CoreKind core, Mode mode) {
        MachineOptions options;
        options.core = core;
        SnippetMachine s("debug", options);
        MachineTarget target(*s.machine);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ends;  // cycles, passes
        target.onPassEnd = [&] {
            ends.emplace_back(s.machine->cycles(), s.machine->passes());
            return ends.size() < 3;
        };
        if (mode == Mode::loopBreakpoint) target.setBreakpoint(s.symbol("bump"), false, true);
        if (mode == Mode::passBreakpoint) target.setBreakpoint(s.symbol("crossfade_pass_end"), false, true);
        const ResumeMode how = mode == Mode::step ? ResumeMode::step : ResumeMode::run;
        for (int stops = 0; stops < 100000; ++stops) {
            const StopEvent e = target.resume(how, {});
            if (e.reason == StopReason::halted) break;
            EXPECT_TRUE(e.reason == StopReason::breakpoint || e.reason == StopReason::step) << nameOf(e.reason);
        }
        return ends;
    };
    for (const CoreKind core : {CoreKind::own, CoreKind::unicorn}) {
        if (!coreAvailable(core)) continue;
        SCOPED_TRACE(nameOf(core));
        const auto plain = passEnds(core, Mode::plain);
        ASSERT_EQ(plain.size(), 3u);
        EXPECT_EQ(plain.back().second, 3u);
        EXPECT_EQ(passEnds(core, Mode::loopBreakpoint), plain) << "a breakpoint in the loop";
        EXPECT_EQ(passEnds(core, Mode::passBreakpoint), plain) << "a breakpoint on the pass function";
        if (core == CoreKind::own) EXPECT_EQ(passEnds(core, Mode::step), plain) << "single steps";
    }
}

TEST(MachineTarget, MonitorCommands) {
    SKIP_WITHOUT_SNIPPETS();
    Debugged d("debug");
    // To the end of the first pass: a breakpoint on the function that ends it.
    char z[32];
    std::snprintf(z, sizeof z, "Z0,%x,2", d.s.symbol("crossfade_pass_end"));
    ASSERT_EQ(d.ask(z), "OK");
    ASSERT_EQ(d.ask("c").substr(0, 3), "T05");
    struct Case {
        const char* command;
        const char* pattern;
    };
    for (const Case& c : {
             Case{"cycles", "^cycles: [1-9][0-9]*, passes: 1\n$"},
             Case{"time", "^device time: [0-9.]+ ms \\([0-9.]+ ms since reset\\), core clock 12000000 Hz\n$"},
             Case{"lcd", "^LCD: display off, index 0x00, RAM address column 0 row 0\n     writes: 0 index, 0 data, 0 pixels; 0 anomalies\n$"},
             Case{"reg cpuid", "^CPUID \\(0xe000ed00\\) = 0x410cc601\n$"},
             Case{"reg SYSAHBCLKCTRL", "^SYSAHBCLKCTRL \\(0x40048080\\) = 0x0001005f\n$"},
             Case{"reg nosuch", "^no register named 'nosuch'"},
             Case{"reg", "SYST_CSR +0xe000e010"},
             Case{"fault", "^no HardFault so far\n$"},
             Case{"help", "monitor commands:"},
             Case{"bogus", "^unknown monitor command 'bogus'"},
         }) {
        SCOPED_TRACE(c.command);
        const std::string text = d.monitor(c.command);
        EXPECT_TRUE(std::regex_search(text, std::regex(c.pattern))) << text;
    }
    // A reset puts the core back at the reset vector, stopped.
    EXPECT_NE(d.monitor("reset").find("system reset: stopped at"), std::string::npos);
    EXPECT_EQ(d.ask("pf"), registerHex(d.s.symbol("reset")));
    EXPECT_EQ(d.s.machine->systemResets(), 1u);
}

}  // namespace
}  // namespace emu::test
