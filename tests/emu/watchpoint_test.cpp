// Data watchpoints on both cores: GPIO registers (which the own core's fast
// paths reach without the bus) stop once, right after the access, at the same
// PC and cycle on both cores; many watchpoints cost no more per access than a
// few.
#include <gtest/gtest.h>

#include <chrono>

#include "core_program.hpp"

namespace emu::test {
namespace {

std::vector<CoreKind> cores() {
    std::vector<CoreKind> k = {CoreKind::own};
    if (coreAvailable(CoreKind::unicorn)) k.push_back(CoreKind::unicorn);
    return k;
}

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
                ASSERT_EQ(s.reason, DebugStopReason::watchpoint) << nameOf(s.reason) << " " << s.message;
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

}  // namespace
}  // namespace emu::test
