#include "straight_check.hpp"

#include "emu/core/own/own_cpu.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "emu/core/thumb_decode.hpp"
#include "emu/core/unicorn/access_locator.hpp"
#include "emu/machine/hex.hpp"

namespace emu::diff {

namespace {

constexpr std::uint64_t cycleLimit = 10'000;
constexpr std::uint16_t nop = 0xBF00;
constexpr std::uint32_t vectorAddress = 4u * map::exc::sysTick;

bool isFault(CoreEventKind k) {
    return k == CoreEventKind::unaligned || k == CoreEventKind::busFault || k == CoreEventKind::writeToFlash;
}

// What a run left, for the comparison.
struct Outcome {
    Snapshot snap;
    bool ended = false, timedOut = false, lockedUp = false;
    CoreEvent end{CoreEventKind::coreError};
    std::vector<Entry> entries;
    int returns = 0;
    std::vector<LcdBus::Word> words;
    std::vector<Listener::Change> heard;
};

std::uint8_t endKindOf(const Outcome& o) {
    return static_cast<std::uint8_t>(o.ended ? diff::endKindOf(o.end.kind) : 7);
}

Outcome outcomeOf(Side& s) {
    Outcome o;
    o.snap = take(s);
    o.ended = s.host.ended;
    o.timedOut = s.host.timedOut;
    o.lockedUp = s.host.lockedUp;
    o.end = s.host.first;
    o.entries = s.host.entries;
    o.returns = s.host.returns;
    o.words = s.words;
    o.heard = s.listener.heard;
    return o;
}

void prepare(Side& s, const StraightRun& run) {
    Cpu& cpu = *s.cpu;
    // Flash: SysTick's vector and handler, and the run when it is there.
    std::fill(s.flash.begin(), s.flash.begin() + 0x40, std::uint8_t{0});
    const std::uint32_t vector = handlerBase | 1u;
    std::memcpy(&s.flash[vectorAddress], &vector, 4);
    std::fill(s.flash.begin() + handlerBase, s.flash.begin() + handlerBase + 0x40, std::uint8_t{0xDE});
    std::memcpy(&s.flash[handlerBase], run.handler.data(), 2 * run.handler.size());
    std::fill(s.flash.begin() + flashCodeBase, s.flash.begin() + flashCodeBase + 0x200, std::uint8_t{0xDE});
    std::fill(s.ram.begin(), s.ram.end(), std::uint8_t{0});
    std::copy(run.memory.begin(), run.memory.end(), s.ram.begin());
    std::uint8_t* codeAt = run.inRam ? &s.ram[run.base - ramBase] : &s.flash[run.base];
    std::memcpy(codeAt, run.code.data(), 2 * run.code.size());
    // (One call for all of flash: the Unicorn core forgets all its block figures at each.)
    cpu.invalidateCode(0, flashCodeBase + 0x200);
    cpu.invalidateCode(ramBase, ramSize);
    if (s.timing.model != run.flash.model || s.timing.waitStates != run.flash.waitStates) {
        s.timing = run.flash;
        cpu.setFlashTiming(run.flash);
    }
    // The GPIO, quietly (no words for the LCD while it is set up).
    s.bus.setDeaf(true);
    s.gpio.unwatchAll(&s.listener);
    s.gpio.reset();
    for (std::uint32_t p = 0; p < 3; ++p) {
        s.gpio.write(0x2000 + 4 * p, 4, run.gpio.dir[p], 0);
        s.gpio.write(0x2080 + 4 * p, 4, run.gpio.mask[p], 0);
        s.gpio.write(0x2100 + 4 * p, 4, run.gpio.out[p], 0);
    }
    if (run.gpio.listenMask != 0) s.gpio.watch(&s.listener, run.gpio.listenPort, run.gpio.listenMask);
    s.bus.setDeaf(false);
    s.lcd.reset();
    s.words.clear();
    s.listener.heard.clear();
    s.nvic.reset();
    s.host.clearRun();
    s.host.gpioClock = run.gpio.clockOn ? 1u : 0u;
    s.host.limit = cycleLimit;
    s.host.deadline = never;
    s.host.everyBoundary = false;
    cpu.setReg(CoreRegister::xpsr, run.flags | (1u << 24));
    cpu.setReg(CoreRegister::control, 0);
    cpu.setReg(CoreRegister::psp, ramBase + 0x400);
    for (int i = 0; i < 15; ++i) cpu.setReg(static_cast<CoreRegister>(i), run.regs[static_cast<std::size_t>(i)]);
    cpu.setReg(CoreRegister::primask, run.primask);
    cpu.setReg(CoreRegister::pc, run.base);
    // The own core runs the run as a block, as it would where a branch lands.
    if (cpu.kind() == CoreKind::own) static_cast<OwnCpu&>(cpu).wantBlockAt(run.base);
    s.clock.cycles = 0;
    s.clock.attention = 0;
}

// The cycles of one instruction as both cores charge them (cpu.hpp): the
// decode table's, one more for a taken B<cond>, the flash wait states of its
// fetch (after a branch or in sequence, by the flash model), one back for an
// access of the I/O port, the wait states of a data read from flash.
std::uint32_t stepCycles(const Decoded& d, std::uint16_t first, std::uint32_t pc, std::uint32_t next,
                         const std::array<std::uint32_t, 16>& regs, const FlashTiming& t, bool branchedTo) {
    std::uint32_t c = d.cycles;
    if (d.op == Op::bcond && next != pc + 2) c += 1;
    const std::uint32_t w = t.waitStates;
    if (pc < flashSize && w != 0) {
        const std::uint32_t straddles = d.halfwords == 2 && (pc & 2u) != 0 ? 1u : 0u;
        if (t.model == FlashModel::uncached) c += branchedTo ? w * (1 + straddles) : w * (((pc & 2u) == 0 ? 1u : 0u) + straddles);
        else if (branchedTo) c += w;
    }
    if (d.halfwords == 1) {
        if (const auto a = accessOf(first, pc, regs)) {
            if (a->address - gpioBase < gpioSize) c -= 1;
            if (!a->write && a->address < flashSize && t.model == FlashModel::uncached) c += w;
        }
    }
    return c;
}

// Unicorn one instruction at a time, each the one in memory now (its
// translations forgotten before each step). Stepped, the library still
// charges each step the cycles of the whole block it translated from there,
// so the clock is set to the sum of stepCycles() after each step instead.
void stepFetchingMemory(Side& u, const StraightRun& run, std::vector<Snapshot>* before) {
    u.host.everyBoundary = true;
    std::uint64_t cycles = u.clock.cycles;
    bool branchedTo = true;
    std::vector<std::uint8_t> code(2 * run.code.size());  // the code in RAM as last translated
    if (run.inRam) std::memcpy(code.data(), run.code.data(), code.size());
    for (std::uint64_t steps = 0; steps < 2 * cycleLimit && !u.host.ended && !u.host.timedOut; ++steps) {
        if (before != nullptr) before->push_back(take(u));
        // Forgotten when a store changed it (forgetting costs the Unicorn core much).
        if (run.inRam && !std::equal(code.begin(), code.end(), u.ram.begin() + (run.base - ramBase))) {
            u.cpu->invalidateCode(run.base, static_cast<std::uint32_t>(code.size()));
            code.assign(u.ram.begin() + (run.base - ramBase), u.ram.begin() + (run.base - ramBase) + static_cast<std::ptrdiff_t>(code.size()));
        }
        std::array<std::uint32_t, 16> regs{};
        for (int i = 0; i < 16; ++i) regs[static_cast<std::size_t>(i)] = u.cpu->reg(static_cast<CoreRegister>(i));
        const std::uint32_t pc = regs[15];
        std::uint16_t first = 0, second = 0;
        const std::uint8_t* at = pc + 4 <= flashSize ? &u.flash[pc] : pc - ramBase <= ramSize - 4 ? &u.ram[pc - ramBase] : nullptr;
        if (at != nullptr) {
            first = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
            second = static_cast<std::uint16_t>(at[2] | (at[3] << 8));
        }
        const Decoded d = decodeThumb(first, second);
        u.cpu->step();
        const std::uint32_t next = u.cpu->reg(CoreRegister::pc);
        cycles += stepCycles(d, first, pc, next, regs, u.timing, branchedTo);
        u.clock.cycles = cycles;
        branchedTo = next != pc + 2u * d.halfwords;
    }
}

// The differences between the own core's outcome and Unicorn's, one per line.
std::string compare(const Outcome& o, const Outcome& u) {
    std::string d;
    const auto line = [&](const std::string& s) { d += "  " + s + "\n"; };
    const bool sameEnd = o.ended == u.ended && o.timedOut == u.timedOut && o.lockedUp == u.lockedUp &&
                         (!o.ended || ((o.end.kind == u.end.kind || (isFault(o.end.kind) && isFault(u.end.kind))) &&
                                       o.end.pc == u.end.pc));
    if (!sameEnd) line("they end differently");
    for (int i = 0; i < coreRegisterCount; ++i) {
        std::uint32_t a = o.snap.r[static_cast<std::size_t>(i)], b = u.snap.r[static_cast<std::size_t>(i)];
        if (static_cast<CoreRegister>(i) == CoreRegister::xpsr) {
            a &= 0xF000'01FFu;
            b &= 0xF000'01FFu;
        }
        if (a != b) line(std::string(nameOf(static_cast<CoreRegister>(i))) + ": own " + hex(a) + ", unicorn " + hex(b));
    }
    int shown = 0;
    for (std::uint32_t i = 0; i < ramSize; i += 4) {
        std::uint32_t x, y;
        std::memcpy(&x, &o.snap.ram[i], 4);
        std::memcpy(&y, &u.snap.ram[i], 4);
        if (x != y && shown++ < 8) line("[" + hex(ramBase + i) + "]: own " + hex(x) + ", unicorn " + hex(y));
    }
    for (std::size_t p = 0; p < 3; ++p) {
        const auto pin = [&](const char* what, std::uint32_t a, std::uint32_t b) {
            if (a != b) line(std::string("port ") + std::to_string(p) + " " + what + ": own " + hex(a) + ", unicorn " + hex(b));
        };
        pin("output", o.snap.pins.out[p], u.snap.pins.out[p]);
        pin("direction", o.snap.pins.dir[p], u.snap.pins.dir[p]);
        pin("mask", o.snap.pins.mask[p], u.snap.pins.mask[p]);
        pin("level", o.snap.pins.level[p], u.snap.pins.level[p]);
    }
    if (o.words != u.words) {
        std::size_t i = 0;
        while (i < o.words.size() && i < u.words.size() && o.words[i] == u.words[i]) ++i;
        const auto word = [i](const std::vector<LcdBus::Word>& w) {
            return i < w.size() ? std::string(w[i].data ? "data " : "index ") + hex(w[i].word) : std::string("none");
        };
        line("LCD words: own " + std::to_string(o.words.size()) + ", unicorn " + std::to_string(u.words.size()) +
             "; the first difference at word " + std::to_string(i) + ": own " + word(o.words) + ", unicorn " + word(u.words));
    }
    if (o.heard != u.heard)
        line("the pin watcher heard " + std::to_string(o.heard.size()) + " changes from the own core, " +
             std::to_string(u.heard.size()) + " from unicorn (or different ones)");
    if (o.entries != u.entries || o.returns != u.returns) {
        const auto list = [](const Outcome& x) {
            std::string s;
            for (const Entry& e : x.entries) s += " " + hex(e.returnAddress) + " at cycle " + std::to_string(e.cycle);
            return s + ", " + std::to_string(x.returns) + " returns";
        };
        line("exception entries: own" + list(o) + "; unicorn" + list(u));
    }
    // Unicorn charges a block's cycles as it starts: exact at a BKPT, not at a fault inside a block.
    if (sameEnd && o.ended && o.end.kind == CoreEventKind::breakpoint && o.snap.cycles != u.snap.cycles)
        line("cycles: own " + std::to_string(o.snap.cycles) + ", unicorn " + std::to_string(u.snap.cycles));
    return d;
}

// Both faulted on one address and Unicorn named another instruction of its
// block as the one (it finds it from the registers).
bool ambiguousFault(const Outcome& o, const Outcome& u) {
    return o.ended && u.ended && isFault(o.end.kind) && isFault(u.end.kind) && o.end.address == u.end.address &&
           o.end.pc != u.end.pc;
}

std::string ending(const Outcome& s) {
    static const char* const names[8] = {"BKPT", "SVC", "WFI/WFE", "undefined", "unaligned", "bus fault", "write to flash", "other"};
    if (s.timedOut) return "ran past the cycle limit";
    if (s.lockedUp) return "locked up";
    if (!s.ended) return "stopped without an event";
    return std::string(names[endKindOf(s)]) + " at " + hex(s.end.pc) + " (address " + hex(s.end.address) + ")";
}

std::string differenceReport(const Outcome& o, const Outcome& u, const std::string& diff) {
    return "  own: " + ending(o) + "; unicorn: " + ending(u) + "\n" + diff;
}

// The own core's instructions in its run: replayed one step at a time.
int countInstructions(Side& own, const StraightRun& run) {
    prepare(own, run);
    int n = 0;
    while (!own.host.ended && !own.host.timedOut && n < static_cast<int>(cycleLimit)) {
        own.cpu->step();
        ++n;
    }
    return n;
}

Check checkOnce(Side& own, Side& unicorn, Side& stepped, const StraightRun& run, Oracle oracle, std::uint64_t seed) {
    Check c;
    prepare(own, run);
    own.cpu->run();
    const Outcome o = outcomeOf(own);
    c.endKind = endKindOf(o);
    c.lcdWords = static_cast<int>(o.words.size());
    if (oracle == Oracle::straight) {
        prepare(unicorn, run);
        unicorn.cpu->run();
        const Outcome u = outcomeOf(unicorn);
        if (ambiguousFault(o, u)) {
            c.excluded = true;
            return c;
        }
        if (const std::string d = compare(o, u); !d.empty()) {
            c.agree = false;
            c.differences = differenceReport(o, u, d);
        }
        return c;
    }
    // Stepped, with each state before an instruction kept for the interrupts.
    std::vector<Snapshot> before;
    prepare(stepped, run);
    stepFetchingMemory(stepped, run, oracle == Oracle::interrupts ? &before : nullptr);
    const Outcome plain = outcomeOf(stepped);
    if (ambiguousFault(o, plain)) {
        c.excluded = true;
        return c;
    }
    if (const std::string d = compare(o, plain); !d.empty()) {
        c.agree = false;
        c.differences = differenceReport(o, plain, d);
        return c;
    }
    if (oracle != Oracle::interrupts || !plain.ended || plain.end.kind != CoreEventKind::breakpoint) return c;
    // SysTick pending from a cycle inside instruction k - 1 (or at 0), so
    // due at boundary k, for every k up to the BKPT's.
    std::mt19937_64 rng(seed ^ 0x5851'F42D'4C95'7F2Dull);
    const std::size_t last = before.size() - 1;
    bool unicornPrepared = false;
    for (std::size_t k = 0; k <= last; ++k) {
        const std::uint64_t from = k == 0 ? 0 : before[k - 1].cycles + 1, to = before[k].cycles;
        const std::uint64_t deadline = from + (to >= from ? rng() % (to - from + 1) : 0);
        prepare(own, run);
        own.host.deadline = deadline;
        own.cpu->run();
        const Outcome ok = outcomeOf(own);
        std::size_t j = k;
        while (j <= last && before[j].r[static_cast<std::size_t>(CoreRegister::primask)] != 0) ++j;
        Outcome expected = plain;
        if (j <= last) {
            // Its flash, GPIO set-up and watchers as prepared once; the state of the boundary put back.
            if (!unicornPrepared) prepare(unicorn, run);
            unicornPrepared = true;
            restore(unicorn, before[j]);
            unicorn.nvic.reset();
            unicorn.host.clearRun();
            unicorn.host.everyBoundary = false;
            unicorn.host.deadline = 0;  // pending at once
            unicorn.clock.attention = 0;
            unicorn.cpu->run();
            expected = outcomeOf(unicorn);
        }
        if (ambiguousFault(ok, expected)) continue;
        ++c.boundaries;
        if (const std::string d = compare(ok, expected); !d.empty()) {
            c.agree = false;
            c.differences = "  SysTick pending from cycle " + std::to_string(deadline) + ", due before instruction " +
                            std::to_string(k) + " (at " + hex(before[k].r[static_cast<std::size_t>(CoreRegister::pc)]) +
                            ")" + (j != k ? ", taken before instruction " + std::to_string(j) + " (PRIMASK)" : std::string()) +
                            "\n" + differenceReport(ok, expected, d);
            return c;
        }
    }
    return c;
}

}  // namespace

Check check(Side& own, Side& unicorn, Side& stepped, const StraightRun& run, Oracle oracle, std::uint64_t seed) {
    Check c = checkOnce(own, unicorn, stepped, run, oracle, seed);
    c.instructions = countInstructions(own, run);
    return c;
}

StraightRun shrink(Side& own, Side& unicorn, Side& stepped, StraightRun run, Oracle oracle, std::uint64_t seed) {
    for (std::size_t i = run.starts.size(); i-- > 0;) {
        StraightRun t = run;
        const std::uint32_t at = t.starts[i];
        if (t.code[at] == nop) continue;
        const bool wide = isWide(t.code[at]);
        t.code[at] = nop;
        if (wide) t.code[at + 1] = nop;
        const Check c = checkOnce(own, unicorn, stepped, t, oracle, seed);
        if (!c.agree) run = t;
    }
    return run;
}

std::string describe(const StraightRun& run) {
    std::string r;
    char line[96];
    // The run up to its BKPTs (the random halfwords after them left out).
    const std::size_t length = run.code.size() - 16;
    for (std::size_t i = 0; i < length;) {
        const std::uint16_t first = run.code[i];
        const std::uint16_t second = i + 1 < run.code.size() ? run.code[i + 1] : std::uint16_t{0};
        const Decoded d = decodeThumb(first, second);
        const std::uint32_t address = run.base + 2 * static_cast<std::uint32_t>(i);
        if (d.halfwords == 2) std::snprintf(line, sizeof line, "  %08X  %04X %04X  %s\n", address, first, second, nameOf(d.op));
        else std::snprintf(line, sizeof line, "  %08X  %04X       %s\n", address, first, nameOf(d.op));
        r += line;
        i += d.halfwords;
    }
    r += "  words:";
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(line, sizeof line, " %04X", run.code[i]);
        r += line;
    }
    r += "\n  inputs:";
    for (int i = 0; i < 15; ++i) r += std::string(" ") + nameOf(static_cast<CoreRegister>(i)) + "=" + hex(run.regs[static_cast<std::size_t>(i)]);
    r += " flags=" + hex(run.flags) + " primask=" + std::to_string(run.primask) + "\n  flash: " +
         (run.flash.model == FlashModel::uncached ? "uncached" : "prefetch") + ", " + std::to_string(run.flash.waitStates) +
         " wait states; GPIO clock " + (run.gpio.clockOn ? "on" : "off");
    for (std::size_t p = 0; p < 3; ++p)
        r += "; port " + std::to_string(p) + " dir " + hex(run.gpio.dir[p]) + " mask " + hex(run.gpio.mask[p]) + " out " + hex(run.gpio.out[p]);
    if (run.gpio.listenMask != 0) r += "; a watcher of port " + std::to_string(run.gpio.listenPort) + " pins " + hex(run.gpio.listenMask);
    r += "\n  SysTick handler:";
    for (std::uint16_t w : run.handler) {
        std::snprintf(line, sizeof line, " %04X", w);
        r += line;
    }
    r += "\n";
    return r;
}

}  // namespace emu::diff
