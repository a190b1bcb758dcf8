// A GPIO store reaches the pins by one of several routes: on the own core,
// the GPIO's quiet store made in the core or the GPIO's own write called
// directly; through the host's bus while data is watched; on the Unicorn
// core, through the bus always. Every route gives the same pins, the same
// LCD words, and on one core the same cycles.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core_program.hpp"
#include "lcd_bus.hpp"

namespace emu::test {
namespace {

constexpr std::uint32_t code = 0x200, gpio = 0xA000'0000;
constexpr std::uint32_t wr = 1u << 12, rd = 1u << 24, reset = 1u << 0, cd = 1u << 2;

struct Store {
    unsigned size;  // 1 (STRB) or 4 (STR)
    std::uint32_t offset, value;
};

// For each store: ldr r1, =offset; ldr r2, =value; str(b) r2, [r0, r1]
// (r0: the GPIO's base); then b . , and the literals.
CoreProgram programOf(const std::vector<Store>& stores, std::uint32_t& end) {
    std::vector<std::uint16_t> halfwords;
    const std::uint32_t pool = (code + 6u * static_cast<std::uint32_t>(stores.size()) + 2u + 3u) & ~3u;
    std::vector<std::uint32_t> literals;
    const auto load = [&](unsigned reg, std::uint32_t value) {
        const std::uint32_t at = code + 2u * static_cast<std::uint32_t>(halfwords.size());
        const std::uint32_t literal = pool + 4u * static_cast<std::uint32_t>(literals.size());
        literals.push_back(value);
        halfwords.push_back(static_cast<std::uint16_t>(0x4800u | reg << 8 | (literal - ((at + 4u) & ~3u)) / 4u));
    };
    for (const Store& s : stores) {
        load(1, s.offset);
        load(2, s.value);
        halfwords.push_back(s.size == 1 ? 0x5442 : 0x5042);  // strb / str r2, [r0, r1]
    }
    end = code + 2u * static_cast<std::uint32_t>(halfwords.size());
    halfwords.push_back(0xE7FE);
    CoreProgram p;
    p.code(code, halfwords);
    for (std::size_t i = 0; i < literals.size(); ++i) p.word(pool + 4u * static_cast<std::uint32_t>(i), literals[i]);
    return p;
}

struct Outcome {
    std::vector<LcdBus::Word> words;
    std::vector<std::uint32_t> pins;  // PIN, SET (the outputs) and DIR of each port
    std::uint64_t cycles = 0;
};

TEST(GpioRoutes, EveryRouteOfAStoreGivesTheSamePinsAndLcdWords) {
    constexpr std::uint32_t dir = 0x2000, mask = 0x2080, pin = 0x2100, mpin = 0x2180, set = 0x2200, clr = 0x2280,
                            toggle = 0x2300;
    constexpr std::uint32_t wrByte = 32 + 12, wrWord = 0x1000 + 128 + 4 * 12, dataByte3 = 64 + 3;
    const auto data = [](std::uint32_t w) { return w << LcdBus::dataShift; };
    std::vector<Store> stores = {
        {4, dir + 0, cd}, {4, dir + 4, wr | rd | reset}, {4, dir + 8, LcdBus::dataPins},
        {4, set + 4, wr | rd | reset}, {4, mask + 8, ~LcdBus::dataPins},
        // Index 0x1234: CD low, the data by MPIN, WR low and high by its byte pin (the quiet stores).
        {4, clr + 0, cd}, {4, mpin + 8, data(0x1234)}, {1, wrByte, 0}, {1, wrByte, 1},
        {4, set + 0, cd}, {4, mpin + 8, data(0xBEEF)}, {1, wrByte, 0}, {1, wrByte, 1},
        // WR by its word pin, and toggled by NOT (the GPIO's own write).
        {4, mpin + 8, data(0x5555)}, {4, wrWord, 0}, {4, wrWord, 1},
        {4, mpin + 8, data(0xAAAA)}, {4, toggle + 4, wr}, {4, toggle + 4, wr},
        // The data by PIN (all of port 2's outputs), a data line by its byte pin.
        {4, pin + 8, data(0x7770)}, {1, dataByte3, 1}, {1, wrByte, 0}, {1, wrByte, 1},
    };
    // (The first word: WR, set high, turned into an output.)
    const std::vector<LcdBus::Word> expected = {{false, 0x0000}, {false, 0x1234}, {true, 0xBEEF}, {true, 0x5555},
                                                {true, 0xAAAA}, {true, 0x7771}};

    struct Route {
        const char* what;
        CoreKind core;
        bool watchData;
    };
    std::vector<Route> routes = {{"the own core's direct calls", CoreKind::own, false},
                                 {"the bus, data watched on the own core", CoreKind::own, true}};
    if (coreAvailable(CoreKind::unicorn)) routes.push_back({"the bus on the Unicorn core", CoreKind::unicorn, false});

    std::vector<Outcome> outcomes;
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        std::uint32_t end = 0;
        const CoreProgram p = programOf(stores, end);
        MachineOptions o;
        o.core = route.core;
        o.flashPenalty = 0;
        auto m = p.machine(o);
        Outcome out;
        m->lcdBus().record(&out.words);
        DebugAccess d(*m);
        d.writeRegister(CoreRegister::pc, code);
        d.writeRegister(CoreRegister::r0, gpio);
        // A watchpoint on RAM nothing touches sends every GPIO access through the host.
        std::vector<Watchpoint> watch;
        if (route.watchData) watch.push_back({0x1000'7F00, 4, WatchKind::write});
        const DebugStop s = d.runUntil(m->cycles() + 100'000, {end}, watch);
        ASSERT_EQ(s.reason, StopReason::breakpoint) << nameOf(s.reason) << " " << s.message;
        m->lcdBus().record(nullptr);
        out.cycles = m->cycles();
        for (std::uint32_t reg : {pin, set, dir}) {
            for (std::uint32_t port = 0; port < 3; ++port) {
                std::uint32_t value = 0;
                ASSERT_TRUE(d.readDeviceRegister(gpio + reg + 4 * port, value));
                out.pins.push_back(value);
            }
        }
        EXPECT_EQ(out.words, expected);
        EXPECT_EQ(out.pins[2] & LcdBus::dataPins, data(0x7771)) << "port 2's data lines";
        EXPECT_EQ(out.pins[1] & (wr | rd | reset), wr | rd | reset) << "port 1's control lines";
        outcomes.push_back(out);
    }
    for (std::size_t i = 1; i < outcomes.size(); ++i) {
        SCOPED_TRACE(std::string(routes[i].what) + " against " + routes[0].what);
        EXPECT_EQ(outcomes[i].words, outcomes[0].words);
        EXPECT_EQ(outcomes[i].pins, outcomes[0].pins);
        // (The Unicorn core's count at the stop is not held to the own core's here.)
        if (routes[i].core == routes[0].core) {
            EXPECT_EQ(outcomes[i].cycles, outcomes[0].cycles);
        }
    }
}

}  // namespace
}  // namespace emu::test
