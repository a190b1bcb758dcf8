// The own core's blocks: a straight run of code where a branch lands,
// copied from the region's slots with handlers that only hold while the
// whole run ends before the next boundary (own_cpu.hpp).
#include <algorithm>

#include "own_block_plan.hpp"
#include "own_cpu.hpp"
#include "emu/peripherals/gpio_pins.hpp"

namespace emu {

using own::Handler;

namespace {

// The flags, as bits: which ones an instruction sets and which ones it reads.
constexpr unsigned flagN = 1, flagZ = 2, flagC = 4, flagV = 8, allFlags = 15;

// The flags d sets whatever its operands (a shift by a register may leave C).
unsigned flagsSet(const Decoded& d) {
    switch (d.op) {
    case Op::lslImm: return d.imm == 0 ? flagN | flagZ : flagN | flagZ | flagC;
    case Op::lsrImm: case Op::asrImm: return flagN | flagZ | flagC;
    case Op::addReg: case Op::subReg: case Op::addImm3: case Op::subImm3: case Op::addImm8: case Op::subImm8:
    case Op::cmpImm: case Op::adcReg: case Op::sbcReg: case Op::rsbImm0: case Op::cmpReg: case Op::cmnReg: case Op::cmpHi:
        return allFlags;
    case Op::movImm: case Op::andReg: case Op::eorReg: case Op::orrReg: case Op::bicReg: case Op::mvnReg: case Op::mulReg:
    case Op::tstReg: case Op::lslReg: case Op::lsrReg: case Op::asrReg: case Op::rorReg:
        return flagN | flagZ;
    default: return 0;
    }
}

// Whether the run may go on past d with nobody but the next instruction
// seeing the flags: d neither touches memory (a fault there stacks them),
// nor branches, nor calls the host.
bool flagsPassThrough(const Decoded& d, Handler alone) {
    if (flagsSet(d) != 0) return true;
    switch (alone) {
    case Handler::addPlain: case Handler::movPlain: case Handler::adr: case Handler::addSpRd: case Handler::addSpImm:
    case Handler::subSpImm: case Handler::sxth: case Handler::sxtb: case Handler::uxth: case Handler::uxtb: case Handler::rev:
    case Handler::rev16: case Handler::revsh: case Handler::hint: case Handler::addHi: case Handler::movHi:
        return true;
    default: return false;
    }
}

// The flags d reads before it sets any (a pass-through instruction).
unsigned flagsRead(const Decoded& d) { return d.op == Op::adcReg || d.op == Op::sbcReg ? flagC : 0; }

// Whether d may be in a block: it neither changes the boundary (CPSIE,
// MSR), nor sleeps or raises an event on its own, nor is unknown.
bool blockable(const Decoded& d) {
    switch (d.op) {
    case Op::cpsie: case Op::msr: case Op::wfe: case Op::wfi: case Op::svc: case Op::bkpt: case Op::udf:
    case Op::undefined: case Op::watched: case Op::undecoded:
        return false;
    default: return true;
    }
}

// A bus write's four: STR and STRB with immediate offsets, and a pause
// that leaves the last store's registers as they are.
bool isBusWrite(const Decoded* d, const Handler* alone) {
    if (d[0].op != Op::strImm || d[1].op != Op::strbImm || d[3].op != Op::strbImm) return false;
    if (alone[2] == Handler::hint) return true;
    return (alone[2] == Handler::addPlain || alone[2] == Handler::movPlain) && d[2].rd != d[3].rd && d[2].rd != d[3].rn;
}

constexpr std::uint32_t maxBlockHalfwords = 2048;
constexpr std::size_t minBlockInstructions = 4;

}  // namespace

std::vector<Handler> own::blockHandlers(const std::vector<Decoded>& run) {
    const std::size_t n = run.size();
    std::vector<Handler> h(n, Handler::count);
    std::vector<Handler> alone(n);
    for (std::size_t k = 0; k < n; ++k) alone[k] = handlerFor(run[k]);

    // Flags: from the end back, the ones that someone may read. At the end,
    // and before anything that may end the run early, all of them.
    unsigned live = allFlags;
    std::vector<bool> bare(n, false);
    for (std::size_t k = n; k-- > 0;) {
        const Decoded& d = run[k];
        if (!flagsPassThrough(d, alone[k])) {
            live = allFlags;
            continue;
        }
        const unsigned set = flagsSet(d);
        if (set != 0 && (live & set) == 0 && bareOf(d) != Handler::count) bare[k] = true;
        // A shift by a register may leave C as it was: it sets N and Z only for sure.
        const bool mayKeepC = d.op == Op::lslReg || d.op == Op::lsrReg || d.op == Op::asrReg || d.op == Op::rorReg;
        live = (live & ~(mayKeepC ? flagN | flagZ : set)) | flagsRead(d);
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (!bare[k]) continue;
        h[k] = bareOf(run[k]);
        // A bare LSRS and a bare LSLS of its result, or an ADDS of it, keep
        // the value in a host register.
        if (k + 1 < n && run[k].op == Op::lsrImm) {
            const Decoded& next = run[k + 1];
            if (next.op == Op::lslImm && next.imm != 0 && next.rn == run[k].rd && bare[k + 1]) h[k] = Handler::lsrLslBare;
            else if (next.op == Op::addReg && next.rm == run[k].rd && !bare[k + 1]) h[k] = Handler::lsrBareAdd;
        }
    }
    // Bus writes: a word store, a byte store, a one-cycle pause, a byte store.
    for (std::size_t k = 0; k + 3 < n; ++k) {
        if (!isBusWrite(&run[k], &alone[k])) continue;
        h[k] = Handler::busWrite;
        // An instruction before it that made a pair with the store runs alone.
        if (k > 0 && h[k - 1] == Handler::count && run[k - 1].halfwords == 1 && pairOf(run[k - 1], run[k]) != Handler::count)
            h[k - 1] = alone[k - 1];
        k += 3;
    }
    // Planned bus writes: all of them alike, their registers kept by the run.
    const BusRegisters bus = busRegistersOf(run, h);
    if (bus.planned)
        for (Handler& x : h)
            if (x == Handler::busWrite) x = bus.only ? Handler::busWriteSteady : Handler::busWritePlanned;
    // The rest: the copy's form of what the region's slot runs, the pair an
    // instruction starts with the next one of the run, or it alone.
    for (std::size_t k = 0; k < n; ++k) {
        if (h[k] == Handler::busWrite || h[k] == Handler::busWritePlanned || h[k] == Handler::busWriteSteady) {
            k += 3;  // (its handler runs all four)
            continue;
        }
        if (h[k] != Handler::count && h[k] != alone[k]) continue;
        if (h[k] == Handler::count && k + 1 < n && run[k].halfwords == 1) {
            const Handler pair = pairOf(run[k], run[k + 1]);
            if (pair != Handler::count) {
                if (inBlockOf(pair) != Handler::count) h[k] = inBlockOf(pair);
                continue;
            }
        }
        if (inBlockOf(alone[k]) != Handler::count) h[k] = inBlockOf(alone[k]);
    }
    // Longer runs as one (a table's index from two coordinates, a load
    // through a loaded index, a steady bus write and the ADD after it).
    for (std::size_t k = 0; k < n; ++k) {
        if (h[k] == Handler::lsrLslBare && k + 3 < n && h[k + 2] == Handler::lsrBareAdd) {
            h[k] = Handler::shiftsAddIn;
            k += 3;
        } else if (h[k] == Handler::ldrbLslIn && k + 2 < n && h[k + 2] == Handler::ldrRegIn) {
            h[k] = Handler::ldrbLslLdrIn;
            k += 2;
        } else if (h[k] == Handler::busWriteSteady && k + 4 < n && h[k + 4] == Handler::addPlainIn) {
            h[k] = Handler::busWriteSteadyAdd;
            k += 4;
        }
    }
    return h;
}

own::BusRegisters own::busRegistersOf(const std::vector<Decoded>& run, const std::vector<Handler>& handlers) {
    BusRegisters b;
    std::uint32_t written = 0;
    bool any = false, alike = true, otherStores = false;
    for (std::size_t k = 0; k < run.size(); ++k) {
        written |= registersWritten(run[k]);
        const Handler h = handlers[k];
        if (h != Handler::busWrite && h != Handler::busWritePlanned && h != Handler::busWriteSteady &&
            h != Handler::busWriteSteadyAdd) {
            otherStores = otherStores || memoryShape(run[k]).write;
            continue;
        }
        for (std::size_t i = k + 1; i < k + 4; ++i) written |= registersWritten(run[i]);
        const Decoded &data = run[k], &low = run[k + 1], &high = run[k + 3];
        k += 3;
        if (low.rn != high.rn || low.imm != high.imm) alike = false;
        if (!any) {
            b.dataBase = data.rn;
            b.dataOffset = data.imm;
            b.latchBase = low.rn;
            b.latchOffset = low.imm;
            b.highValue = high.rd;
            any = true;
        } else if (data.rn != b.dataBase || data.imm != b.dataOffset || low.rn != b.latchBase || low.imm != b.latchOffset ||
                   high.rd != b.highValue) {
            alike = false;
        }
    }
    const std::uint32_t kept = 1u << b.dataBase | 1u << b.latchBase | 1u << b.highValue;
    b.planned = any && alike && (written & kept) == 0;
    b.only = b.planned && !otherStores;
    return b;
}

OwnCpu::Slot* OwnCpu::fastSlotOf(std::uint32_t address) {
    if (address < flashSize_) return &regions_[0].slots[address >> 1];
    if (address - ramBase_ < ramSize_) return &ramSlots_[(address - ramBase_) >> 1];
    return nullptr;
}

OwnCpu::Slot* OwnCpu::homeOf(Slot* s) { return s->inCopy ? fastSlotOf(s->address) : s; }

void OwnCpu::markHead(Slot& s) {
    if (!blocksOn_ || s.headWanted) return;
    s.headWanted = true;
    if (s.d.op != Op::undecoded) pendingHeads_.push_back(&s);
}

void OwnCpu::buildPending() {
    while (!pendingHeads_.empty()) {
        Slot* head = pendingHeads_.back();
        pendingHeads_.pop_back();
        if (head->d.op != Op::undecoded) buildBlock(*head, head->address < flashSize_ ? regions_[0] : regions_[1]);
    }
}

void OwnCpu::buildBlock(Slot& head, Region& region) {
    if (!blocksOn_ || head.block != 0 || head.handler == refOf(Handler::watched)) return;
    if (&region != &regions_[0] && &region != &regions_[1]) return;  // copies go back by fastSlot's regions
    ++decoding_;  // (no block is made while this one is)
    // The run: decoded instructions that may be in a block, up to the first
    // that ends a straight run (included) or a watched one (left out).
    std::vector<std::uint32_t> at;  // the instructions' slot indexes
    std::uint32_t i = (head.address - region.base) >> 1;
    const std::uint32_t first = i;
    const auto slotCount = static_cast<std::uint32_t>(region.slots.size()) - 2;
    while (i < slotCount && i - first < maxBlockHalfwords) {
        Slot& s = region.slots[i];
        if (s.d.op == Op::undecoded) decodeSlot(s, region, region.base + 2 * i);
        if (s.handler == refOf(Handler::watched) || !blockable(s.d)) break;
        if (2 * i + 2u * s.d.halfwords > region.size) break;
        at.push_back(i);
        i += s.d.halfwords;
        if (s.d.end != BlockEnd::none) break;
    }
    --decoding_;
    if (at.size() < minBlockInstructions) return;

    auto b = std::make_unique<Block>();
    b->base = head.address;
    b->end = region.base + 2 * i;
    b->headHandler = head.handler;
    b->slots.assign(region.slots.begin() + first, region.slots.begin() + i);
    for (Slot& c : b->slots) c.inCopy = true;
    // Two slots past the end that go back to the region's slots.
    for (int k = 0; k < 2; ++k) {
        Slot exit;
        exit.address = b->end + 2u * static_cast<std::uint32_t>(k);
        exit.handler = refOf(Handler::blockExit);
        exit.inCopy = true;
        exit.target = exit.address - region.base < region.size ? &region.slots[(exit.address - region.base) >> 1] : nullptr;
        b->slots.push_back(exit);
    }
    const auto copyOf = [&](std::uint32_t index) -> Slot& { return b->slots[index - first]; };

    // Its most cycles: each instruction in sequence (the head as reached by
    // a branch), a taken B<cond>'s cycle more, and every data read from flash waiting.
    std::uint32_t cycles = std::max(head.cost, head.branchCost);
    for (std::size_t k = 1; k < at.size(); ++k) cycles += region.slots[at[k]].cost;
    for (std::uint32_t index : at) {
        const Slot& s = region.slots[index];
        if (s.d.op == Op::bcond) cycles += 1;
        const MemoryShape m = memoryShape(s.d);
        if (m.access && !m.write) cycles += flashDataWait_ * m.count;
    }
    b->maxCycles = cycles;

    // The copy's own handlers.
    std::vector<Decoded> run;
    for (std::uint32_t index : at) run.push_back(region.slots[index].d);
    const std::vector<Handler> own = own::blockHandlers(run);
    b->bus = own::busRegistersOf(run, own);
    for (std::size_t k = 0; k < at.size(); ++k) {
        if (own[k] == Handler::count) continue;
        Slot& c = copyOf(at[k]);
        c.handler = refOf(own[k]);
        if (own[k] == Handler::busWrite || own[k] == Handler::busWritePlanned || own[k] == Handler::busWriteSteady ||
            own[k] == Handler::busWriteSteadyAdd)
            c.fused = static_cast<std::uint8_t>(copyOf(at[k + 1]).cost + copyOf(at[k + 2]).cost + copyOf(at[k + 3]).cost - 3);
    }

    for (std::uint32_t index : at) region.slots[index].covered = true;
    // (The place of a dead block, if there is one: code rewritten again and
    // again makes no more of them.)
    std::uint32_t index;
    if (!freeBlocks_.empty()) {
        index = freeBlocks_.back();
        freeBlocks_.pop_back();
        blocks_[index] = std::move(b);
    } else {
        index = static_cast<std::uint32_t>(blocks_.size());
        blocks_.push_back(std::move(b));
    }
    head.block = index + 1;
    head.handler = refOf(Handler::blockEntry);
}

void OwnCpu::planBus(const Block& b) {
    busPlan_.drop();
    const CoreMemory::DirectDevice& dev = direct0_;
    if (dev.quietStore != &GpioPins::quietStore || (*dev.clockGate & dev.clockMask) == 0) return;
    GpioPins& pins = *static_cast<GpioPins*>(dev.quietContext);
    // The checks of busWriteQuiet that hold for every bus write of the run:
    // the registers they use stay as they are.
    const std::uint32_t dataOffset = st_.r[b.bus.dataBase] + b.bus.dataOffset - dev.base;
    const std::uint32_t latchOffset = st_.r[b.bus.latchBase] + b.bus.latchOffset - dev.base;
    if (latchOffset != pins.latchOffset || (st_.r[b.bus.highValue] & 1u) == 0) return;
    if (dataOffset - GpioPins::mpinRegs >= 4u * GpioPins::ports || (dataOffset & 3u) != 0) return;
    BusPlan& p = busPlan_;
    p.dataPort = (dataOffset - GpioPins::mpinRegs) >> 2;
    p.latchPort = pins.latchPort;
    p.samePort = p.dataPort == p.latchPort;
    const std::uint32_t dataPins = GpioPins::pinMask[p.dataPort], latchPins = GpioPins::pinMask[p.latchPort];
    p.keep = pins.mask[p.dataPort] & dataPins;
    p.take = ~pins.mask[p.dataPort] & dataPins;
    p.dataDir = pins.dir[p.dataPort] & dataPins;
    p.dataUndriven = ~pins.dir[p.dataPort] & dataPins;
    p.dataWatched = pins.watched[p.dataPort];
    p.latchPin = pins.latchPin;
    p.latchDir = pins.dir[p.latchPort] & latchPins;
    p.latchUndriven = ~pins.dir[p.latchPort] & latchPins;
    p.pins = &pins;
    if (!b.bus.only || p.samePort) return;
    // Steady: the latch port as each write leaves it (WR low moving nothing
    // else, WR an output that rises), the data port's pins that stay.
    const std::uint32_t out = pins.out[p.latchPort], before = pins.level[p.latchPort];
    const std::uint32_t lowLevel = (out & ~p.latchPin & p.latchDir) | (before & p.latchUndriven);
    p.highOut = out | p.latchPin;
    p.highLevel = (p.highOut & p.latchDir) | (lowLevel & p.latchUndriven);
    if (((before ^ lowLevel) & ~p.latchPin) != 0 || (p.highLevel & ~lowLevel) == 0) return;
    p.keptOut = pins.out[p.dataPort] & p.keep;
    p.undrivenLevel = pins.level[p.dataPort] & p.dataUndriven;
    p.word = pins.latchSteady != nullptr && pins.latchSteady(pins.latchContext, p.dataPort, p.take) ? pins.latchWord : nullptr;
    p.steady = true;
}

void OwnCpu::killBlock(std::uint32_t index) {
    std::unique_ptr<Block>& b = blocks_[index];
    if (!b) return;
    b->dead = true;
    // The head decodes again, and makes its block again, when next reached.
    if (Slot* head = fastSlotOf(b->base)) {
        head->block = 0;
        head->d.op = Op::undecoded;
        head->handler = refOf(Handler::undecoded);
        head->cost = 0;
        head->branchCost = 1;
    }
    deadBlocks_.push_back(std::move(b));
    freeBlocks_.push_back(index);
}

void OwnCpu::killBlocksAt(std::uint32_t address) {
    for (std::uint32_t i = 0; i < blocks_.size(); ++i) {
        const Block* b = blocks_[i].get();
        if (b != nullptr && address - b->base < b->end - b->base) killBlock(i);
    }
}

void OwnCpu::killAllBlocks() {
    for (std::uint32_t i = 0; i < blocks_.size(); ++i) killBlock(i);
}

void OwnCpu::setBlocks(bool on) {
    if (on == blocksOn_) return;
    blocksOn_ = on;
    if (!on) killAllBlocks();
}

}  // namespace emu
