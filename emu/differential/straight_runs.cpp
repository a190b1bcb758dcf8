#include "straight_runs.hpp"

#include <algorithm>
#include <bit>
#include <random>

#include "differential_side.hpp"
#include "emu/core/thumb_decode.hpp"

namespace emu::diff {

namespace {

constexpr std::uint32_t mpin2 = 0xA000'2188, wrByteLess1 = 0xA000'002B, dir0 = 0xA000'2000;
constexpr std::uint32_t dataPins = 0xFFFFu << 3;
constexpr std::uint32_t cdBit = 1u << 2, wrBit = 1u << 12, rdBit = 1u << 24, resetBit = 1u << 0;
constexpr std::uint16_t bkpt = 0xBE00, nop = 0xBF00;
constexpr int maxInstructions = 40;

class Random {
public:
    explicit Random(std::uint64_t seed) : rng_(seed * 0xD1B5'4A32'D192'ED03ull + 7) {}
    std::uint32_t u32() { return static_cast<std::uint32_t>(rng_()); }
    std::uint32_t below(std::uint32_t n) { return u32() % n; }
    bool chance(std::uint32_t percent) { return below(100) < percent; }

private:
    std::mt19937_64 rng_;
};

std::uint16_t h(std::uint32_t v) { return static_cast<std::uint16_t>(v); }

class Builder {
public:
    Builder(Random& g, RunShape shape) : g_(g), shape_(shape) {}

    Random& g_;
    RunShape shape_;
    std::vector<std::uint16_t> code;
    std::vector<std::uint32_t> starts;
    std::uint32_t scratch = 0x0Fu;  // the low registers instructions may write (bit n: rn)
    bool storesThroughR4 = true;    // the self-modifying run aims r4 at its code: no other store uses it
    int spOffset = 0;               // bytes below the start pushed and not popped
    int r5Offset = 0;               // how far LDM and STM moved r5

    int count() const { return static_cast<int>(starts.size()); }
    void emit(std::uint32_t first) {
        starts.push_back(static_cast<std::uint32_t>(code.size()));
        code.push_back(h(first));
    }
    void emit32(std::uint32_t first, std::uint32_t second) {
        starts.push_back(static_cast<std::uint32_t>(code.size()));
        code.push_back(h(first));
        code.push_back(h(second));
    }
    bool can(std::uint32_t regs) const { return (scratch & regs) == regs; }
    std::uint32_t lo() { return g_.below(8); }
    std::uint32_t dst() {
        for (;;) {
            const std::uint32_t r = g_.below(4);
            if ((scratch >> r & 1u) != 0) return r;
        }
    }
    std::uint32_t list(std::uint32_t allowed) {
        for (;;) {
            const std::uint32_t l = g_.u32() & allowed & 0xFFu;
            if (l != 0) return l;
        }
    }

    // One ALU instruction writing a scratch register (or none, or r8-r11).
    std::uint32_t alu() {
        for (;;) {
            switch (g_.below(12)) {
            case 0: case 1: return (g_.below(3) << 11) | (g_.below(32) << 6) | (lo() << 3) | dst();  // shifts by immediate
            case 2: return 0x1800 | (g_.below(4) << 9) | (lo() << 6) | (lo() << 3) | dst();           // ADDS, SUBS
            case 3: {                                                                                 // MOVS, CMP, ADDS, SUBS #imm8
                const std::uint32_t op = g_.below(4);
                return 0x2000 | (op << 11) | ((op == 1 ? lo() : dst()) << 8) | g_.below(256);
            }
            case 4: case 5: case 6: {  // data processing
                const std::uint32_t op = g_.below(16);
                const bool writes = op != 8 && op != 10 && op != 11;
                return 0x4000 | (op << 6) | (lo() << 3) | (writes ? dst() : lo());
            }
            case 7: {  // ADD, CMP, MOV with high registers
                const std::uint32_t op = g_.below(3), rm = g_.below(13);
                if (op == 1) {
                    const std::uint32_t rn = 8 + g_.below(4);
                    return 0x4500 | ((rn & 8u) << 4) | (rm << 3) | (rn & 7u);
                }
                const std::uint32_t rd = g_.chance(60) ? dst() : 8 + g_.below(4);
                if (op == 2 && rd < 8 && rm < 8) continue;  // MOV of two low registers: MOVS's form does it
                return 0x4400 | (op << 8) | ((rd & 8u) << 4) | (rm << 3) | (rd & 7u);
            }
            case 8: return 0xB200 | (g_.below(4) << 6) | (lo() << 3) | dst();  // SXTH, SXTB, UXTH, UXTB
            case 9: {
                static constexpr std::uint32_t ops[3] = {0, 1, 3};  // REV, REV16, REVSH
                return 0xBA00 | (ops[g_.below(3)] << 6) | (lo() << 3) | dst();
            }
            case 10: return (g_.chance(50) ? 0xA000u : 0xA800u) | (dst() << 8) | g_.below(256);  // ADR, ADD rd, SP, #imm
            default: return 0x4140 | (lo() << 3) | dst();  // ADCS: reads C
            }
        }
    }

    // A load or store of RAM by an immediate offset from r4 or r5.
    std::uint32_t ramAccess() {
        const bool store = g_.chance(45);
        const std::uint32_t base = store && !storesThroughR4 ? 5 : 4 + g_.below(2);
        const std::uint32_t rt = store ? lo() : dst();
        static constexpr std::uint32_t forms[3] = {0x6000, 0x7000, 0x8000};  // word, byte, halfword
        return forms[g_.below(3)] | (store ? 0u : 0x800u) | (g_.below(32) << 6) | (base << 3) | rt;
    }

    // The pause of a bus write: mostly one single-cycle instruction.
    void pause() {
        const std::uint32_t k = g_.below(10);
        if (k < 6) emit(alu());
        else if (k == 6) emit(nop);
        else if (k == 7) { emit(alu()); emit(alu()); }
        else if (k == 8) emit(ramAccess());
        // else none: WR high right after WR low
    }

    // One bus write of rw: the data lines, WR low, the pause, WR high.
    void busWrite(std::uint32_t rw) {
        emit(0x6000 | (6u << 3) | rw);               // STR rw, [r6]: MPIN2
        emit(0x7000 | (1u << 6) | (7u << 3) | rw);   // STRB rw, [r7, #1]: WR to rw's bit 0
        pause();
        emit(0x7000 | (1u << 6) | (7u << 3) | 7u);   // STRB r7, [r7, #1]: WR high (r7 is odd)
    }

    // The row kernel's pixel (its texel index scaled into the RAM here).
    void pixel() {
        emit(0x0800 | (28u << 6) | (3u << 3) | 0u);  // LSRS r0, r3, #28
        emit(0x0000 | (8u << 6) | 0u);               // LSLS r0, r0, #8
        emit(0x0800 | (28u << 6) | (2u << 3) | 1u);  // LSRS r1, r2, #28
        emit(0x1800 | (1u << 6) | 0u);               // ADDS r0, r0, r1
        emit(0x5C00 | (4u << 3) | 0u);               // LDRB r0, [r4, r0]
        emit(0x0000 | (2u << 6) | 0u);               // LSLS r0, r0, #2
        emit(0x5800 | (5u << 3) | 1u);               // LDR r1, [r5, r0]
        emit(0x6000 | (6u << 3) | 1u);               // STR r1, [r6]
        emit(0x7000 | (1u << 6) | (7u << 3) | 1u);   // STRB r1, [r7, #1]
        emit(0x4400 | (8u << 3) | 2u);               // ADD r2, r8
        emit(0x7000 | (1u << 6) | (7u << 3) | 7u);   // STRB r7, [r7, #1]
        emit(0x4400 | ((9u + g_.below(2)) << 3) | 3u);  // ADD r3, r9 (or r10)
    }

    // One instruction or group of the body.
    void next() {
        const std::uint32_t k = g_.below(100);
        if (k < 34) return emit(alu());
        if (k < 46) return emit(ramAccess());
        if (k < 50) {  // a register offset, from a scaled-down index
            const std::uint32_t ri = dst(), op = g_.below(8), scale = op == 0 || op == 4 ? 2 : op == 1 || op == 5 || op == 7 ? 1 : 0;
            const bool store = op < 3;
            const std::uint32_t base = store && !storesThroughR4 ? 5 : 4 + g_.below(2);
            emit(0x0800 | (28u << 6) | (lo() << 3) | ri);
            if (scale != 0) emit((scale << 6) | (ri << 3) | ri);
            return emit(0x5000 | (op << 9) | (ri << 6) | (base << 3) | (store ? lo() : dst()));
        }
        if (k < 54) {  // the stack
            const std::uint32_t s = g_.below(4);
            if (s == 0 && spOffset <= -0x300) return emit(nop);
            if (s == 0) {
                const std::uint32_t l = list(0xFF);
                const bool lr = g_.chance(30);
                spOffset -= 4 * (std::popcount(l) + (lr ? 1 : 0));
                return emit(0xB400 | (lr ? 0x100u : 0u) | l);
            }
            if (s == 1) {
                const std::uint32_t l = list(scratch);
                if (spOffset + 4 * std::popcount(l) > 0) return emit(nop);
                spOffset += 4 * std::popcount(l);
                return emit(0xBC00 | l);
            }
            return emit((s == 2 ? 0x9000u : 0x9800u) | ((s == 2 ? lo() : dst()) << 8) | g_.below(32));  // STR, LDR [sp, #imm]
        }
        if (k < 57) {  // LDM, STM through r5
            const bool load = g_.chance(50);
            const std::uint32_t l = list(load ? scratch : 0xDFu);
            if (r5Offset + 4 * std::popcount(l) > 0x200) return emit(nop);
            r5Offset += 4 * std::popcount(l);
            return emit(0xC000 | (load ? 0x800u : 0u) | (5u << 8) | l);
        }
        if (k < 65 && can(0x0F)) return pixel();
        if (k < 77) {
            const std::uint32_t rw = dst();
            if (g_.chance(70)) emit((3u << 6) | (rw << 3) | rw);  // LSLS rw, rw, #3: an even word
            return busWrite(rw);
        }
        if (k < 80 && can(0x0C)) {  // CD low through CLR0
            emit(0x22F8);  // MOVS r2, #0xF8
            emit(0x1992);  // ADDS r2, r2, r6
            emit(0x2304);  // MOVS r3, #4
            return emit(0x6013);  // STR r3, [r2]
        }
        if (k < 83 && can(0x08)) {  // CD high through SET0
            emit(0x2304);
            return emit(0x67B3);  // STR r3, [r6, #0x78]
        }
        if (k < 86) return emit(0x7000 | (g_.below(32) << 6) | (7u << 3) | lo());  // STRB to another pin
        if (k < 89) {  // GPIO reads
            if (g_.chance(50)) {
                static constexpr std::uint32_t words[3] = {0, 30, 31};  // MPIN2, SET0, SET1
                return emit(0x6800 | (words[g_.below(3)] << 6) | (6u << 3) | dst());
            }
            return emit(0x7800 | (g_.below(32) << 6) | (7u << 3) | dst());
        }
        if (k < 91 && can(0x04)) {  // DIR or MASK of a port
            emit(0x4662);  // MOV r2, r12
            if (g_.chance(40)) emit(0x3280);  // ADDS r2, #0x80: MASK0
            return emit(0x6000 | (g_.below(3) << 6) | (2u << 3) | lo());
        }
        if (k < 94) {  // MRS
            static constexpr std::uint32_t readable[] = {0, 1, 2, 3, 5, 6, 7, 16, 20};
            return emit32(0xF3EF, 0x8000 | (dst() << 8) | readable[g_.below(9)]);
        }
        if (k < 96) return emit(0x4800 | (dst() << 8) | g_.below(8));  // LDR literal
        if (k < 98) return emit(g_.chance(50) ? 0xB662 : 0xB672);      // CPSIE i, CPSID i
        return emit(nop);
    }
};

// An instruction a self-modifying store writes: one that writes r0-r2 at most.
std::uint16_t replacement(Random& g) {
    Builder b(g, RunShape::straight);
    b.scratch = 0x07;
    b.storesThroughR4 = false;
    return h(g.chance(75) ? b.alu() : b.ramAccess());
}

}  // namespace

StraightRun makeStraightRun(std::uint64_t seed, RunShape shape) {
    Random g(seed);
    StraightRun run;
    const bool smc = shape == RunShape::selfModifying;
    run.inRam = smc || g.chance(40);
    run.base = (run.inRam ? ramCodeBase : flashCodeBase) + (g.chance(25) ? 2u : 0u);
    Builder b(g, shape);
    const int n = 1 + static_cast<int>(g.below(maxInstructions));
    if (smc) {
        b.storesThroughR4 = false;
        b.scratch = 0x07;  // r3 holds the new instruction until the store
    }
    const int storeAt = smc ? static_cast<int>(g.below(static_cast<std::uint32_t>(std::max(1, n - 1)))) : -1;
    while (b.count() < n || (smc && run.storeAt < 0)) {
        if (b.count() >= storeAt && storeAt >= 0 && run.storeAt < 0) {
            run.storeAt = b.count();
            b.emit(0);  // the store, filled in below
            b.scratch = 0x0F;
            continue;
        }
        b.next();
    }
    if (smc && b.count() == run.storeAt + 1) b.next();  // something after the store to change
    const int count = b.count();
    // How the run ends.
    const std::uint32_t end = g.below(100);
    if (end < 15) b.emit(0xD000 | (g.below(14) << 8));  // B<cond> over the first BKPT
    else if (end < 20) b.emit(0xE000);                  // B over it
    else if (end < 25) b.emit32(0xF000, 0xF801);        // BL over it
    b.code.push_back(bkpt);
    b.code.push_back(bkpt);
    run.code = b.code;
    run.starts = b.starts;
    run.starts.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < 16; ++i) run.code.push_back(h(g.u32()));

    // Registers and memory.
    const auto value = [&]() -> std::uint32_t {
        const std::uint32_t k = g.below(4);
        if (k == 0) return g.below(256);
        if (k == 1) return ramBase + (g.u32() & 0xFFCu);
        return g.u32();
    };
    for (int i = 0; i < 4; ++i) run.regs[static_cast<std::size_t>(i)] = value();
    run.regs[4] = ramBase + 4 * g.below(0x40);
    run.regs[5] = ramBase + 0x100 + 4 * g.below(0x40);
    run.regs[6] = mpin2;
    run.regs[7] = wrByteLess1;
    for (int i = 8; i < 12; ++i) run.regs[static_cast<std::size_t>(i)] = g.u32();
    run.regs[12] = dir0;
    run.regs[13] = ramBase + 0x880 + 4 * g.below(0x20);
    run.regs[14] = g.u32() | 1u;
    run.flags = g.u32() & 0xF000'0000u;
    run.primask = g.chance(15) ? 1u : 0u;
    run.memory.resize(memoryBytes);
    for (auto& byte : run.memory) byte = static_cast<std::uint8_t>(g.u32());
    if (g.chance(80))  // palette words as the row kernel has them: even
        for (std::size_t i = 0x100; i < 0x600; i += 4) run.memory[i] &= 0xFEu;

    // The self-modifying store: r4 aimed at the changed instruction, r3 the new code.
    if (smc) {
        // The changed instruction: a later one (often the next), not a 32-bit
        // one at an address that is not word-aligned (a store of its first
        // half would leave its second half as an instruction of its own).
        int j = -1;
        for (int tries = 0; tries < 20 && j < 0; ++tries) {
            const int c = tries == 0 && g.chance(40) ? run.storeAt + 1
                                                     : run.storeAt + 1 + static_cast<int>(g.below(static_cast<std::uint32_t>(count - run.storeAt - 1)));
            const std::uint32_t a = run.base + 2 * run.starts[static_cast<std::size_t>(c)];
            if (!isWide(run.code[run.starts[static_cast<std::size_t>(c)]]) || (a & 3u) == 0) j = c;
        }
        std::uint32_t address = ramBase + 0x400, valueToStore = 0, size = 2;
        if (j >= 0) {
            run.changed = j;
            const std::uint32_t at = run.starts[static_cast<std::size_t>(j)];
            const std::uint16_t old = run.code[at];
            address = run.base + 2 * at;
            const bool wideAt = isWide(old);
            const bool nextNarrow = j + 1 < count && !isWide(run.code[at + 1]);
            const bool imm8 = !wideAt && (old >> 13) == 1;  // MOVS, CMP, ADDS, SUBS #imm8: any low byte makes one of them
            std::uint32_t k = wideAt ? 0 : g.below(3);
            if (k == 0 && !((address & 3u) == 0 && (wideAt || nextNarrow))) k = 1;
            if (k == 2 && !imm8) k = 1;
            if (k == 0) {  // STR: two halfwords
                size = 4;
                std::uint16_t a = replacement(g);
                while (a == old) a = replacement(g);
                valueToStore = a | (static_cast<std::uint32_t>(replacement(g)) << 16);
            } else if (k == 1) {
                std::uint16_t a = replacement(g);
                while (a == old) a = replacement(g);
                valueToStore = a;
            } else {
                size = 1;
                std::uint32_t byte = g.below(256);
                while (byte == (old & 0xFFu)) byte = g.below(256);
                valueToStore = byte;
            }
        }
        const std::uint32_t imm = g.below(32);
        const std::uint32_t offset = imm * size;
        static constexpr std::uint32_t forms[5] = {0, 0x7000, 0x8000, 0, 0x6000};
        run.code[run.starts[static_cast<std::size_t>(run.storeAt)]] = h(forms[size] | (imm << 6) | (4u << 3) | 3u);
        run.regs[3] = valueToStore;
        run.regs[4] = address - offset;
    }

    // The flash timing.
    const std::uint32_t t = g.below(4);
    run.flash.model = t == 3 ? FlashModel::uncached : FlashModel::prefetch;
    run.flash.waitStates = t == 0 ? 0u : 1u + g.below(2);

    // The GPIO: mostly as the firmware sets it up for the LCD bus.
    GpioSetup& io = run.gpio;
    if (g.chance(85)) {
        io.dir = {cdBit | (g.u32() & 0xFF00u), wrBit | rdBit | resetBit, dataPins};
        io.mask = {0, 0, ~dataPins};
        io.out = {g.chance(50) ? cdBit : 0u, wrBit | rdBit | resetBit, g.u32() & dataPins};
    } else {
        for (std::size_t p = 0; p < 3; ++p) {
            io.dir[p] = g.u32();
            io.mask[p] = g.chance(50) ? 0u : g.u32();
            io.out[p] = g.u32();
        }
    }
    io.clockOn = !g.chance(3);
    if (g.chance(20)) {
        const std::uint32_t k2 = g.below(3);
        io.listenPort = k2 == 0 ? 1 : k2 == 1 ? 2 : 0;
        io.listenMask = k2 == 0 ? wrBit : k2 == 1 ? 1u << (3 + g.below(16)) : cdBit;
    }

    // SysTick's handler.
    switch (g.below(5)) {
    case 0: run.handler = {0x4770}; break;                              // BX LR
    case 1: run.handler = {0x2001, 0x07C0, 0x1800, 0x4770}; break;      // MOVS r0, #1; LSLS r0, r0, #31; ADDS r0, r0, r0; BX LR
    case 2: run.handler = {bkpt}; break;                                // ends in the handler, just after the entry
    case 3: run.handler = {0xF3EF, 0x8100, 0x9100, 0x4770}; break;      // MRS r1, APSR; STR r1, [sp]: r0 comes back as the flags
    default: run.handler = {0x9906, 0x9101, 0x4770}; break;             // LDR r1, [sp, #24]; STR r1, [sp, #4]: r1 comes back as the return address
    }
    return run;
}

}  // namespace emu::diff
