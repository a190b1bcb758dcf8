// Data watchpoints on both cores: GPIO registers (which the own core's fast
// paths reach without the bus) stop once, right after the access, at the same
// PC and cycle on both cores; many watchpoints cost no more per access than a
// few.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_program.hpp"
#include "tests/cross_build.hpp"
#include "emu/image/firmware_image.hpp"
#include "emu/debug/gdb_packet.hpp"
#include "emu/debug/gdb_session.hpp"
#include "emu/debug/machine_target.hpp"
#include "emu/machine/watch_ranges.hpp"

namespace emu::test {
namespace {

constexpr std::uint32_t code = 0x200, literal = 0x220;

// ldr r1, =target; movs r0, #0x55; movs r2, #0
// loop: <access> (r0 to or from [r1]); adds r2, #1; b loop
CoreProgram loopOn(std::uint32_t target, std::uint16_t access) {
    CoreProgram p;
    p.code(code, {0x4907, 0x2055, 0x2200, access, 0x3201, 0xE7FC});
    p.word(literal, target);
    return p;
}

struct WatchStop {
    DebugStop stop;
    std::uint64_t cycles;
    std::uint32_t r2;
};

TEST(Watchpoints, AGpioAccessStopsOnceRightAfterItAtTheSamePcAndCycleOnBothCores) {
    struct Case {
        const char* what;
        std::uint32_t target;
        std::uint16_t access;
        Watchpoint watch;
        bool write;
    };
    constexpr std::uint32_t mpin0 = 0xA000'2180, bytePin5 = 0xA000'0005, dir0 = 0xA000'2000, pin0 = 0xA000'2100;
    const Case cases[] = {
        // The quiet stores the own core makes itself (no pin moves: all inputs).
        {"a word store to MPIN", mpin0, 0x6008, {mpin0, 4, WatchKind::write}, true},
        {"a byte store to a byte pin", bytePin5, 0x7008, {bytePin5, 1, WatchKind::write}, true},
        {"an access watch on one byte of MPIN", mpin0, 0x6008, {mpin0 + 1, 1, WatchKind::access}, true},
        // The GPIO port's direct call for the other registers.
        {"a word store to DIR", dir0, 0x6008, {dir0, 4, WatchKind::write}, true},
        {"a word load of PIN", pin0, 0x6808, {pin0, 4, WatchKind::read}, false},
    };
    constexpr std::uint32_t storeAt = code + 6;
    for (const Case& c : cases) {
        std::vector<std::vector<WatchStop>> byCore;
        const auto run = [&](CoreKind core, std::vector<WatchStop>& stops) {
            SCOPED_TRACE(std::string(c.what) + " on the " + nameOf(core) + " core");
            MachineOptions o;
            o.core = core;
            auto m = loopOn(c.target, c.access).machine(o);
            DebugAccess d(*m);
            d.writeRegister(CoreRegister::pc, code);
            for (int i = 0; i < 3; ++i) {
                const DebugStop s = d.runUntil(m->cycles() + 10'000, {}, {c.watch});
                ASSERT_EQ(s.reason, StopReason::watchpoint) << nameOf(s.reason) << " " << s.message;
                EXPECT_EQ(s.address, c.watch.address);
                EXPECT_EQ(s.write, c.write);
                EXPECT_EQ(s.pc, storeAt + 2) << "the stop is right after the access";
                EXPECT_EQ(d.readRegister(CoreRegister::r2), static_cast<std::uint32_t>(i)) << "once per access";
                EXPECT_EQ(d.readRegister(CoreRegister::sp), CoreProgram::stackTop);
                stops.push_back({s, m->cycles(), d.readRegister(CoreRegister::r2)});
            }
            if (!c.write) {
                std::uint32_t level = 0;
                ASSERT_TRUE(d.readDeviceRegister(c.target, level));
                EXPECT_EQ(d.readRegister(CoreRegister::r0), level) << "the load's value is in its register";
            }
        };
        for (CoreKind core : cores()) {
            byCore.emplace_back();
            run(core, byCore.back());
        }
        for (std::size_t k = 1; k < byCore.size(); ++k) {
            for (std::size_t i = 0; i < byCore[0].size() && i < byCore[k].size(); ++i) {
                EXPECT_EQ(byCore[k][i].cycles, byCore[0][i].cycles) << c.what << ": stop " << i;
                EXPECT_EQ(byCore[k][i].stop.pc, byCore[0][i].stop.pc) << c.what << ": stop " << i;
            }
        }
    }
}

// The firmware's LCD bus: the data lines by port 2's MPIN, WR by its byte
// pin (P1.12). Each watched store stops once, at the same PC and cycle on
// both cores, and the panel still gets every write. (The cycles count from
// the entry of lcd::startup: before it, the cores' counts part while the
// firmware waits for the PLL, as the Unicorn core's device accesses see the
// cycle their block began at.)
TEST(Watchpoints, TheFirmwaresLcdBusStoresStopAtTheSamePlaceOnBothCores) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    if (!coreAvailable(CoreKind::unicorn)) GTEST_SKIP() << "this build has no Unicorn core";
    LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image) << loaded.error;
    constexpr std::uint32_t mpin2 = 0xA000'2188, wrBytePin = 0xA000'002C;
    const std::uint32_t lcdStartup = loaded.image->symbols.findDemangled("lcd::startup()").value_or(0);
    ASSERT_NE(lcdStartup, 0u);
    for (const Watchpoint& watch : {Watchpoint{mpin2, 4, WatchKind::write}, Watchpoint{wrBytePin, 1, WatchKind::write}}) {
        struct Stop {
            std::uint32_t pc;
            std::uint64_t cycles;
            std::uint64_t lcdWrites;
        };
        std::vector<std::vector<Stop>> byCore;
        for (CoreKind core : {CoreKind::own, CoreKind::unicorn}) {
            MachineOptions o;
            o.core = core;
            Machine m(*loaded.image, o);
            DebugAccess d(m);
            byCore.emplace_back();
            const DebugStop started = d.runUntil(m.cycles() + 20'000'000, {lcdStartup}, {});
            ASSERT_EQ(started.reason, StopReason::breakpoint) << nameOf(core) << " " << started.message;
            const std::uint64_t base = m.cycles();
            for (int i = 0; i < 4; ++i) {
                const DebugStop s = d.runUntil(m.cycles() + 20'000'000, {}, {watch});
                ASSERT_EQ(s.reason, StopReason::watchpoint) << nameOf(core) << " " << nameOf(s.reason) << s.message;
                EXPECT_EQ(s.address, watch.address);
                byCore.back().push_back({s.pc, m.cycles() - base, m.lcd().indexWrites() + m.lcd().dataWrites()});
            }
        }
        for (std::size_t i = 0; i < byCore[0].size(); ++i) {
            SCOPED_TRACE("stop " + std::to_string(i) + " watching " + std::to_string(watch.address));
            EXPECT_EQ(byCore[1][i].pc, byCore[0][i].pc);
            EXPECT_EQ(byCore[1][i].cycles, byCore[0][i].cycles);
            EXPECT_EQ(byCore[1][i].lcdWrites, byCore[0][i].lcdWrites);
            if (i > 0) {
                EXPECT_GT(byCore[0][i].cycles, byCore[0][i - 1].cycles) << "each stop is a store of its own";
            }
        }
    }
}

TEST(WatchRanges, FindTheFirstCoveredByteOfAnAccessOfTheirKind) {
    const WatchRanges w({{0x100, 4, WatchKind::write},
                         {0x104, 4, WatchKind::write},   // side by side with the one before
                         {0x102, 1, WatchKind::access},  // inside it, for loads too
                         {0x200, 2, WatchKind::read},
                         {0x1F0, 0x20, WatchKind::write},
                         {0xFFFF'FFFE, 2, WatchKind::access}});
    struct Case {
        std::uint32_t address;
        unsigned size;
        bool write;
        std::optional<std::uint32_t> found;
    };
    const Case cases[] = {
        {0x0FC, 4, true, std::nullopt},  // ends where the first range begins
        {0x0FE, 4, true, 0x100},
        {0x103, 2, true, 0x103},   // across the join of two
        {0x107, 1, true, 0x107},
        {0x108, 4, true, std::nullopt},
        {0x100, 4, false, 0x102},  // a load sees only the access watchpoint
        {0x100, 2, false, std::nullopt},
        {0x200, 1, false, 0x200},
        {0x200, 1, true, 0x200},   // the write range 0x1F0-0x20F
        {0x1FC, 4, false, std::nullopt},
        {0x210, 4, true, std::nullopt},
        {0xFFFF'FFFC, 4, true, 0xFFFF'FFFE},  // at the top of the address space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w.find(c.address, c.size, c.write), c.found)
            << std::hex << c.address << " size " << c.size << (c.write ? " store" : " load");
    }
    EXPECT_TRUE(WatchRanges().empty());
    EXPECT_TRUE(WatchRanges({{0x100, 0, WatchKind::access}}).empty()) << "no bytes, nothing watched";
}

TEST(Watchpoints, AmongManyOnlyTheOneThatCoversAnAccessStopsTheRun) {
    // movs r0, #0; ldr r1, =ram; loop: str r0, [r1]; ldr r2, [r1]; adds r0, #1; b loop
    CoreProgram p;
    p.code(code, {0x2000, 0x4907, 0x6008, 0x680A, 0x3001, 0xE7FB});
    p.word(literal, 0x1000'0100);
    const auto run = [&](const std::vector<Watchpoint>& watches) {
        auto m = p.machine({});
        DebugAccess d(*m);
        d.writeRegister(CoreRegister::pc, code);
        return d.runUntil(m->cycles() + 600'000, {}, watches);
    };
    // None of them covers the loop's word: some lie below it, some above,
    // some side by side so that they merge.
    std::vector<Watchpoint> many;
    for (std::uint32_t i = 0; i < 50'000; ++i) many.push_back({0x0100'0000u + 8 * i, 4, WatchKind::access});
    for (std::uint32_t i = 0; i < 50'000; ++i) many.push_back({0x1000'0104u + 4 * i, 4, WatchKind::access});
    many.push_back({0x1000'00FC, 4, WatchKind::write});
    EXPECT_EQ(run(many).reason, StopReason::deadline);

    // The one among them that covers it for loads stops the run after the load.
    many.push_back({0x1000'0100, 4, WatchKind::read});
    std::rotate(many.begin(), many.end() - 1, many.end());
    const DebugStop s = run(many);
    EXPECT_EQ(s.reason, StopReason::watchpoint) << nameOf(s.reason);
    EXPECT_EQ(s.pc, code + 8) << "after the load";
}

// A load inside a loop that the own core runs as a block stops the run
// after it, pass after pass.
TEST(Watchpoints, ALoadInALoopStopsTheOwnCoreAfterItEachPass) {
    // movs r0, #0; ldr r1, =ram; loop: ldr r2, [r1]; adds r0, #1 (three times); b loop
    CoreProgram p;
    p.code(code, {0x2000, 0x4907, 0x680A, 0x3001, 0x3001, 0x3001, 0xE7FA});
    p.word(literal, 0x1000'0100);
    {
        auto m = p.machine({});
        DebugAccess d(*m);
        d.writeRegister(CoreRegister::pc, code);
        for (std::uint32_t pass = 0; pass < 4; ++pass) {
            const DebugStop s = d.runUntil(m->cycles() + 10'000, {}, {{0x1000'0100, 4, WatchKind::read}});
            ASSERT_EQ(s.reason, StopReason::watchpoint) << "pass " << pass << ": " << nameOf(s.reason);
            EXPECT_EQ(s.pc, code + 6) << "after the load";
            EXPECT_EQ(d.readRegister(CoreRegister::r0), 3 * pass);
        }
    }
}

// The debugger's Z2-Z4 packets: each new watchpoint is one of at most
// MachineTarget::maxWatchpoints; beyond, an error, until one is removed.
TEST(Watchpoints, TheDebuggerGetsAnErrorBeyondTheCap) {
    CoreProgram p;
    auto m = p.machine({});
    debug::MachineTarget target(*m);
    std::string out;
    debug::GdbSession session{target, {[&](std::string_view b) { out += b; }, {}}};
    const auto ask = [&](const std::string& payload) {
        out.clear();
        session.receive(debug::framePacket(payload));
        std::vector<debug::PacketEvent> events;
        debug::PacketDecoder decoder(1 << 20);
        decoder.feed(out, events);
        std::string reply;
        for (const auto& e : events)
            if (e.kind == debug::PacketEvent::Kind::packet) reply = e.payload;
        return reply;
    };
    const auto z = [](char op, char type, std::uint32_t address, unsigned length) {
        char t[48];
        std::snprintf(t, sizeof t, "%c%c,%x,%x", op, type, address, length);
        return std::string(t);
    };
    constexpr std::size_t cap = debug::MachineTarget::maxWatchpoints;
    static_assert(cap >= 2 && cap <= 64);
    // Lengths 1, 2, 3, ... at one address, as a client probing would send them.
    for (unsigned n = 1; n <= cap; ++n) ASSERT_EQ(ask(z('Z', '2', 0x1000'0000, n)), "OK") << n;
    EXPECT_EQ(ask(z('Z', '2', 0x1000'0000, cap + 1)).substr(0, 1), "E");
    EXPECT_EQ(ask(z('Z', '3', 0x1000'0100, 4)).substr(0, 1), "E") << "the cap counts every kind";
    EXPECT_EQ(ask(z('Z', '2', 0x1000'0000, 1)), "OK") << "one already set is no new one";
    EXPECT_EQ(ask(z('z', '2', 0x1000'0000, 3)), "OK");
    EXPECT_EQ(ask(z('Z', '4', 0x1000'0100, 4)), "OK") << "room again once one is removed";
    EXPECT_EQ(ask(z('Z', '4', 0x1000'0104, 4)).substr(0, 1), "E");
}

}  // namespace
}  // namespace emu::test
