#include "differential.hpp"

#include "emu/core/own/own_cpu.hpp"
#include "emu/machine/hex.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "emu/core/cpu.hpp"
#include "emu/core/thumb_decode.hpp"
#include "differential_side.hpp"
#include "straight_check.hpp"

namespace emu {

namespace {

using diff::ramBase;
using diff::ramSize;
using diff::Side;
constexpr std::uint32_t window = 0x1000;  // RAM that sequences read and write, compared afterwards
constexpr std::uint32_t codeBase = 0x1000;
// Where a sequence runs from RAM (inside the compared window, clear of the stack).
using diff::ramCodeBase;
constexpr std::uint64_t cycleLimit = 10'000;
constexpr std::uint16_t bkpt = 0xBE00, udf = 0xDEDE;

const char* const endNames[DifferentialRunner::endKinds] = {
    "end (BKPT)", "SVC", "WFI/WFE", "undefined", "unaligned", "bus fault", "write to flash", "other"};

// Loads and stores that fault end in a HardFault whatever the cause; when an
// access is both unaligned and to nothing (or to flash), the own core names
// the alignment (the architecture checks it first), Unicorn the bus error.
bool isFault(CoreEventKind k) {
    return k == CoreEventKind::unaligned || k == CoreEventKind::busFault || k == CoreEventKind::writeToFlash;
}

struct State {
    std::array<std::uint32_t, coreRegisterCount> r{};
    std::vector<std::uint8_t> memory;
    CoreEvent end{CoreEventKind::coreError};
    bool ended = false, timedOut = false;
};

class Generator {
public:
    explicit Generator(std::uint64_t seed) : rng_(seed * 0x9E37'79B9'7F4A'7C15ull + 1) {}
    std::uint32_t u32() { return static_cast<std::uint32_t>(rng_()); }
    std::uint32_t below(std::uint32_t n) { return u32() % n; }
    bool chance(std::uint32_t percent) { return below(100) < percent; }

    // A register value: mostly a pointer into the compared RAM window.
    std::uint32_t value() {
        const std::uint32_t k = below(10);
        if (k < 5) return ramBase + (u32() & (window - 4));
        if (k < 6) return ramBase + (u32() & (window - 1));
        if (k < 8) return u32() & 0xFFu;
        std::uint32_t v = u32();
        // Peripheral space would be a device access: keep random values out of it.
        const std::uint32_t top = v >> 28;
        if (top == 0x4 || top == 0x5 || top == 0xA || top >= 0xE) v ^= 0x8000'0000u;
        return v;
    }

private:
    std::mt19937_64 rng_;
};

struct Instruction {
    std::uint16_t first = 0, second = 0;
    bool wide = false;
    int branchTo = -1;  // forward branch: index of the target instruction
    enum Kind : std::uint8_t { plain, bcond, b, bl } kind = plain;
};

// The first of a dependent pair (its destination in bits 2:0): LSLS or LSRS
// by an immediate, or LDR or LDRB with a register offset.
Instruction dependentFirst(Generator& g) {
    const auto lo = [&] { return g.below(8); };
    Instruction in;
    switch (g.below(4)) {
    case 0: in.first = static_cast<std::uint16_t>((g.below(32) << 6) | (lo() << 3) | lo()); break;             // LSLS #imm
    case 1: in.first = static_cast<std::uint16_t>(0x0800 | (g.below(32) << 6) | (lo() << 3) | lo()); break;    // LSRS #imm
    case 2: in.first = static_cast<std::uint16_t>(0x5800 | (lo() << 6) | (lo() << 3) | lo()); break;           // LDR reg
    default: in.first = static_cast<std::uint16_t>(0x5C00 | (lo() << 6) | (lo() << 3) | lo()); break;          // LDRB reg
    }
    return in;
}

// The second, reading register r: LSLS or LSRS of it, ADDS with it as the
// second operand, or STR of it.
Instruction dependentSecond(Generator& g, std::uint32_t r) {
    const auto lo = [&] { return g.below(8); };
    Instruction in;
    switch (g.below(4)) {
    case 0: in.first = static_cast<std::uint16_t>((g.below(32) << 6) | (r << 3) | lo()); break;
    case 1: in.first = static_cast<std::uint16_t>(0x0800 | (g.below(32) << 6) | (r << 3) | lo()); break;
    case 2: in.first = static_cast<std::uint16_t>(0x1800 | (r << 6) | (lo() << 3) | lo()); break;                // ADDS rd, rn, r
    default: in.first = static_cast<std::uint16_t>(0x6000 | (g.below(32) << 6) | (lo() << 3) | r); break;      // STR r, [rn, #imm]
    }
    return in;
}

// One random instruction of every ARMv6-M class, UNPREDICTABLE forms left out.
Instruction randomInstruction(Generator& g, int index, int count) {
    Instruction in;
    const auto lo = [&] { return g.below(8); };
    for (;;) {
        const std::uint32_t cls = g.below(30);
        switch (cls) {
        case 0: case 1: in.first = static_cast<std::uint16_t>((g.below(3) << 11) | (g.below(32) << 6) | (lo() << 3) | lo()); return in;
        case 2: in.first = static_cast<std::uint16_t>(0x1800 | (g.below(4) << 9) | (lo() << 6) | (lo() << 3) | lo()); return in;
        case 3: case 4: in.first = static_cast<std::uint16_t>(0x2000 | (g.below(4) << 11) | (lo() << 8) | g.below(256)); return in;
        case 5: case 6: case 7: in.first = static_cast<std::uint16_t>(0x4000 | (g.below(16) << 6) | (lo() << 3) | lo()); return in;
        case 8: {  // ADD, CMP, MOV with high registers
            const std::uint32_t op = g.below(3), rd = g.below(16), rm = g.below(16);
            if (op == 1 && ((rd < 8 && rm < 8) || rd == 15 || rm == 15)) continue;
            if (op != 1 && rd == 15) continue;
            if (op == 0 && rd == 15 && rm == 15) continue;
            in.first = static_cast<std::uint16_t>(0x4400 | (op << 8) | ((rd & 8u) << 4) | (rm << 3) | (rd & 7u));
            return in;
        }
        case 9: in.first = static_cast<std::uint16_t>(0x4800 | (lo() << 8) | g.below(256)); return in;
        case 10: case 11: in.first = static_cast<std::uint16_t>(0x5000 | (g.below(8) << 9) | (lo() << 6) | (lo() << 3) | lo()); return in;
        case 12: case 13: in.first = static_cast<std::uint16_t>(0x6000 | (g.below(4) << 11) | (g.below(32) << 6) | (lo() << 3) | lo()); return in;
        case 14: in.first = static_cast<std::uint16_t>(0x8000 | (g.below(2) << 11) | (g.below(32) << 6) | (lo() << 3) | lo()); return in;
        case 15: in.first = static_cast<std::uint16_t>(0x9000 | (g.below(2) << 11) | (lo() << 8) | g.below(256)); return in;
        case 16: in.first = static_cast<std::uint16_t>(0xA000 | (g.below(2) << 11) | (lo() << 8) | g.below(256)); return in;
        case 17: in.first = static_cast<std::uint16_t>(0xB000 | (g.below(2) << 7) | g.below(128)); return in;
        case 18: in.first = static_cast<std::uint16_t>(0xB200 | (g.below(4) << 6) | (lo() << 3) | lo()); return in;
        case 19: {  // PUSH, POP (POP without PC: branches through memory come first only)
            const bool pop = g.chance(50);
            const std::uint32_t list = 1 + g.below(255);
            const std::uint32_t extra = !pop && g.chance(30) ? 0x100u : 0u;
            in.first = static_cast<std::uint16_t>((pop ? 0xBC00 : 0xB400) | extra | list);
            return in;
        }
        case 20: {
            static constexpr std::uint32_t ops[3] = {0, 1, 3};
            in.first = static_cast<std::uint16_t>(0xBA00 | (ops[g.below(3)] << 6) | (lo() << 3) | lo());
            return in;
        }
        case 21: {  // CPSIE/CPSID i, hints
            static constexpr std::uint16_t forms[] = {0xB662, 0xB672, 0xBF00, 0xBF10, 0xBF40, 0xBF30, 0xBF20};
            const std::uint32_t k = g.below(100) < 90 ? g.below(5) : 5 + g.below(2);
            in.first = forms[k];
            return in;
        }
        case 22: {  // STM, LDM
            const bool load = g.chance(50);
            const std::uint32_t rn = lo();
            std::uint32_t list = 1 + g.below(255);
            if (!load && (list >> rn & 1u) != 0 && (list & ((1u << rn) - 1u)) != 0) continue;
            in.first = static_cast<std::uint16_t>(0xC000 | (load ? 0x800u : 0u) | (rn << 8) | list);
            return in;
        }
        case 23: case 24:
            if (index + 1 >= count) continue;
            in.kind = Instruction::bcond;
            in.first = static_cast<std::uint16_t>(0xD000 | (g.below(14) << 8));
            in.branchTo = index + 1 + static_cast<int>(g.below(static_cast<std::uint32_t>(count - index)));
            return in;
        case 25:
            if (index + 1 >= count) continue;
            in.kind = Instruction::b;
            in.first = 0xE000;
            in.branchTo = index + 1 + static_cast<int>(g.below(static_cast<std::uint32_t>(count - index)));
            return in;
        case 26:
            in.kind = Instruction::bl;
            in.wide = true;
            in.branchTo = index + 1 + static_cast<int>(g.below(static_cast<std::uint32_t>(count - index)));
            return in;
        case 27: {  // MRS, MSR of the registers ARMv6-M has
            static constexpr std::uint32_t readable[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 16, 20};
            static constexpr std::uint32_t writable[] = {0, 1, 2, 3, 16, 20};
            in.wide = true;
            if (g.chance(50)) {
                const std::uint32_t rd = g.below(13);
                in.first = 0xF3EF;
                in.second = static_cast<std::uint16_t>(0x8000 | (rd << 8) | readable[g.below(11)]);
            } else {
                in.first = static_cast<std::uint16_t>(0xF380 | g.below(13));
                in.second = static_cast<std::uint16_t>(0x8800 | writable[g.below(6)]);
            }
            return in;
        }
        case 28: {
            static constexpr std::uint16_t barriers[3] = {0x8F4F, 0x8F5F, 0x8F6F};
            in.wide = true;
            in.first = 0xF3BF;
            in.second = barriers[g.below(3)];
            return in;
        }
        default:  // SVC and UDF end a sequence
            in.first = static_cast<std::uint16_t>((g.chance(50) ? 0xDF00 : 0xDE00) | g.below(256));
            return in;
        }
    }
}

}  // namespace

// The Unicorn cores, replaced by new ones every so many sequences (after a
// hundred thousand sequences or so in one process, the library crashed) and
// whenever one is left with IT state: its M0 model executes IT, which a
// changed instruction of a left-out sequence can be, and setting the xPSR
// through the core does not clear it, so the next sequences would run as
// conditional instructions.
struct UnicornSides {
    Side run{CoreKind::unicorn};
    // The Unicorn core hooks flash reads once it has run the uncached flash
    // model, and charges their wait states in any model from then on: the
    // runs in that model have a core of their own.
    Side uncached{CoreKind::unicorn};
    // The library drops every translated block when a core goes from
    // stepping to running: the stepped runs have a core of their own.
    Side stepped{CoreKind::unicorn};
    UnicornSides() {
        for (Side* s : {&run, &uncached, &stepped}) std::fill(s->flash.begin(), s->flash.end(), 0xDE);
    }
};

constexpr int sequencesPerEngine = 4000;

struct DifferentialRunner::Impl {
    Side own{CoreKind::own};
    std::unique_ptr<UnicornSides> unicorn = std::make_unique<UnicornSides>();
    int sequences = 0;  // run on these Unicorn cores
    std::string error;

    UnicornSides& engines() {
        bool itState = false;
        for (Side* side : {&unicorn->run, &unicorn->uncached, &unicorn->stepped})
            itState = itState || (side->cpu->reg(CoreRegister::xpsr) & 0x0600'FC00u) != 0;
        if (++sequences > sequencesPerEngine || itState) {
            unicorn.reset();
            unicorn = std::make_unique<UnicornSides>();
            sequences = 1;
        }
        return *unicorn;
    }
};

DifferentialRunner::DifferentialRunner() : impl_(std::make_unique<Impl>()) {
    if (!impl_->own.cpu || !impl_->unicorn->run.cpu) impl_->error = "this build has no Unicorn core";
    else if (!impl_->unicorn->run.cpu->setupError().empty()) impl_->error = impl_->unicorn->run.cpu->setupError();
    std::fill(impl_->own.flash.begin(), impl_->own.flash.end(), 0xDE);
}

DifferentialRunner::~DifferentialRunner() = default;

const std::string& DifferentialRunner::setupError() const { return impl_->error; }

std::uint64_t DifferentialRunner::nativeRuns() const { return static_cast<const OwnCpu&>(*impl_->own.cpu).nativeRuns(); }
std::uint64_t DifferentialRunner::translations() const { return static_cast<const OwnCpu&>(*impl_->own.cpu).translations(); }

const char* DifferentialRunner::endName(int kind) { return kind >= 0 && kind < endKinds ? endNames[kind] : "?"; }

const char* DifferentialRunner::kindName(Kind kind) {
    switch (kind) {
    case Kind::random: return "random";
    case Kind::straight: return "straight";
    case Kind::selfModifying: return "self-modifying";
    case Kind::interrupts: return "interrupts";
    }
    return "?";
}

DifferentialRunner::Result DifferentialRunner::run(std::uint64_t seed, Kind kind) {
    if (kind == Kind::random) return runRandom(seed);
    const diff::RunShape shape = kind == Kind::selfModifying ? diff::RunShape::selfModifying : diff::RunShape::straight;
    const diff::Oracle oracle = kind == Kind::straight       ? diff::Oracle::straight
                                : kind == Kind::interrupts ? diff::Oracle::interrupts
                                                           : diff::Oracle::selfModifying;
    const diff::StraightRun run = diff::makeStraightRun(seed, shape);
    UnicornSides& engines = impl_->engines();
    Side& unicorn = run.flash.model == FlashModel::uncached ? engines.uncached : engines.run;
    const diff::Check c = diff::check(impl_->own, unicorn, engines.stepped, run, oracle, seed);
    Result result;
    result.instructions = c.instructions;
    result.endKind = c.endKind;
    result.boundaries = c.boundaries;
    result.lcdWords = c.lcdWords;
    result.selfModifying = run.changed >= 0;
    if (c.excluded) result.outcome = Outcome::excluded;
    if (c.agree) return result;
    result.outcome = Outcome::disagree;
    const diff::StraightRun smallest = diff::shrink(impl_->own, unicorn, engines.stepped, run, oracle, seed);
    const diff::Check again = diff::check(impl_->own, unicorn, engines.stepped, smallest, oracle, seed);
    result.report = "sequence " + std::to_string(seed) + " (" + kindName(kind) + ") at " + hex(run.base) + ":\n" +
                    diff::describe(run) + c.differences + "the smallest run found that still differs:\n" +
                    diff::describe(smallest) + again.differences;
    return result;
}

DifferentialRunner::Result DifferentialRunner::runRandom(std::uint64_t seed) {
    Generator g(seed);
    Result result;
    const int count = 1 + static_cast<int>(g.below(8));
    result.instructions = count;

    // The inputs.
    std::array<std::uint32_t, 16> regs{};
    for (int i = 0; i < 15; ++i) regs[static_cast<std::size_t>(i)] = g.value();
    regs[13] = ramBase + 0x800 + ((g.u32() & 0x1FCu) - 0x100u);
    const std::uint32_t flags = g.u32() & 0xF000'0000u;
    const std::uint32_t primask = g.chance(10) ? 1u : 0u;
    std::vector<std::uint8_t> memory(window);
    for (auto& b : memory) b = static_cast<std::uint8_t>(g.u32());
    // A quarter of the sequences run from RAM, where their stores can change
    // their own code (drawn apart, so that each sequence is the same wherever it runs).
    Generator placement(seed ^ 0x5EED'C0DEull);
    const bool inRam = placement.chance(25);
    const std::uint32_t base = (inRam ? ramCodeBase : codeBase) + 2u * g.below(64);

    // The code: the instructions, a BKPT after them, random words after that.
    std::vector<Instruction> code;
    for (int i = 0; i < count; ++i) code.push_back(randomInstruction(g, i, count));
    // Often two of them in a row where the second reads what the first
    // wrote: a shift or a load, then a shift, an add or a store of it.
    if (count > 1 && g.chance(30)) {
        const int i = static_cast<int>(g.below(static_cast<std::uint32_t>(count - 1)));
        if (code[static_cast<std::size_t>(i)].kind == Instruction::plain && !code[static_cast<std::size_t>(i)].wide &&
            code[static_cast<std::size_t>(i + 1)].kind == Instruction::plain && !code[static_cast<std::size_t>(i + 1)].wide) {
            Instruction first = dependentFirst(g);
            Instruction second = dependentSecond(g, first.first & 7u);
            if (g.chance(20)) {
                // Or a byte store, then an ADD of high registers (neither SP nor PC).
                const std::uint32_t rd = g.below(13), rm = g.below(14);
                first.first = static_cast<std::uint16_t>(0x7000 | (g.below(32) << 6) | (g.below(8) << 3) | g.below(8));
                second.first = static_cast<std::uint16_t>(0x4400 | ((rd >> 3) << 7) | ((rm == 13 ? 14 : rm) << 3) | (rd & 7u));
            }
            code[static_cast<std::size_t>(i)] = first;
            code[static_cast<std::size_t>(i + 1)] = second;
            if ((first.first >> 12) == 0x5 && g.chance(70)) {
                // A load: a base in the window and a small aligned offset, so that it mostly loads.
                const std::uint32_t rm = first.first >> 6 & 7u, rn = first.first >> 3 & 7u;
                regs[rn] = ramBase + (g.u32() & (window / 2 - 4) & ~3u);
                if (rm != rn) regs[rm] = 4u * g.below(64);
            }
        }
    }
    std::vector<std::uint32_t> at(static_cast<std::size_t>(count) + 1);
    std::uint32_t a = base;
    for (int i = 0; i < count; ++i) {
        at[static_cast<std::size_t>(i)] = a;
        a += code[static_cast<std::size_t>(i)].wide ? 4u : 2u;
    }
    at[static_cast<std::size_t>(count)] = a;
    // Sometimes the sequence starts with a branch through a register or the
    // stack, to a forward target that the inputs hold.
    if (g.chance(8) && count > 1) {
        const std::uint32_t rm = g.below(8), kind = g.below(3);
        code[0] = Instruction{};
        code[0].first = static_cast<std::uint16_t>(kind == 0 ? 0x4700u | (rm << 3) : kind == 1 ? 0x4780u | (rm << 3) : 0xBD00u);
        a = base;
        for (int i = 0; i < count; ++i) {
            at[static_cast<std::size_t>(i)] = a;
            a += code[static_cast<std::size_t>(i)].wide ? 4u : 2u;
        }
        at[static_cast<std::size_t>(count)] = a;
        const std::uint32_t target = at[1 + g.below(static_cast<std::uint32_t>(count))] | 1u;
        if (kind < 2) regs[rm] = target;
        else std::memcpy(&memory[regs[13] - ramBase], &target, 4);
    }
    // Often a store (an immediate-offset one, when there is one) is aimed
    // at an instruction after it, so that the sequence rewrites its own code.
    if (inRam && placement.chance(60)) {
        for (int i = 0; i < count; ++i) {
            const Instruction& in = code[static_cast<std::size_t>(i)];
            if (in.wide || in.kind != Instruction::plain) continue;
            const Decoded d = decodeThumb(in.first, 0);
            if (d.op != Op::strImm && d.op != Op::strhImm && d.op != Op::strbImm) continue;
            const std::uint32_t size = d.op == Op::strImm ? 4u : d.op == Op::strhImm ? 2u : 1u;
            const std::uint32_t k = static_cast<std::uint32_t>(i) + 1u + placement.below(static_cast<std::uint32_t>(count - i));
            regs[d.rn] = ((at[k] + placement.below(2)) & ~(size - 1u)) - d.imm;
            break;
        }
    }
    std::vector<std::uint16_t> halfwords;
    for (int i = 0; i < count; ++i) {
        Instruction& in = code[static_cast<std::size_t>(i)];
        const std::uint32_t pc = at[static_cast<std::size_t>(i)];
        if (in.branchTo >= 0) {
            const std::int32_t offset = static_cast<std::int32_t>(at[static_cast<std::size_t>(in.branchTo)]) - static_cast<std::int32_t>(pc + 4);
            const std::uint32_t imm = static_cast<std::uint32_t>(offset) >> 1;
            if (in.kind == Instruction::bcond) in.first = static_cast<std::uint16_t>((in.first & 0xFF00u) | (imm & 0xFFu));
            if (in.kind == Instruction::b) in.first = static_cast<std::uint16_t>(0xE000u | (imm & 0x7FFu));
            if (in.kind == Instruction::bl) {
                const std::uint32_t v = static_cast<std::uint32_t>(offset);
                const std::uint32_t s = v >> 31 & 1u, i1 = v >> 23 & 1u, i2 = v >> 22 & 1u;
                const std::uint32_t j1 = (~i1 ^ s) & 1u, j2 = (~i2 ^ s) & 1u;
                in.first = static_cast<std::uint16_t>(0xF000u | (s << 10) | (v >> 12 & 0x3FFu));
                in.second = static_cast<std::uint16_t>(0xD000u | (j1 << 13) | (j2 << 11) | (v >> 1 & 0x7FFu));
            }
        }
        halfwords.push_back(in.first);
        if (in.wide) halfwords.push_back(in.second);
    }
    halfwords.push_back(bkpt);
    std::vector<std::uint16_t> after(16);
    for (auto& h : after) h = static_cast<std::uint16_t>(g.u32());

    // The code as placed: the instructions, then the random words.
    std::vector<std::uint8_t> codeBytes;
    for (const auto* part : {&halfwords, &after})
        for (std::uint16_t h : *part) {
            codeBytes.push_back(static_cast<std::uint8_t>(h));
            codeBytes.push_back(static_cast<std::uint8_t>(h >> 8));
        }

    // Run on both cores.
    State states[2];
    Side* sides[2] = {&impl_->own, &impl_->engines().run};
    const auto prepare = [&](Side& s) {
        std::fill(s.flash.begin() + codeBase, s.flash.begin() + codeBase + 0x200, std::uint8_t{0xDE});
        // What the other kinds put in flash, and their flash timing, undone.
        std::fill(s.flash.begin(), s.flash.begin() + 0x40, std::uint8_t{0xDE});
        std::fill(s.flash.begin() + diff::handlerBase, s.flash.begin() + diff::handlerBase + 0x40, std::uint8_t{0xDE});
        if (s.timing.model != FlashModel::prefetch || s.timing.waitStates != 0) {
            s.timing = FlashTiming{};
            s.cpu->setFlashTiming(s.timing);
        }
        // RAM past the window as well: a sequence that ran its own changed
        // code and was left out may have stored there differently on each core.
        std::memcpy(s.ram.data(), memory.data(), window);
        std::fill(s.ram.begin() + window, s.ram.end(), std::uint8_t{0});
        std::uint8_t* codeAt = inRam ? &s.ram[base - ramBase] : &s.flash[base];
        std::memcpy(codeAt, codeBytes.data(), codeBytes.size());
        s.cpu->invalidateCode(0, codeBase + 0x200);
        s.cpu->invalidateCode(ramBase, ramSize);
        s.cpu->setReg(CoreRegister::xpsr, flags | (1u << 24));
        s.cpu->setReg(CoreRegister::control, 0);
        s.cpu->setReg(CoreRegister::psp, ramBase + 0x400);
        for (int i = 0; i < 15; ++i) s.cpu->setReg(static_cast<CoreRegister>(i), regs[static_cast<std::size_t>(i)]);
        s.cpu->setReg(CoreRegister::primask, primask);
        s.cpu->setReg(CoreRegister::pc, base);
        s.host.clearRun();
        s.host.deadline = diff::never;
        s.host.everyBoundary = false;
        s.host.gpioClock = 1;
        s.nvic.reset();
        s.clock.cycles = 0;
        s.clock.attention = 0;
        s.host.limit = cycleLimit;
    };
    for (int k = 0; k < 2; ++k) {
        Side& s = *sides[k];
        prepare(s);
        s.cpu->run();
        State& st = states[k];
        for (int i = 0; i < coreRegisterCount; ++i) st.r[static_cast<std::size_t>(i)] = s.cpu->reg(static_cast<CoreRegister>(i));
        st.memory.assign(s.ram.begin(), s.ram.begin() + window);
        st.end = s.host.first;
        st.ended = s.host.ended;
        st.timedOut = s.host.timedOut;
    }

    const State& o = states[0];
    const State& u = states[1];
    result.endKind = static_cast<std::uint8_t>(o.ended ? diff::endKindOf(o.end.kind) : 7);
    if (o.ended && o.end.kind == CoreEventKind::invalidState) {
        result.outcome = Outcome::excluded;
        return result;
    }
    // The Unicorn core finds a faulting load or store's instruction from the
    // registers; when two of its block compute the address from the same
    // registers it can name the wrong one.
    if (o.ended && u.ended && isFault(o.end.kind) && isFault(u.end.kind) && o.end.address == u.end.address &&
        o.end.pc != u.end.pc) {
        result.outcome = Outcome::excluded;
        return result;
    }
    std::string diff;
    const bool sameEnd = o.ended == u.ended && o.timedOut == u.timedOut &&
                         (!o.ended || ((o.end.kind == u.end.kind || (isFault(o.end.kind) && isFault(u.end.kind))) &&
                                       o.end.pc == u.end.pc));
    if (!sameEnd) diff += "  they end differently\n";
    // The instruction that faulted, for the multi-transfer exclusion.
    bool partial = false;
    if (o.ended && (o.end.kind == CoreEventKind::busFault || o.end.kind == CoreEventKind::unaligned ||
                    o.end.kind == CoreEventKind::writeToFlash)) {
        const std::uint32_t offset = o.end.pc - base;
        if (offset < codeBytes.size() && codeBytes.size() - offset >= 4) {
            std::uint16_t h0, h1;
            std::memcpy(&h0, &codeBytes[offset], 2);
            std::memcpy(&h1, &codeBytes[offset + 2], 2);
            const Op op = decodeThumb(h0, h1).op;
            partial = op == Op::ldm || op == Op::stm || op == Op::push || op == Op::pop;
        }
    }
    bool readsPsr = false;
    for (const Instruction& in : code) readsPsr = readsPsr || (in.wide && in.first == 0xF3EF && (in.second & 0xFFu) < 8u);
    bool onlyQ = true;
    if (sameEnd && !partial) {
        for (int i = 0; i < coreRegisterCount; ++i) {
            std::uint32_t a1 = o.r[static_cast<std::size_t>(i)], b1 = u.r[static_cast<std::size_t>(i)];
            if (static_cast<CoreRegister>(i) == CoreRegister::xpsr) {
                a1 &= 0xF000'01FFu;
                b1 &= 0xF000'01FFu;
            }
            if (a1 != b1 && (a1 ^ b1) != 0x0800'0000u) onlyQ = false;
            if (a1 != b1)
                diff += std::string("  ") + nameOf(static_cast<CoreRegister>(i)) + ": own " + hex(a1) + ", unicorn " + hex(b1) + "\n";
        }
        for (std::uint32_t i = 0; i < window; i += 4) {
            std::uint32_t x, y;
            std::memcpy(&x, &o.memory[i], 4);
            std::memcpy(&y, &u.memory[i], 4);
            if (x != y) {
                diff += "  [" + hex(ramBase + i) + "]: own " + hex(x) + ", unicorn " + hex(y) + "\n";
                if ((x ^ y) != 0x0800'0000u) onlyQ = false;
            }
        }
    }
    // Code in RAM that its own stores changed: an instruction fetched after
    // the store and before an ISB may be the old or the new one (Unicorn runs
    // the old one to the end of its translated block), and after an ISB the
    // new one may be an UNPREDICTABLE form the generator leaves out. Replay
    // the own core one instruction at a time to see whether it ran a changed
    // instruction.
    if (inRam && !std::equal(codeBytes.begin(), codeBytes.end(), o.memory.begin() + (base - ramBase))) {
        Side& s = impl_->own;
        prepare(s);
        const std::uint32_t end = base + static_cast<std::uint32_t>(codeBytes.size());
        const std::uint8_t* now = &s.ram[base - ramBase];
        for (int steps = 0; steps < 2 * static_cast<int>(cycleLimit) && !s.host.ended && !s.host.timedOut; ++steps) {
            const std::uint32_t pc = s.cpu->reg(CoreRegister::pc);
            if (pc >= base && pc + 2 <= end) {
                const std::uint32_t i = pc - base;
                const auto second = pc + 4 <= end ? static_cast<std::uint16_t>(now[i + 2] | (now[i + 3] << 8)) : std::uint16_t{0};
                const Decoded d = decodeThumb(static_cast<std::uint16_t>(now[i] | (now[i + 1] << 8)), second);
                const std::uint32_t n = std::min<std::uint32_t>(2u * d.halfwords, end - pc);
                if (!std::equal(now + i, now + i + n, codeBytes.begin() + i)) {
                    result.selfModifying = true;
                    break;
                }
            }
            s.cpu->step();
        }
    }
    if (diff.empty()) return result;
    if (result.selfModifying) {
        result.outcome = Outcome::excluded;
        return result;
    }
    if (sameEnd && onlyQ && readsPsr) {
        result.outcome = Outcome::excluded;
        return result;
    }

    result.outcome = Outcome::disagree;
    std::string r = "sequence " + std::to_string(seed) + " at " + hex(base) + ":\n";
    for (std::size_t i = 0, j = 0; i < code.size(); ++i) {
        const Decoded d = decodeThumb(halfwords[j], j + 1 < halfwords.size() ? halfwords[j + 1] : 0);
        char line[64];
        if (d.halfwords == 2) std::snprintf(line, sizeof line, "  %08X  %04X %04X  %s\n", at[i], halfwords[j], halfwords[j + 1], nameOf(d.op));
        else std::snprintf(line, sizeof line, "  %08X  %04X       %s\n", at[i], halfwords[j], nameOf(d.op));
        r += line;
        j += d.halfwords;
    }
    r += "inputs:";
    for (int i = 0; i < 15; ++i) r += std::string(" ") + nameOf(static_cast<CoreRegister>(i)) + "=" + hex(regs[static_cast<std::size_t>(i)]);
    r += " flags=" + hex(flags) + " primask=" + std::to_string(primask) + "\n";
    const auto ending = [](const State& s) {
        if (s.timedOut) return std::string("ran past the cycle limit");
        if (!s.ended) return std::string("stopped without an event");
        return std::string(endNames[diff::endKindOf(s.end.kind)]) + " at " + hex(s.end.pc) + " (address " + hex(s.end.address) + ")";
    };
    r += "own: " + ending(o) + "; unicorn: " + ending(u) + "\n" + diff;
    result.report = r;
    return result;
}

}  // namespace emu
