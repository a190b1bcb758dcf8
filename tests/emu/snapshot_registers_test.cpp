// Every register of every model, set by a program to values that differ from
// reset and from one another (pending and active exceptions, COUNTFLAG,
// latched pin edges both ways, the LCD's registers and counters...), is the
// same after the machine is saved and loaded into a fresh one, read back
// register by register: a field a snapshot leaves out on both sides shows.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core_program.hpp"
#include "emu/machine/debug_access.hpp"
#include "emu/debug/snapshot_format.hpp"

namespace emu::test {
namespace {

constexpr std::uint32_t syscon = 0x4004'8000, iocon = 0x4004'4000, usart = 0x4000'8000, gpio = 0xA000'0000,
                        pint = 0xA000'4000, scs = 0xE000'E000, flashCfg = 0x4003'C010;
constexpr std::uint32_t dir = gpio + 0x2000, mask = gpio + 0x2080, pin = gpio + 0x2100, set = gpio + 0x2200,
                        clr = gpio + 0x2280;
constexpr std::uint32_t ramTable = 0x1000'1000;  // the vector table VTOR moves to
constexpr std::uint32_t code = 0x200, table = 0x400;

// (address, value) stores the program makes, in order.
struct Stores {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
    void operator()(std::uint32_t address, std::uint32_t value) { list.emplace_back(address, value); }
    // One word on the LCD bus: data lines, CD, then WR low and high.
    void lcd(bool data, std::uint16_t word) {
        (*this)(pin + 8, static_cast<std::uint32_t>(word) << 3);
        (*this)(data ? set : clr, 1u << 2);
        (*this)(clr + 4, 1u << 12);
        (*this)(set + 4, 1u << 12);
    }
};

Stores programStores() {
    Stores s;
    // SYSCON: clocks on for the models, the PLL powered, the clock selections applied and changed again.
    s(syscon + 0x080, 0x0009'12DFu);
    s(syscon + 0x238, 0xED70);
    s(syscon + 0x000, 1);
    s(syscon + 0x004, 5);
    s(syscon + 0x008, 0x23);
    s(syscon + 0x020, 2);
    s(syscon + 0x024, 0x1A5);
    s(syscon + 0x028, 0x7C);
    s(syscon + 0x030, 1);  // SYSRSTSTAT: POR cleared
    s(syscon + 0x040, 1);
    s(syscon + 0x044, 0);
    s(syscon + 0x044, 1);
    s(syscon + 0x040, 2);
    s(syscon + 0x044, 0);
    s(syscon + 0x070, 1);
    s(syscon + 0x074, 0);
    s(syscon + 0x074, 1);
    s(syscon + 0x070, 2);
    s(syscon + 0x074, 0);
    s(syscon + 0x078, 2);
    std::uint32_t v = 3;
    for (std::uint32_t o : {0x094u, 0x098u, 0x09Cu, 0x0A0u, 0x0F0u, 0x0F4u}) s(syscon + o, v++);
    for (std::uint32_t o = 0x134; o <= 0x14C; o += 4) s(syscon + o, v++);
    s(syscon + 0x150, 0x13);
    s(syscon + 0x154, 0x12345);
    s(syscon + 0x170, 0x22);
    s(syscon + 0x174, 0x1F);
    // PINTSEL: P1.9 (button A), P0.5, P2.3 and others.
    const std::uint32_t pins[8] = {24 + 9, 5, 56 + 3, 10, 11, 12, 13, 14};
    for (std::uint32_t c = 0; c < 8; ++c) s(syscon + 0x178 + 4 * c, pins[c]);
    s(syscon + 0x204, 0x5A);
    s(syscon + 0x214, 0x1234'5678);
    s(syscon + 0x230, 0x18BF);
    s(syscon + 0x234, 0xEDB0);
    s(flashCfg, 0x101);
    // IOCON: every pin its own value (pulls of all kinds among them).
    for (int port = 0; port < Iocon::ports; ++port)
        for (int n = 0; n < Iocon::pinCount[static_cast<std::size_t>(port)]; ++n)
            s(iocon + static_cast<std::uint32_t>(Iocon::offsetOf(port, n)),
              (0x0181u * static_cast<std::uint32_t>(port * 32 + n + 1)) & 0xFFFFu);
    // GPIO: the LCD bus's lines and some more outputs.
    s(dir, 0x0000'F0F4u | 1u << 5);
    s(dir + 4, 1u << 12 | 1u << 24 | 1u << 0 | 0x0000'0C00u);
    s(dir + 8, 0xFFFFu << 3);
    s(mask, 0x0F0F'0000);
    s(mask + 4, 0x1);
    s(mask + 8, 0x00F0'0000);
    s(set + 4, 1u << 12 | 1u << 24 | 1u << 0);
    // PINT: channel 1 (P0.5) sees a rising and a falling edge.
    s(pint + 0x00, 0x0C);
    s(pint + 0x04, 0x35);
    s(pint + 0x10, 0x9A);
    s(set, 1u << 5);
    s(clr, 1u << 5);
    s(pint + 0x28, 0x6);
    s(pint + 0x2C, 0x1234'5600);
    s(pint + 0x30, 0x0000'7070);
    // The LCD: entry mode, a window, the display on, an address and pixels,
    // an unknown register, and a word with RD low.
    s.lcd(false, 0x03);
    s.lcd(true, 0x1028);
    for (const auto& [index, value] : {std::pair{0x36, 150}, std::pair{0x37, 20}, std::pair{0x38, 200}, std::pair{0x39, 10},
                                       std::pair{0x07, 0x1017}, std::pair{0x01, 0x011C}, std::pair{0x20, 33}, std::pair{0x21, 44}}) {
        s.lcd(false, static_cast<std::uint16_t>(index));
        s.lcd(true, static_cast<std::uint16_t>(value));
    }
    s.lcd(false, 0x22);
    for (std::uint16_t w = 0xF800; w < 0xF80A; ++w) s.lcd(true, w);
    s.lcd(false, 0x99);
    s(clr + 4, 1u << 24);
    s.lcd(true, 0x1234);
    s(set + 4, 1u << 24);
    s(set, 0x0000'A0A0);
    s(clr + 8, 0x0005'5550);
    // USART0: a byte sent, the divisor, then every register.
    s(usart + 0x0C, 0x03);
    s(usart + 0x00, 'Z');
    s(usart + 0x0C, 0x83);
    s(usart + 0x00, 0x4E);
    s(usart + 0x04, 0x01);
    s(usart + 0x0C, 0x1B);
    s(usart + 0x04, 0x105);
    s(usart + 0x28, 0x21);
    s(usart + 0x2C, 0x0E0);
    s(usart + 0x30, 0);
    std::uint32_t plain = 0x11;
    for (std::uint32_t o : {0x10u, 0x1Cu, 0x20u, 0x24u, 0x40u, 0x48u, 0x4Cu, 0x50u, 0x54u, 0x58u}) s(usart + o, plain++);
    // SCB: the vector table in RAM, SCR, the system priorities, PendSV pending.
    s(scs + 0xD08, ramTable);
    s(scs + 0xD10, 0x14);
    s(scs + 0xD1C, 0x8000'0000u);
    s(scs + 0xD20, 0x40C0'0000u);
    s(scs + 0xD04, 1u << 28);
    // NVIC: priorities, IRQ 1 (pin channel 1) enabled with others, IRQs 5 and 12 pending but not enabled.
    for (std::uint32_t i = 0; i < 8; ++i) s(scs + 0x400 + 4 * i, 0x00C0'8040u ^ (i << 30) ^ (i << 14));
    s(scs + 0x100, 0x4020'0002);
    s(scs + 0x200, 0x0000'1020);
    // SysTick: a short period, so that it wraps (COUNTFLAG) and interrupts.
    s(scs + 0x014, 0x1FF);
    s(scs + 0x018, 0);
    s(scs + 0x010, 7);
    return s;
}

// The registers compared, read in this order on both machines (reads of
// some change state, as on the chip: the same on both).
std::vector<std::uint32_t> registerAddresses() {
    std::vector<std::uint32_t> a;
    for (std::uint32_t o : {0x000u, 0x004u, 0x008u, 0x00Cu, 0x020u, 0x024u, 0x028u, 0x030u, 0x040u, 0x044u, 0x070u, 0x074u,
                            0x078u, 0x080u, 0x094u, 0x098u, 0x09Cu, 0x0A0u, 0x0F0u, 0x0F4u, 0x150u, 0x154u, 0x170u, 0x174u,
                            0x204u, 0x214u, 0x230u, 0x234u, 0x238u})
        a.push_back(syscon + o);
    for (std::uint32_t o = 0x134; o <= 0x14C; o += 4) a.push_back(syscon + o);
    for (std::uint32_t o = 0x178; o <= 0x194; o += 4) a.push_back(syscon + o);
    a.push_back(flashCfg);
    for (int port = 0; port < Iocon::ports; ++port)
        for (int n = 0; n < Iocon::pinCount[static_cast<std::size_t>(port)]; ++n)
            a.push_back(iocon + static_cast<std::uint32_t>(Iocon::offsetOf(port, n)));
    for (std::uint32_t p = 0; p < 3; ++p)
        for (std::uint32_t r : {0x2000u, 0x2080u, 0x2100u, 0x2180u, 0x2200u}) a.push_back(gpio + r + 4 * p);
    for (std::uint32_t o = 0; o <= 0x30; o += 4) a.push_back(pint + o);
    for (std::uint32_t o : {0x04u, 0x08u, 0x0Cu, 0x10u, 0x14u, 0x18u, 0x1Cu, 0x20u, 0x24u, 0x28u, 0x2Cu, 0x30u, 0x40u, 0x48u,
                            0x4Cu, 0x50u, 0x54u, 0x58u})
        a.push_back(usart + o);
    for (std::uint32_t o : {0xD00u, 0xD04u, 0xD08u, 0xD0Cu, 0xD10u, 0xD14u, 0xD1Cu, 0xD20u}) a.push_back(scs + o);
    for (std::uint32_t o : {0x100u, 0x180u, 0x200u, 0x280u}) a.push_back(scs + o);
    for (std::uint32_t o = 0x400; o < 0x420; o += 4) a.push_back(scs + o);
    for (std::uint32_t o : {0x010u, 0x014u, 0x018u, 0x010u}) a.push_back(scs + o);  // CSR twice: COUNTFLAG, then cleared
    return a;
}

// Everything else a machine shows, as text lines to compare.
std::vector<std::string> machineState(Machine& m) {
    std::vector<std::string> s;
    const auto line = [&](const std::string& name, std::uint64_t v) { s.push_back(name + " " + std::to_string(v)); };
    DebugAccess debug(m);
    for (int r = 0; r < coreRegisterCount; ++r) line(nameOf(static_cast<CoreRegister>(r)), debug.readRegister(static_cast<CoreRegister>(r)));
    const model::LcdController& lcd = m.lcd();
    for (std::uint16_t index = 0; index < 0x100; ++index) line("LCD register " + std::to_string(index), lcd.registerValue(index));
    line("LCD index", lcd.index());
    line("LCD x", static_cast<std::uint64_t>(lcd.addressX()));
    line("LCD y", static_cast<std::uint64_t>(lcd.addressY()));
    line("LCD index writes", lcd.indexWrites());
    line("LCD data writes", lcd.dataWrites());
    line("LCD pixel writes", lcd.pixelWrites());
    line("LCD anomalies", lcd.anomalyCount());
    s.push_back("LCD report " + lcd.report());
    for (const auto& r : lcd.anomalies())
        s.push_back("LCD anomaly " + std::to_string(static_cast<int>(r.kind)) + " " + std::to_string(r.index) + " " +
                    std::to_string(r.word) + " " + std::to_string(r.at));
    std::uint64_t panel = 0;
    for (std::uint16_t p : lcd.panel()) panel = panel * 31 + p;
    line("LCD panel", panel);
    line("LCD bus words", m.lcdBus().words());
    line("LCD bus RD low", m.lcdBus().violations().readLow);
    line("LCD bus resets", m.lcdBus().resets());
    line("LCD bus ignored", m.lcdBus().ignoredInReset());
    line("cycles", m.cycles());
    line("time", m.timeNs());
    line("time since reset", m.timeNsSinceReset());
    line("core clock", m.coreHz());
    line("flash wait states", m.flashPenalty());
    line("passes", m.passes());
    line("HardFaults", m.hardFaultCount());
    s.push_back("serial " + m.serial());
    return s;
}

TEST(SnapshotRegisters, EveryRegisterIsTheSameAfterLoadingIntoAFreshMachine) {
    const Stores stores = programStores();
    CoreProgram program;
    // CPSID I; store each (address, value) of the table; CPSIE I; B .
    // The table ends at a multiple of 256 (padded with stores to RAM).
    Stores padded = stores;
    while ((table + 8 * padded.list.size()) % 256 != 0) padded(0x1000'7F00, 0);
    const std::uint32_t end = table + 8 * static_cast<std::uint32_t>(padded.list.size());
    ASSERT_LT(end, 0x1000u);
    program.vector(1, code);
    program.code(code, {0xB672, 0x2204, 0x0212, static_cast<std::uint16_t>(0x2300 | (end >> 8)), 0x021B,
                        0x6810, 0x6851, 0x6001, 0x3208, 0x429A, 0xD1F9, 0xB662, 0xE7FE});
    for (std::size_t i = 0; i < padded.list.size(); ++i) {
        program.word(table + 8 * static_cast<std::uint32_t>(i), padded.list[i].first);
        program.word(table + 8 * static_cast<std::uint32_t>(i) + 4, padded.list[i].second);
    }
    MachineOptions options;
    options.logOut = [](const std::string&) {};
    auto original = program.machine(options);
    ASSERT_EQ(original->setupError(), "");
    DebugAccess debug(*original);
    // The vector table VTOR moves to: the flash's.
    std::vector<std::uint8_t> vectors(48 * 4);
    ASSERT_TRUE(debug.readMemory(0, vectors));
    ASSERT_TRUE(debug.writeMemory(ramTable, vectors));
    original->run(20'000);
    // In the pin interrupt's handler, preempted by SysTick's.
    ASSERT_EQ(original->reg(CoreRegister::xpsr) & 0x1FFu, 15u) << original->stopMessage();
    std::uint32_t value = 0;
    for (int r = 0; r <= 12; ++r) debug.writeRegister(static_cast<CoreRegister>(r), 0x0101'0101u * static_cast<std::uint32_t>(r + 1));
    debug.writeRegister(CoreRegister::lr, 0xFFFF'FFF1u);
    debug.writeRegister(CoreRegister::xpsr, 0xA100'0000u | (original->reg(CoreRegister::xpsr) & 0x1FFu));
    debug.writeRegister(CoreRegister::psp, 0x1000'2220u);
    debug.writeRegister(CoreRegister::control, 2);
    debug.writeRegister(CoreRegister::primask, 1);

    Machine::StateSections sections;
    original->saveState(sections);
    auto fresh = program.machine(options);
    auto reset = program.machine(options);  // never loaded: the values at reset
    std::string error;
    ASSERT_TRUE(fresh->loadState(sections, error)) << error;

    DebugAccess freshDebug(*fresh), resetDebug(*reset);
    // Register by register, then the rest; again after both run on with a
    // button pressed (the pin interrupts must watch the pins they select).
    std::vector<std::uint32_t> loaded;
    for (const char* when : {"after loading", "after running on with button A pressed"}) {
        SCOPED_TRACE(when);
        for (std::uint32_t address : registerAddresses()) {
            std::uint32_t want = 0, got = 0;
            ASSERT_TRUE(debug.readDeviceRegister(address, want)) << std::hex << address;
            ASSERT_TRUE(freshDebug.readDeviceRegister(address, got)) << std::hex << address;
            EXPECT_EQ(got, want) << "register at 0x" << std::hex << address;
            if (loaded.size() < registerAddresses().size()) loaded.push_back(want);
        }
        const std::vector<std::string> want = machineState(*original), got = machineState(*fresh);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
        sim::Buttons a;
        a.a = true;
        for (Machine* m : {original.get(), fresh.get()}) {
            m->setButtons(a);
            m->run(m->cycles() + 5'000);
        }
    }

    // The values differ from reset: only the read-only CPUID, AIRCR and CCR
    // read the same. (At reset the clocks of USART0 and PINT are off: their
    // registers do not read.)
    std::vector<std::uint32_t> sameAsReset;
    for (std::size_t i = 0; i < registerAddresses().size(); ++i) {
        std::uint32_t atReset = 0;
        const std::uint32_t address = registerAddresses()[i];
        if (resetDebug.readDeviceRegister(address, atReset) && loaded[i] == atReset) sameAsReset.push_back(address);
    }
    EXPECT_EQ(sameAsReset, (std::vector<std::uint32_t>{scs + 0xD00, scs + 0xD0C, scs + 0xD14}));
}

}  // namespace
}  // namespace emu::test
