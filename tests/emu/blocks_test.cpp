// The own core's blocks, interpreted or translated into host code, change
// nothing but the host time: with blocks on and off, and with their
// translation on, the same registers, flags, memory, cycles and LCD words,
// at whatever cycle the run stops or an interrupt comes; a store into a
// block's own code runs the new instruction; a breakpoint inside one stops
// there; and the demo's passes take the same cycles and send the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core_program.hpp"
#include "tests/cross_build.hpp"
#include "emu/app/emu_console.hpp"
#include "emu/core/own/own_block_plan.hpp"
#include "emu/core/own/own_cpu.hpp"
#include "emu/image/firmware_image.hpp"
#include "emu/peripherals/lcd_bus.hpp"

// (Its own namespace: the test files are compiled together, and others have a `code` too.)
namespace emu::test::blocks {
namespace {

// Thumb encodings (low registers unless named).
std::uint16_t lsrs(unsigned d, unsigned m, unsigned imm) { return static_cast<std::uint16_t>(0x0800 | imm << 6 | m << 3 | d); }
std::uint16_t lsls(unsigned d, unsigned m, unsigned imm) { return static_cast<std::uint16_t>(imm << 6 | m << 3 | d); }
std::uint16_t addsReg(unsigned d, unsigned n, unsigned m) { return static_cast<std::uint16_t>(0x1800 | m << 6 | n << 3 | d); }
std::uint16_t addsImm(unsigned d, unsigned imm) { return static_cast<std::uint16_t>(0x3000 | d << 8 | imm); }
std::uint16_t subsImm(unsigned d, unsigned imm) { return static_cast<std::uint16_t>(0x3800 | d << 8 | imm); }
std::uint16_t movs(unsigned d, unsigned imm) { return static_cast<std::uint16_t>(0x2000 | d << 8 | imm); }
std::uint16_t cmpImm(unsigned n, unsigned imm) { return static_cast<std::uint16_t>(0x2800 | n << 8 | imm); }
std::uint16_t eors(unsigned d, unsigned m) { return static_cast<std::uint16_t>(0x4040 | m << 3 | d); }
std::uint16_t adcs(unsigned d, unsigned m) { return static_cast<std::uint16_t>(0x4140 | m << 3 | d); }
std::uint16_t strImm(unsigned t, unsigned n, unsigned words) { return static_cast<std::uint16_t>(0x6000 | words << 6 | n << 3 | t); }
std::uint16_t strbImm(unsigned t, unsigned n, unsigned imm) { return static_cast<std::uint16_t>(0x7000 | imm << 6 | n << 3 | t); }
std::uint16_t strhImm(unsigned t, unsigned n, unsigned halves) { return static_cast<std::uint16_t>(0x8000 | halves << 6 | n << 3 | t); }
std::uint16_t addHi(unsigned d, unsigned m) { return static_cast<std::uint16_t>(0x4400 | (d >> 3) << 7 | m << 3 | (d & 7u)); }
std::uint16_t ldrSp(unsigned t, unsigned words) { return static_cast<std::uint16_t>(0x9800 | t << 8 | words); }
std::uint16_t ldrImm(unsigned t, unsigned n, unsigned words) { return static_cast<std::uint16_t>(0x6800 | words << 6 | n << 3 | t); }
constexpr std::uint16_t nop = 0xBF00, bxLr = 0x4770, self = 0xE7FE;
// B<cond> / B from the halfword at index `from` to index `to` of the same code.
std::uint16_t bcond(unsigned cond, int from, int to) {
    return static_cast<std::uint16_t>(0xD000 | cond << 8 | (static_cast<unsigned>(to - from - 2) & 0xFFu));
}
std::uint16_t b(int from, int to) { return static_cast<std::uint16_t>(0xE000 | (static_cast<unsigned>(to - from - 2) & 0x7FFu)); }
constexpr unsigned ne = 1;

constexpr std::uint32_t code = 0x200, setUp = 0x400, sysTickHandler = 0x600, ram = 0x1000'0000, gpio = 0xA000'0000;
constexpr std::uint32_t mpin2 = gpio + 0x2188, wrByte = gpio + 32 + 12, resetByte = gpio + 32 + 0;

// The set-up each program runs first, ending in "b .".
std::vector<std::uint16_t> setUpCode(bool sysTick) {
    constexpr std::uint16_t mvnsR2R2 = 0x43D2;
    std::vector<std::uint16_t> h = {movs(0, 0xA0), lsls(0, 0, 24),                   // r0: the GPIO
                                    movs(2, 0), mvnsR2R2,                             // r2: all ones
                                    movs(1, 0x22), lsls(1, 1, 8), addsReg(1, 1, 0),   // SET0
                                    strImm(2, 1, 0), strImm(2, 1, 1), strImm(2, 1, 2),
                                    movs(1, 0x20), lsls(1, 1, 8), addsReg(1, 1, 0),   // DIR0
                                    strImm(2, 1, 0), strImm(2, 1, 1), strImm(2, 1, 2)};
    if (sysTick) {
        const std::vector<std::uint16_t> t = {movs(1, 0xE0), lsls(1, 1, 24), movs(3, 0xE0), lsls(3, 3, 8),
                                              addsReg(1, 1, 3), addsImm(1, 0x10),  // r1: SYST_CSR
                                              movs(3, 57), strImm(3, 1, 1),        // every 58 cycles
                                              movs(3, 7), strImm(3, 1, 0)};        // on, with its interrupt
        h.insert(h.end(), t.begin(), t.end());
    }
    h.push_back(self);
    return h;
}

// What a run leaves: the registers, the cycles, RAM words and LCD words.
struct Outcome {
    std::vector<std::uint32_t> registers;
    std::uint64_t cycles = 0;
    std::vector<std::uint32_t> memory;
    std::vector<LcdBus::Word> words;
    std::uint64_t lcdResets = 0;
    std::uint64_t lcdViolations = 0;
    std::string stop;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::uint32_t wordAt(const DebugAccess& dbg, std::uint32_t address) {
    std::uint8_t bytes[4] = {};
    EXPECT_TRUE(dbg.readMemory(address, bytes));
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A small program: its code (at `code` in flash, or copied to RAM), the
// registers it starts with, and what the test reads after it.
struct Program {
    const char* what;
    std::vector<std::uint16_t> halfwords;
    std::vector<std::pair<CoreRegister, std::uint32_t>> before;
    bool inRam = false;               // run from `ram` (the code copied there)
    bool sysTick = false;             // SysTick's interrupt on, its handler at sysTickHandler
    std::vector<std::uint32_t> ramWords;  // RAM words to read after it
    std::uint32_t breakpoint = 0;     // a breakpoint (0: none), as an offset into the code
    bool deaf = false;                // the LCD bus deaf (as while the pins settle at power-on)
    bool uncachedFlash = false;       // the uncached flash model with 2 wait states (data reads from flash wait)
    bool translated = true;           // its loop's block is one the translator takes
    // The host writes this halfword over the code at this offset once the
    // run has reached this cycle (0: never).
    std::uint64_t patchCycle = 0;
    std::uint32_t patchAt = 0;
    std::uint16_t patch = 0;
};

// How the own core runs: slot by slot, with blocks interpreted, or with
// them translated (each at its first run whole).
enum class Way { slots, blocks, native };
const char* nameOf(Way w) { return w == Way::slots ? "slots" : w == Way::blocks ? "blocks" : "native"; }

struct Runs {
    std::uint64_t blocks = 0, native = 0;
};

// Runs the program on the own core, one way, until cycle `until` after its
// start (or a breakpoint), and reports the blocks' runs, and the runs of
// translated code. nativeBuffer: the size of the translations' buffer (0:
// the core's own).
Outcome run(const Program& p, Way way, std::uint64_t until, Runs& runs, std::size_t nativeBuffer = 0) {
    CoreProgram image;
    const std::uint32_t at = p.inRam ? ram + 0x400 : code;
    if (!p.inRam) image.code(code, p.halfwords);
    image.code(setUp, setUpCode(p.sysTick));
    image.vector(15, sysTickHandler);
    // The handler adds the stacked xPSR to r6 and counts in r5.
    image.code(sysTickHandler, {ldrSp(1, 7), addHi(6, 1), addsImm(5, 1), bxLr});
    MachineOptions o;
    o.core = CoreKind::own;
    o.flashPenalty = p.uncachedFlash ? 2 : 0;
    if (p.uncachedFlash) o.flashModel = FlashModel::uncached;
    o.ownBlocks = way != Way::slots;
    o.ownNative = way == Way::native;
    o.ownNativeAfter = 1;
    auto m = image.machine(o);
    if (nativeBuffer != 0) static_cast<OwnCpu*>(m->cpu())->setNativeBuffer(nativeBuffer);
    DebugAccess dbg(*m);
    Outcome out;
    m->lcdBus().record(&out.words);
    if (p.inRam) {
        std::vector<std::uint8_t> bytes;
        for (std::uint16_t h : p.halfwords) {
            bytes.push_back(static_cast<std::uint8_t>(h));
            bytes.push_back(static_cast<std::uint8_t>(h >> 8));
        }
        EXPECT_TRUE(dbg.writeMemory(at, bytes));
    }
    // The set-up, to its end: every GPIO pin a high output (the LCD bus's
    // lines driven, RESET high), and SysTick's interrupt on if asked.
    dbg.writeRegister(CoreRegister::pc, setUp);
    const DebugStop ready = dbg.runUntil(m->cycles() + 10'000, {setUp + 2u * static_cast<std::uint32_t>(setUpCode(p.sysTick).size()) - 2u}, {});
    EXPECT_EQ(ready.reason, StopReason::breakpoint);
    m->lcdBus().setDeaf(p.deaf);
    dbg.writeRegister(CoreRegister::pc, at);
    dbg.writeRegister(CoreRegister::xpsr, 1u << 24);
    for (const auto& [r, v] : p.before) dbg.writeRegister(r, v);
    const std::uint64_t start = m->cycles();
    std::vector<std::uint32_t> breakpoints;
    if (p.breakpoint != 0) {
        // Set once the loop has run a while (and its block is made).
        dbg.runUntil(start + std::min<std::uint64_t>(until, 300), {}, {});
        breakpoints.push_back(at + p.breakpoint);
    }
    if (p.patchCycle != 0 && until > p.patchCycle) {
        dbg.runUntil(start + p.patchCycle, {}, {});
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(p.patch), static_cast<std::uint8_t>(p.patch >> 8)};
        EXPECT_TRUE(dbg.writeMemory(at + p.patchAt, bytes));
    }
    const DebugStop s = dbg.runUntil(start + until, breakpoints, {});
    out.stop = nameOf(s.reason);
    for (int r = 0; r < coreRegisterCount; ++r) out.registers.push_back(dbg.readRegister(static_cast<CoreRegister>(r)));
    out.cycles = m->cycles() - start;
    for (std::uint32_t a : p.ramWords) out.memory.push_back(wordAt(dbg, a));
    out.lcdResets = m->lcdBus().resets();
    out.lcdViolations = m->lcdBus().violations().total();
    m->lcdBus().record(nullptr);
    runs.blocks = static_cast<const OwnCpu*>(m->cpu())->blockRuns();
    runs.native = static_cast<const OwnCpu*>(m->cpu())->nativeRuns();
    return out;
}

// The programs: each a loop (its body a block, its head the loop's branch target).
std::vector<Program> programs() {
    std::vector<Program> all;
    {
        // Shifts and adds whose flags the next ones overwrite, then flags
        // read: ADCS reads C, the loop's SUBS and BNE its own.
        Program p{"bare flags, then ADCS and the loop's compare"};
        p.halfwords = {nop,
                       lsrs(0, 3, 24), lsls(0, 0, 8), lsrs(1, 2, 24), addsReg(0, 0, 1),   // the pixel's index
                       lsls(4, 2, 1), adcs(4, 0), eors(2, 4), addsImm(3, 77), lsrs(1, 3, 1),
                       cmpImm(1, 9), movs(1, 0), adcs(1, 1),                               // C of a compare kept by MOVS
                       subsImm(7, 1), bcond(ne, 14, 1), self};
        p.before = {{CoreRegister::r2, 0x1234'5678}, {CoreRegister::r3, 0x9ABC'DEF0}, {CoreRegister::r7, 40}};
        all.push_back(p);
    }
    {
        // The same with SysTick's interrupt taken every 58 cycles, at every
        // boundary of the loop in turn: the stacked flags add up in r6.
        Program p = all.back();
        p.what = "bare flags with SysTick's interrupt at every boundary";
        p.sysTick = true;
        p.before.push_back({CoreRegister::r7, 200});
        all.push_back(p);
    }
    {
        // Bus writes: the data port, WR low, a pause, WR high; then one whose
        // second store takes RESET low (the LCD bus hears it: not quiet).
        Program p{"bus writes, and a byte store the LCD bus hears"};
        p.halfwords = {nop,
                       strImm(1, 6, 0), strbImm(1, 7, 1), addHi(8, 2), strbImm(7, 7, 1),  // a word
                       addsImm(1, 8),
                       strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1),          // the next word
                       strImm(1, 6, 0), strbImm(0, 4, 0), addHi(8, 2), strbImm(7, 7, 1),  // RESET low; WR stays high
                       strbImm(7, 4, 0),                                                  // RESET high
                       subsImm(3, 1), bcond(ne, 16, 1), self};
        p.before = {{CoreRegister::r0, 0}, {CoreRegister::r1, 0x1230u << LcdBus::dataShift}, {CoreRegister::r2, 3},
                    {CoreRegister::r3, 30}, {CoreRegister::r4, resetByte}, {CoreRegister::r6, mpin2},
                    {CoreRegister::r7, wrByte - 1}, {CoreRegister::r8, 0}};
        p.translated = false;  // (its bus writes are not all alike: not planned)
        all.push_back(p);
    }
    {
        // A store into the loop's own code, in RAM: pass k writes ADDS r1, #k
        // over the instruction two after the store, which then runs it.
        Program p{"a store into the block's own code"};
        p.inRam = true;
        p.halfwords = {nop,
                       addsImm(5, 1), strhImm(5, 6, 0), addsImm(0, 1), addsImm(1, 0), lsls(3, 1, 2),
                       subsImm(7, 1), bcond(ne, 7, 1), self};
        p.before = {{CoreRegister::r1, 0}, {CoreRegister::r5, addsImm(1, 0)}, {CoreRegister::r6, ram + 0x400 + 2 * 4}, {CoreRegister::r7, 6}};
        p.ramWords = {ram + 0x400 + 8};
        all.push_back(p);
    }
    {
        // A breakpoint in the middle of the loop once its block is made.
        Program p = all[0];
        p.what = "a breakpoint inside the block";
        p.breakpoint = 2 * 8;
        all.push_back(p);
    }
    {
        // Planned bus writes (the loop keeps their registers), with the data
        // port's DIR and MASK written between them by the GPIO's own write,
        // and WR's low value odd every other pass (no word then).
        Program p{"planned bus writes around writes of the data port's DIR and MASK"};
        p.halfwords = {nop,
                       strImm(1, 6, 0), strbImm(1, 7, 1), addHi(8, 4), strbImm(7, 7, 1),
                       addsImm(1, 9),
                       strImm(0, 5, 0),                                                    // DIR2: some data lines inputs
                       strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1),
                       strImm(1, 2, 0),                                                    // MASK2: this pass's value
                       strImm(1, 6, 0), strbImm(1, 7, 1), addHi(8, 4), strbImm(7, 7, 1),
                       strImm(4, 5, 0),                                                    // DIR2: all outputs again
                       subsImm(3, 1), bcond(ne, 18, 1), self};
        p.before = {{CoreRegister::r0, 0x0000'FF00}, {CoreRegister::r1, 0x1230u << LcdBus::dataShift},
                    {CoreRegister::r2, gpio + 0x2088}, {CoreRegister::r3, 25}, {CoreRegister::r4, 0xFFFF'FFFF},
                    {CoreRegister::r5, gpio + 0x2008}, {CoreRegister::r6, mpin2}, {CoreRegister::r7, wrByte - 1},
                    {CoreRegister::r8, 0}};
        all.push_back(p);
    }
    {
        // Steady bus writes (the block stores nothing else), entered with
        // CD low two passes in four (index words) and the data lines inputs
        // every other pass, both changed after the block's end.
        constexpr std::uint16_t mvnsR0R0 = 0x43C0;
        Program p{"steady bus writes, entered with CD and the data lines' directions changed"};
        p.halfwords = {movs(4, 1u << LcdBus::dataShift), strImm(4, 2, 0), subsImm(2, 0x80),  // MASK2 keeps D0 (high)
                       strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1),
                       addsImm(1, 8),
                       strImm(1, 6, 0), strbImm(1, 7, 1), addHi(8, 2), strbImm(7, 7, 1),
                       b(12, 13),
                       lsrs(4, 3, 1), strbImm(4, 5, 0),                                    // CD: bit 1 of the count
                       mvnsR0R0, strImm(0, 2, 0),                                          // DIR2: all outputs, or none
                       subsImm(3, 1), bcond(ne, 18, 3), self};
        p.before = {{CoreRegister::r0, 0}, {CoreRegister::r1, 0x1230u << LcdBus::dataShift},
                    {CoreRegister::r2, gpio + 0x2088}, {CoreRegister::r3, 25}, {CoreRegister::r5, gpio + 2},
                    {CoreRegister::r6, mpin2}, {CoreRegister::r7, wrByte - 1}, {CoreRegister::r8, 0}};
        all.push_back(p);
    }
    {
        Program p = all.back();
        p.what = "steady bus writes while the LCD bus is deaf";
        p.deaf = true;
        all.push_back(p);
    }
    {
        // Loads and stores of every size and both offset forms in RAM (the
        // signed ones of stored negative values), through SP, a word read
        // from flash with its wait states, and a load from the GPIO (which
        // only the interpreter makes).
        Program p{"loads and stores of every size, through SP, from flash with its waits, and from the GPIO"};
        p.uncachedFlash = true;
        p.halfwords = {nop,
                       strImm(7, 4, 0), strhImm(7, 4, 2), 0x5400 | 5 << 6 | 4 << 3 | 7,  // str, strh, strb r7, [r4, r5]
                       0x5600 | 5 << 6 | 4 << 3 | 0, 0x5E00 | 6 << 6 | 4 << 3 | 1,        // ldrsb r0, [r4, r5]; ldrsh r1, [r4, r6]
                       0x5A00 | 6 << 6 | 4 << 3 | 2, 0x6800 | 4 << 3 | 3,                 // ldrh r2, [r4, r6]; ldr r3, [r4]
                       addsReg(0, 0, 1), eors(0, 2), 0x9001 /* str r0, [sp, #4] */, ldrSp(2, 1),
                       0x4909 /* ldr r1, [pc, #36]: the GPIO's PIN1 */, 0x6800 | 1 << 3 | 1 /* ldr r1, [r1] */,
                       addsReg(3, 3, 2), addsReg(3, 3, 1), lsls(7, 7, 3), addsImm(7, 0x9D),
                       subsImm(5, 1), bcond(ne, 19, 1), self};
        p.halfwords.resize(32, nop);
        p.halfwords.push_back(static_cast<std::uint16_t>(gpio + 0x2104));
        p.halfwords.push_back(static_cast<std::uint16_t>((gpio + 0x2104) >> 16));
        p.before = {{CoreRegister::r4, ram + 0x100}, {CoreRegister::r5, 12}, {CoreRegister::r6, 4},
                    {CoreRegister::r7, 0x8091'A2B3}, {CoreRegister::sp, ram + 0x200}};
        p.ramWords = {ram + 0x100, ram + 0x104, ram + 0x108, ram + 0x10C, ram + 0x204};
        all.push_back(p);
    }
    {
        // A halfword load whose offset halves each pass: unaligned (a fault)
        // in its seventh.
        Program p{"a load that becomes unaligned"};
        p.halfwords = {nop, 0x5A00 | 5 << 6 | 4 << 3 | 0 /* ldrh r0, [r4, r5] */, addsReg(6, 6, 0), lsrs(5, 5, 1),
                       subsImm(7, 1), bcond(ne, 5, 1), self};
        p.before = {{CoreRegister::r4, ram + 0x100}, {CoreRegister::r5, 64}, {CoreRegister::r6, 0}, {CoreRegister::r7, 20}};
        all.push_back(p);
    }
    {
        // The host writes another instruction into the loop once its block
        // runs (translated, when translation is on): ADDS r1, #1 becomes ADDS r1, #5.
        Program p{"the host writes into the block's code"};
        p.inRam = true;
        p.halfwords = {nop, addsImm(0, 2), addsImm(1, 1), lsls(3, 1, 2), eors(3, 0), subsImm(7, 1), bcond(ne, 6, 1), self};
        p.before = {{CoreRegister::r0, 0}, {CoreRegister::r1, 0}, {CoreRegister::r7, 60}};
        p.patchCycle = 200;
        p.patchAt = 2 * 2;
        p.patch = addsImm(1, 5);
        all.push_back(p);
    }
    {
        // Planned bus writes that go through, then a load from the GPIO:
        // the run goes on in the interpreter after them.
        Program p{"planned bus writes, then a load from the GPIO"};
        p.halfwords = {nop,
                       strImm(1, 6, 0), strbImm(1, 7, 1), addHi(8, 2), strbImm(7, 7, 1),
                       addsImm(1, 8),
                       strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1),
                       0x6800 | 5 << 3 | 0 /* ldr r0, [r5]: PIN1 */, addsReg(4, 4, 0),
                       subsImm(3, 1), bcond(ne, 13, 1), self};
        p.before = {{CoreRegister::r1, 0x1230u << LcdBus::dataShift}, {CoreRegister::r2, 3}, {CoreRegister::r3, 30},
                    {CoreRegister::r4, 0}, {CoreRegister::r5, gpio + 0x2104}, {CoreRegister::r6, mpin2},
                    {CoreRegister::r7, wrByte - 1}, {CoreRegister::r8, 0}};
        all.push_back(p);
    }
    {
        // Steady bus writes entered with WR low (taken low after the block,
        // through its byte register), the latch port's out and level and the
        // data port's level read back after each run of the block.
        constexpr std::uint16_t ldrR4R2 = 0x6800 | 2 << 3 | 4, ldrR4R5 = 0x6800 | 5 << 3 | 4;
        Program p{"steady bus writes entered with WR low, the ports read back after them"};
        p.halfwords = {nop,
                       strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1),
                       addsImm(1, 8),
                       strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1),
                       b(10, 11),
                       ldrR4R2, eors(0, 4), ldrR4R5, eors(0, 4),                          // SET1 (out) and PIN1 (level)
                       ldrImm(4, 5, 1), eors(0, 4),                                       // PIN2: the data lines
                       movs(4, 0), strbImm(4, 7, 1),                                      // WR low
                       subsImm(3, 1), bcond(ne, 20, 1), self};
        p.before = {{CoreRegister::r0, 0}, {CoreRegister::r1, 0x1230u << LcdBus::dataShift}, {CoreRegister::r2, gpio + 0x2204},
                    {CoreRegister::r3, 25}, {CoreRegister::r5, gpio + 0x2104}, {CoreRegister::r6, mpin2},
                    {CoreRegister::r7, wrByte - 1}};
        all.push_back(p);
    }
    {
        // N and Z set before an ADD of a high register that changes the
        // result's register, then a load that faults in the seventh pass:
        // the fault's xPSR has them (r6's sign flips each pass).
        Program p{"N and Z of a SUBS, its register changed before a load that faults"};
        p.halfwords = {nop, subsImm(6, 1), addHi(6, 8), 0x5A00 | 5 << 6 | 4 << 3 | 0 /* ldrh r0, [r4, r5] */, lsrs(5, 5, 1),
                       subsImm(7, 1), bcond(ne, 6, 1), self};
        p.before = {{CoreRegister::r4, ram + 0x100}, {CoreRegister::r5, 64}, {CoreRegister::r6, 3}, {CoreRegister::r7, 20},
                    {CoreRegister::r8, 0x8000'0000}};
        all.push_back(p);
    }
    {
        // The same without the ADD: N and Z of the SUBS read at the fault
        // alone (r6 goes below 0 in the fourth pass).
        Program p = all.back();
        p.what = "N and Z of a SUBS right before a load that faults";
        p.halfwords = {nop, subsImm(6, 1), 0x5A00 | 5 << 6 | 4 << 3 | 0 /* ldrh r0, [r4, r5] */, lsrs(5, 5, 1),
                       subsImm(7, 1), bcond(ne, 5, 1), self};
        all.push_back(p);
    }
    return all;
}

TEST(Blocks, SmallProgramsEndTheSameWithBlocksOnAndOffAtEveryCycle) {
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.what);
        // Stop at every cycle over the first passes, then at the end; with
        // blocks interpreted and translated, against slot by slot.
        std::uint64_t runsOn = 0, nativeRuns = 0;
        for (std::uint64_t until = 1; until <= 1200; until += until < 160 ? 1 : 37) {
            SCOPED_TRACE("stop at cycle " + std::to_string(until));
            Runs none, blocks, native;
            const Outcome off = run(p, Way::slots, until, none);
            EXPECT_EQ(none.blocks, 0u);
            for (const Way way : {Way::blocks, Way::native}) {
                SCOPED_TRACE(nameOf(way));
                Runs runs;
                const Outcome on = run(p, way, until, runs);
                if (way == Way::blocks) EXPECT_EQ(runs.native, 0u);
                runsOn += runs.blocks;
                nativeRuns += runs.native;
                ASSERT_EQ(on.stop, off.stop);
                ASSERT_EQ(on.registers, off.registers);
                ASSERT_EQ(on.cycles, off.cycles);
                ASSERT_EQ(on.memory, off.memory);
                ASSERT_EQ(on.words, off.words);
                ASSERT_EQ(on.lcdResets, off.lcdResets);
                ASSERT_EQ(on.lcdViolations, off.lcdViolations);
            }
        }
        EXPECT_GT(runsOn, 0u) << "no block ran";
        if (OwnCpu::nativeBuilt && p.translated) EXPECT_GT(nativeRuns, 0u) << "no translated code ran";
        if (!p.translated) EXPECT_EQ(nativeRuns, 0u) << "a block outside the translator's set was translated";
    }
}

// With a buffer for translations too small for the demo's, they are
// dropped and made again as the run goes on: more translations for the same
// passes, and the same cycles and words as without. (The large buffer's
// console records no words: its words reach the panel by the controller's
// own short path, and leave the same panel and counts.)
TEST(Blocks, TranslationsDroppedWhenTheirBufferIsFullChangeNothing) {
    if (!OwnCpu::nativeBuilt) GTEST_SKIP() << "native translation is not built here";
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image) << loaded.error;
    EmuConsole::Options options, without;
    without.machine.ownNative = false;
    EmuConsole small(*loaded.image, options), large(*loaded.image, options), off(*loaded.image, without);
    auto& smallCpu = *static_cast<OwnCpu*>(small.machine().cpu());
    smallCpu.setNativeBuffer(16 * 1024);
    std::vector<LcdBus::Word> wordsSmall, wordsOff;
    small.machine().lcdBus().record(&wordsSmall);
    off.machine().lcdBus().record(&wordsOff);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(small.runPass({})) << small.stopMessage();
        ASSERT_TRUE(large.runPass({})) << large.stopMessage();
        ASSERT_TRUE(off.runPass({})) << off.stopMessage();
        ASSERT_EQ(small.machine().cycles(), off.machine().cycles()) << "pass " << i + 1;
        ASSERT_EQ(wordsSmall, wordsOff) << "pass " << i + 1;
        ASSERT_EQ(large.machine().cycles(), off.machine().cycles()) << "pass " << i + 1;
        ASSERT_TRUE(large.lcd().panel() == off.lcd().panel()) << "pass " << i + 1;
        ASSERT_EQ(large.lcd().dataWrites(), off.lcd().dataWrites()) << "pass " << i + 1;
        ASSERT_EQ(large.lcd().pixelWrites(), off.lcd().pixelWrites()) << "pass " << i + 1;
        ASSERT_EQ(large.machine().lcdBus().words(), off.machine().lcdBus().words()) << "pass " << i + 1;
    }
    small.machine().lcdBus().record(nullptr);
    off.machine().lcdBus().record(nullptr);
    const auto& largeCpu = *static_cast<const OwnCpu*>(large.machine().cpu());
    EXPECT_GT(largeCpu.translations(), 0u);
    EXPECT_GT(smallCpu.translations(), largeCpu.translations()) << "the small buffer's translations were dropped and made again";
    EXPECT_GT(smallCpu.nativeRuns(), 0u);
}

// The results themselves, with blocks on: what the programs compute.
TEST(Blocks, SmallProgramsComputeWhatTheirCodeSays) {
    const std::vector<Program> all = programs();
    for (const Way way : {Way::blocks, Way::native}) {
    SCOPED_TRACE(nameOf(way));
    Runs r;
    std::uint64_t& runs = r.blocks;
    {
        const Outcome o = run(all[2], way, 100'000, r);
        ASSERT_EQ(o.words.size(), 2u * 30u);
        for (std::uint16_t k = 0; k < 30; ++k) {
            EXPECT_EQ(o.words[2 * k], (LcdBus::Word{true, static_cast<std::uint16_t>(0x1230 + k)})) << "loop " << k;
            EXPECT_EQ(o.words[2 * k + 1], (LcdBus::Word{true, static_cast<std::uint16_t>(0x1231 + k)})) << "loop " << k;
        }
        EXPECT_EQ(o.lcdResets, 30u);
        EXPECT_EQ(o.registers[8], 2u * 3u * 30u) << "r8: the pauses' ADDs";
        EXPECT_GT(runs, 0u);
    }
    {
        const Outcome o = run(all[3], way, 100'000, r);
        EXPECT_EQ(o.registers[1], 1u + 2u + 3u + 4u + 5u + 6u) << "r1: each pass's ADDS r1, #k";
        EXPECT_EQ(o.memory[0] & 0xFFFFu, addsImm(1, 6));
        EXPECT_GT(runs, 0u);
    }
    {
        const Outcome o = run(all[4], way, 100'000, r);
        EXPECT_EQ(o.stop, "breakpoint");
        EXPECT_EQ(o.registers[static_cast<int>(CoreRegister::pc)], code + 2 * 8);
        EXPECT_LT(o.registers[7], 38u) << "r7: stopped in a later pass";
        EXPECT_GT(runs, 0u);
        if (way == Way::native && OwnCpu::nativeBuilt) EXPECT_GT(r.native, 0u);
    }
    {
        // Each pass k (12 down to 1) stores r7's pattern and reads it back.
        const Outcome o = run(all[8], way, 100'000, r);
        std::uint32_t r7 = 0x8091'A2B3, r3 = 0;
        std::uint8_t bytes[16] = {};
        const auto sx8 = [](std::uint32_t x) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(x))); };
        const auto sx16 = [](std::uint32_t x) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(x))); };
        std::uint32_t r0 = 0;
        for (std::uint32_t k = 12; k >= 1; --k) {
            for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(r7 >> (8 * i));
            bytes[4] = static_cast<std::uint8_t>(r7);
            bytes[5] = static_cast<std::uint8_t>(r7 >> 8);
            bytes[k] = static_cast<std::uint8_t>(r7);
            const std::uint32_t half = bytes[4] | bytes[5] << 8;
            r0 = (sx8(bytes[k]) + sx16(half)) ^ half;
            const std::uint32_t word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
            r3 = word + r0 + o.registers[1];
            r7 = (r7 << 3) + 0x9D;
        }
        EXPECT_EQ(o.registers[0], r0);
        EXPECT_EQ(o.registers[2], r0) << "r2: r0 stored through SP and loaded back";
        EXPECT_EQ(o.memory[4], r0);
        EXPECT_EQ(o.registers[3], r3);
        EXPECT_EQ(o.registers[7], r7);
        EXPECT_EQ(o.registers[5], 0u);
    }
    {
        // The ldrh faults at r4 + 1 in the seventh pass: HardFault (its vector's "b .").
        const Outcome o = run(all[9], way, 100'000, r);
        EXPECT_EQ(o.registers[5], 1u);
        EXPECT_EQ(o.registers[7], 20u - 6u);
        EXPECT_EQ(o.registers[static_cast<int>(CoreRegister::pc)], CoreProgram::idle);
    }
    {
        // ADDS r1, #1 until cycle 200, ADDS r1, #5 after it.
        const Outcome o = run(all[10], way, 100'000, r);
        EXPECT_EQ(o.registers[0], 120u);
        EXPECT_GT(o.registers[1], 60u);
        EXPECT_EQ((o.registers[1] - 60u) % 4u, 0u) << "r1: each pass after the write adds 5";
        EXPECT_LT(o.registers[1], 5u * 60u);
    }
    {
        const Outcome o = run(all[6], way, 100'000, r);
        ASSERT_EQ(o.words.size(), 2u * 25u) << "two words a pass";
        const auto data = std::count_if(o.words.begin(), o.words.end(), [](const LcdBus::Word& w) { return w.data; });
        EXPECT_EQ(data, 2 * 13) << "CD high on the first pass, then after counts with bit 1 set";
        // Passes 1, 2 and 4 with every data line an output: CD high, low,
        // high; D0 kept high by the mask.
        const std::vector<LcdBus::Word> words = {o.words[0], o.words[1], o.words[2], o.words[3], o.words[6], o.words[7]};
        EXPECT_EQ(words, (std::vector<LcdBus::Word>{{true, 0x1231}, {true, 0x1231}, {false, 0x1231}, {false, 0x1233},
                                                     {true, 0x1233}, {true, 0x1235}}));
        EXPECT_EQ(o.lcdViolations, 2u * 12u) << "the words of the passes with the data lines inputs";
        EXPECT_GT(runs, 0u);
        EXPECT_TRUE(run(all[7], way, 100'000, r).words.empty()) << "a deaf bus takes no word";
        EXPECT_GT(runs, 0u);
    }
    }
}

// Which handlers a block's copy gets: bare where no flag is read before the
// run may end, the bus write's four as one.
TEST(Blocks, ACopyRunsBareOnlyWhereNoFlagIsReadBeforeTheRunMayEnd) {
    using own::Handler;
    const auto plan = [](const std::vector<std::uint16_t>& halfwords) {
        std::vector<Decoded> run;
        for (std::uint16_t h : halfwords) run.push_back(decodeThumb(h, 0));
        return own::blockHandlers(run);
    };
    constexpr Handler keep = Handler::count;
    struct Row {
        const char* what;
        std::vector<std::uint16_t> code;
        std::vector<Handler> handlers;
    };
    const Row rows[] = {
        {"the pixel's index: two shifts, a shift and an ADDS of it, a load",
         {lsrs(0, 3, 24), lsls(0, 0, 8), lsrs(1, 2, 24), addsReg(0, 0, 1), 0x5C20 /* ldrb r0, [r4, r0] */},
         {Handler::shiftsAddIn, Handler::lslImmBare, Handler::lsrBareAdd, keep, Handler::ldrbRegIn}},
        {"the whole pixel: its index, its colour's load through the texel, the bus write and the ADD after it",
         {lsrs(0, 3, 24), lsls(0, 0, 8), lsrs(1, 2, 24), addsReg(0, 0, 1), 0x5C20 /* ldrb r0, [r4, r0] */, lsls(0, 0, 2),
          0x5829 /* ldr r1, [r5, r0] */, strImm(1, 6, 0), strbImm(1, 7, 1), addHi(2, 8), strbImm(7, 7, 1), addHi(3, 9)},
         {Handler::shiftsAddIn, Handler::lslImmBare, Handler::lsrBareAdd, keep, Handler::ldrbLslLdrIn, keep,
          Handler::ldrRegIn, Handler::busWriteSteadyAdd, keep, keep, keep, Handler::addPlainIn}},
        {"flags read by ADCS (C) and left at the run's end",
         {lsls(4, 2, 1), adcs(4, 0), addsImm(3, 1)},
         {keep, keep, keep}},
        {"a compare whose flags MOVS leaves C of, read by ADCS",
         {cmpImm(1, 9), movs(1, 0), adcs(1, 1), addsImm(3, 1)},
         {keep, Handler::movImmBare, keep, keep}},
        {"a compare overwritten: nothing to do",
         {cmpImm(1, 9), addsImm(2, 1), addsImm(3, 1)},
         {Handler::hint, Handler::addImmBare, keep}},
        {"a store between: its fault would stack the flags",
         {addsImm(2, 1), strImm(1, 6, 0), addsImm(3, 1)},
         {keep, keep, keep}},
        {"a bus write, and the load before it runs alone; no other store: steady",
         {0x5841 /* ldr r1, [r0, r1] */, strImm(1, 6, 0), strbImm(1, 7, 1), addHi(8, 2), strbImm(7, 7, 1)},
         {Handler::ldrRegIn, Handler::busWriteSteady, keep, keep, keep}},
        {"a bus write and another store: planned, not steady",
         {strImm(1, 6, 0), strbImm(1, 7, 1), addHi(8, 2), strbImm(7, 7, 1), strImm(1, 5, 0)},
         {Handler::busWritePlanned, keep, keep, keep, keep}},
        {"a load and a shift of it as a pair, a plain ADD and MOV, a load alone",
         {0x5C20 /* ldrb r0, [r4, r0] */, lsls(0, 0, 2), addHi(8, 2), 0x4690 /* mov r8, r2 */, 0x5841 /* ldr r1, [r0, r1] */},
         {Handler::ldrbLslIn, keep, Handler::addPlainIn, Handler::movPlainIn, Handler::ldrRegIn}},
        {"two bus writes alike, both steady",
         {strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1), addsImm(1, 8), strImm(1, 6, 0), strbImm(1, 7, 1), nop,
          strbImm(7, 7, 1)},
         {Handler::busWriteSteady, keep, keep, keep, keep, Handler::busWriteSteady, keep, keep, keep}},
        {"no plan when the run moves the data port's base",
         {strImm(1, 6, 0), strbImm(1, 7, 1), addHi(8, 2), strbImm(7, 7, 1), addsImm(6, 4)},
         {Handler::busWrite, keep, keep, keep, keep}},
        {"no plan when the run moves WR's high value",
         {addsImm(7, 0), strImm(1, 6, 0), strbImm(1, 5, 1), addHi(8, 2), strbImm(7, 5, 1)},
         {keep, Handler::busWrite, keep, keep, keep}},
        {"no plan for bus writes through other registers",
         {strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1), strImm(1, 5, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1)},
         {Handler::busWrite, keep, keep, keep, Handler::busWrite, keep, keep, keep}},
        {"no plan when WR goes low and high through other registers",
         {strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 4, 1)},
         {Handler::busWrite, keep, keep, keep}},
        {"no bus write without its one-cycle pause",
         {strImm(1, 6, 0), strbImm(1, 7, 1), addsImm(2, 1), strbImm(7, 7, 1)},
         {keep, keep, keep, keep}},
        {"no bus write when the pause moves the last store's base",
         {strImm(1, 6, 0), strbImm(1, 7, 1), addHi(7, 2), strbImm(7, 7, 1)},
         {keep, keep, Handler::addPlainIn, keep}},
        {"no bus write with a register offset",
         {0x5031 /* str r1, [r6, r0] */, strbImm(1, 7, 1), nop, strbImm(7, 7, 1)},
         {keep, keep, keep, keep}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(plan(r.code), r.handlers);
    }
}

// The demo's passes, blocks off, interpreted and translated in step: every
// pass's cycles and the whole LCD word stream, pass by pass, under both
// flash models.
TEST(Blocks, TheDemoTakesTheSameCyclesAndSendsTheSameWordsWithBlocksOnAndOff) {
    if (std::string(EMU_FIRMWARE_ELF).empty()) SKIP_WITHOUT_CROSS_BUILD("no firmware image: arm-none-eabi-gcc was not found");
    LoadResult loaded = loadFirmware(EMU_FIRMWARE_ELF, {true});
    ASSERT_TRUE(loaded.image) << loaded.error;
    for (const FlashModel model : {FlashModel::prefetch, FlashModel::uncached}) {
        SCOPED_TRACE(std::string("flash model ") + std::string(nameOf(model)));
        const int passes = model == FlashModel::prefetch ? 1000 : 200;
        EmuConsole::Options options;
        options.machine.flashModel = model;
        options.machine.ownNative = false;
        EmuConsole::Options without = options, native = options;
        without.machine.ownBlocks = false;
        native.machine.ownNative = true;
        EmuConsole on(*loaded.image, options), off(*loaded.image, without), translated(*loaded.image, native);
        std::vector<LcdBus::Word> wordsOn, wordsOff, wordsTranslated;
        on.machine().lcdBus().record(&wordsOn);
        off.machine().lcdBus().record(&wordsOff);
        translated.machine().lcdBus().record(&wordsTranslated);
        std::uint64_t words = 0;
        for (int i = 0; i < passes; ++i) {
            const std::uint64_t startOn = on.machine().cycles(), startOff = off.machine().cycles();
            const std::uint64_t startTranslated = translated.machine().cycles();
            ASSERT_TRUE(on.runPass({})) << on.stopMessage();
            ASSERT_TRUE(off.runPass({})) << off.stopMessage();
            ASSERT_TRUE(translated.runPass({})) << translated.stopMessage();
            ASSERT_EQ(on.machine().cycles() - startOn, off.machine().cycles() - startOff) << "pass " << i + 1;
            ASSERT_EQ(translated.machine().cycles() - startTranslated, off.machine().cycles() - startOff) << "pass " << i + 1;
            ASSERT_EQ(wordsOn, wordsOff) << "pass " << i + 1;
            ASSERT_EQ(wordsTranslated, wordsOff) << "pass " << i + 1;
            words += wordsOn.size();
            wordsOn.clear();
            wordsOff.clear();
            wordsTranslated.clear();
        }
        on.machine().lcdBus().record(nullptr);
        off.machine().lcdBus().record(nullptr);
        translated.machine().lcdBus().record(nullptr);
        EXPECT_GT(words, static_cast<std::uint64_t>(passes) * 220u * 176u) << "every pass sends a frame";
        EXPECT_GT(static_cast<const OwnCpu*>(on.machine().cpu())->blockRuns(), static_cast<std::uint64_t>(passes) * 176u)
            << "the row blocks ran";
        EXPECT_EQ(static_cast<const OwnCpu*>(off.machine().cpu())->blockRuns(), 0u);
        EXPECT_EQ(static_cast<const OwnCpu*>(on.machine().cpu())->nativeRuns(), 0u);
        // The rows' blocks (4 a row) ran translated.
        if (OwnCpu::nativeBuilt)
            EXPECT_GT(static_cast<const OwnCpu*>(translated.machine().cpu())->nativeRuns(), static_cast<std::uint64_t>(passes) * 4u * 170u)
                << "the rows' translated code ran";
    }
}

}  // namespace
}  // namespace emu::test::blocks
