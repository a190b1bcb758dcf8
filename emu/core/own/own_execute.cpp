// The own core's interpreter loop: handlers threaded through the decoded
// slots, each one an instruction's meaning (own_ops.hpp) and how it goes on.
#include <bit>
#include <type_traits>

#include "little_endian.hpp"
#include "emu/peripherals/gpio_pins.hpp"
#include "own_cpu.hpp"

namespace emu {

using own::Handler;

namespace {

// A direct device's quiet store. The GPIO's is made inline: it is every
// fourth instruction of the demo's pixel loop, and called through the
// pointer it cost the demo's first 20 frames 9 % more host instructions
// (callgrind: 610 million instead of 559).
__attribute__((always_inline)) inline bool quietStore(const CoreMemory::DirectDevice& d, std::uint32_t offset, unsigned size,
                                                      std::uint32_t value) {
    if (d.quietStore == &GpioPins::quietStore) return static_cast<GpioPins*>(d.quietContext)->storeQuiet(offset, size, value);
    return d.quietStore(d.quietContext, offset, size, value);
}

}  // namespace

// The one place the loop's state (execute()'s locals) goes to the members
// and comes back, around a call to the host (IN_MEMORY there): the clock
// with the running charge in it, charged_ that charge, pc_ and branched_,
// which the host sees and may change (and the attention).
__attribute__((always_inline)) inline void OwnCpu::toMemory(At at, const Slot* s, std::uint64_t cycles, std::uint32_t cost,
                                                            std::uint32_t nextPc, bool taken) {
    switch (at) {
    case At::inside:  // in the instruction in s
        clock_.cycles = cycles + cost;
        charged_ = cost;
        pc_ = s->address;
        branched_ = false;
        return;
    case At::between:  // at the boundary at cycles, before nextPc
        clock_.cycles = cycles;
        charged_ = cost;
        pc_ = nextPc;
        branched_ = taken;
        return;
    case At::before:  // before the instruction in s, nothing of it charged
        clock_.cycles = cycles;
        charged_ = 0;
        pc_ = s->address;
        branched_ = taken;
        return;
    }
}

__attribute__((always_inline)) inline void OwnCpu::fromMemory(At at, std::uint64_t& cycles, std::uint32_t& cost, std::uint64_t& limit,
                                                              std::uint32_t& nextPc, bool& taken, bool single) const {
    switch (at) {
    case At::inside:
        cost = charged_;
        cycles = clock_.cycles - cost;
        limit = limitOf(single);
        return;
    case At::between:
        cycles = clock_.cycles;
        cost = charged_;
        nextPc = pc_;
        taken = branched_;
        return;
    case At::before:
        cycles = clock_.cycles;
        limit = limitOf(single);
        return;
    }
}

void OwnCpu::execute(Mode mode) {
#if defined(EMU_OWN_SWITCH_DISPATCH)
    if (mode == Mode::publish) return;
    const auto ref = [](Handler h) { return h; };
    Handler next{};
#define DISPATCH(to)    \
    do {                \
        next = (to);    \
        goto dispatch;  \
    } while (false)
#else
    // The handlers' code, in Handler order (own_handlers.hpp).
    static const void* const table[] = {
#define EMU_OWN_OP_LABEL(name, mnemonic) &&L_##name,
#define EMU_OWN_LABEL(name) &&L_##name,
#define EMU_OWN_CONDITION_LABEL(name, condition) &&L_##name,
        EMU_THUMB_OPS(EMU_OWN_OP_LABEL) EMU_OWN_EXTRA_HANDLERS(EMU_OWN_LABEL, EMU_OWN_CONDITION_LABEL)
#undef EMU_OWN_OP_LABEL
#undef EMU_OWN_LABEL
#undef EMU_OWN_CONDITION_LABEL
    };
    static_assert(sizeof table / sizeof table[0] == own::handlerCount);
    if (mode == Mode::publish) {
        handlers_ = table;
        return;
    }
    const auto ref = [](Handler h) { return table[static_cast<std::size_t>(h)]; };
#define DISPATCH(to) goto*(to)
#endif
    stop_ = false;
    deadBlocks_.clear();  // the loop stands in none of their copies now
    CoreClock& clock = clock_;
    own::CoreState& st = st_;
    Slot* const flashSlots = regions_[0].slots.data();
    const std::uint32_t flashEnd = regions_[0].size;
    std::uint8_t* const flashData = flashData_;
    Slot* const ramSlots = ramSlots_;
    std::uint8_t* const ramData = ramData_;
    const std::uint32_t ramBase = ramBase_, ramSize = ramSize_;
    const std::uint8_t* const ramCodeLines = ramCodeLines_.data();

    // The loop's state, in locals (registers):
    //   s       the slot of the running instruction (its address: s->address)
    //   cycles  the cycle it began at (its accesses are made at this cycle)
    //   cost    its cycles so far (charged when it ends)
    //   limit   end the fast path at the first boundary with cycles >= limit:
    //           the clock's attention, or 0 to step, observe or stop
    // Between instructions (the slow paths): cycles is the boundary's cycle,
    // cost the instruction's cycles that ended there, nextPc and taken where
    // and how it goes on.
    Slot* s = nullptr;
    std::uint64_t cycles = 0, limit = 0;
    std::uint32_t cost = 0, nextPc = 0;
    bool taken = false;
    const bool single = mode == Mode::step;
    const auto limitNow = [&]() __attribute__((always_inline)) { return limitOf(single); };

    // A call to the host, with that state in the members. Inside an
    // instruction of a block's copy, the run goes on in the region's slots:
    // the host may have moved the boundary or changed the code.
#define IN_MEMORY(at, ...)                                                    \
    do {                                                                      \
        toMemory(At::at, s, cycles, cost, nextPc, taken);                     \
        __VA_ARGS__;                                                          \
        fromMemory(At::at, cycles, cost, limit, nextPc, taken, single);       \
        if (At::at == At::inside && s->inCopy) s = homeOf(s);                 \
    } while (false)

    // The slot of pc in flash or SRAM0, else null.
    const auto fastSlot = [&](std::uint32_t pc) __attribute__((always_inline)) -> Slot* {
        if (pc < flashEnd) return flashSlots + (pc >> 1);
        if (pc - ramBase < ramSize) return ramSlots + ((pc - ramBase) >> 1);
        return nullptr;
    };

// How a handler goes on. The end of a 16-bit instruction (NEXT) or a 32-bit
// one that goes on with the next:
#define NEXT_BY(halfwords)                  \
    do {                                    \
        cycles += cost;                     \
        if (cycles >= limit) goto slowNext; \
        s += (halfwords);                   \
        cost = s->cost;                     \
        DISPATCH(s->handler);               \
    } while (false)
#define NEXT NEXT_BY(1)
// The same in a block's copy, where no boundary falls before its end.
#define NEXT_IN_BLOCK_NO_DISPATCH \
    do {                          \
        cycles += cost;           \
        ++s;                      \
        cost = s->cost;           \
    } while (false)
#define NEXT_IN_BLOCK         \
    do {                      \
        cycles += cost;       \
        ++s;                  \
        cost = s->cost;       \
        DISPATCH(s->handler); \
    } while (false)
// A taken branch to the address to (even).
#define JUMP(to)                                                   \
    do {                                                           \
        cycles += cost;                                            \
        nextPc = (to);                                             \
        if (cycles >= limit || (s = fastSlot(nextPc)) == nullptr) goto slowJump; \
        cost = s->branchCost;                                      \
        DISPATCH(s->handler);                                      \
    } while (false)
// A taken B, B<cond> or BL: its target's slot is known unless outside flash and SRAM0.
#define JUMP_TARGET                                            \
    do {                                                       \
        cycles += cost;                                        \
        if (cycles >= limit || s->target == nullptr) {         \
            nextPc = s->address + 4u + s->d.imm;               \
            goto slowJump;                                     \
        }                                                      \
        s = s->target;                                         \
        cost = s->branchCost;                                  \
        DISPATCH(s->handler);                                  \
    } while (false)
// After a call to the host that may have moved the PC: on at pc_.
#define RESUME             \
    do {                   \
        nextPc = pc_;      \
        taken = branched_; \
        goto resume;       \
    } while (false)

    // Loads and stores: SRAM0 and flash inline, then the first direct
    // device's quiet store (a direct call that needs no register state),
    // else the slow path through the host. False after a fault or a stop.
    // (Without telling a data watcher: the caller does, once the value is in
    // its register, so that the value need not live in memory across the call.)
    const auto loadQuiet = [&](std::uint32_t address, unsigned size, std::uint32_t& value) __attribute__((always_inline)) {
        if ((address & (size - 1)) != 0) {
            IN_MEMORY(inside, fault(CoreEventKind::unaligned, address, size, false));
            return false;
        }
        const std::uint32_t offset = address - ramBase;
        if (offset < ramSize) {
            value = own::readLe(ramData + offset, size);
        } else if (address < flashEnd) {
            value = own::readLe(flashData + address, size);
            cost += flashDataWait_;
        } else {
            std::uint32_t slow = 0;  // (not value itself, which then need not live in memory)
            bool ok;
            IN_MEMORY(inside, ok = loadSlow(address, size, slow));
            value = slow;
            return ok;
        }
        return true;
    };
    const auto loaded = [&](std::uint32_t address, unsigned size) __attribute__((always_inline)) {
        if (watchData_) IN_MEMORY(inside, host_.dataAccess(address, size, false, s->address));
    };
    // A load in a block's copy: SRAM0 or flash, aligned, else false (and
    // nothing done: the form outside blocks then makes the access).
    const auto loadInBlock = [&](std::uint32_t address, unsigned size, std::uint32_t& value) __attribute__((always_inline)) {
        if ((address & (size - 1)) != 0) return false;
        const std::uint32_t offset = address - ramBase;
        if (offset < ramSize) {
            value = own::readLe(ramData + offset, size);
            return true;
        }
        if (address < flashEnd) {
            value = own::readLe(flashData + address, size);
            cost += flashDataWait_;
            return true;
        }
        return false;
    };
    const auto load = [&](std::uint32_t address, unsigned size, std::uint32_t& value) __attribute__((always_inline)) {
        if (!loadQuiet(address, size, value)) return false;
        loaded(address, size);
        return true;
    };
    const auto store = [&](std::uint32_t address, unsigned size, std::uint32_t value) __attribute__((always_inline)) {
        if ((address & (size - 1)) != 0) {
            IN_MEMORY(inside, fault(CoreEventKind::unaligned, address, size, true));
            return false;
        }
        const std::uint32_t offset = address - ramBase;
        if (offset >= ramSize) {
            const CoreMemory::DirectDevice& d = direct0_;
            if (address - d.base < d.size && (*d.clockGate & d.clockMask) != 0) {
                const std::uint32_t at = address - d.base;
                if (quietStore(d, at, size, value)) {
                    cost -= 1;  // the I/O port
                    return true;
                }
                if (d.write(d.context, at, size, value, cycles)) {
                    cost -= 1;
                    busPlan_.drop();  // (the pins' registers may have changed)
                    if (clock.attention < limit) {
                        limit = clock.attention;
                        s = homeOf(s);  // (a block's copy held only before this boundary)
                    }
                    return true;
                }
            }
            bool ok;
            IN_MEMORY(inside, ok = storeSlow(address, size, value));
            return ok;
        }
        own::writeLe(ramData + offset, size, value);
        if (ramCodeLines[offset >> 5] != 0) {
            clearSlots(regions_[1], offset, size);
            s = homeOf(s);  // the code may be a block's: its copy is out of date
        }
        if (watchData_) IN_MEMORY(inside, host_.dataAccess(address, size, true, s->address));
        return true;
    };

    // The end of a bus write made as one step: its pause (an ADD or MOV of
    // high registers, or a hint), its cycles (Slot::fused: each store 1
    // cycle less, the I/O port), and s at the instruction after the four.
    const auto busWriteDone = [&]() __attribute__((always_inline)) {
        const Slot& pause = s[2];
        if (pause.alone == Handler::addPlain) own::addPlain(st, pause.d);
        else if (pause.alone == Handler::movPlain) own::movPlain(st, pause.d);
        cycles += cost + s->fused;
        s += 4;
        cost = s->cost;
    };
    // A bus write by the steady part of the plan (OwnCpu::BusPlan), when it
    // holds: the data port's new levels from the value alone, the latch
    // port's as planned, the word to the latch's listener; then s at the
    // instruction after the four. False: nothing done.
    const auto steadyBusWrite = [&]() __attribute__((always_inline)) {
        const BusPlan& plan = busPlan_;
        if (!plan.steady || (st.r[s[1].d.rd] & 1u) != 0) return false;
        GpioPins& pins = *plan.pins;
        const unsigned pd = plan.dataPort;
        const std::uint32_t dataOut = plan.keptOut | (st.r[s[0].d.rd] & plan.take);
        const std::uint32_t dataLevel = (dataOut & plan.dataDir) | plan.undrivenLevel;
        if (((pins.level[pd] ^ dataLevel) & plan.dataWatched) != 0) return false;
        pins.out[pd] = dataOut;
        pins.level[pd] = dataLevel;
        pins.out[plan.latchPort] = plan.highOut;
        pins.level[plan.latchPort] = plan.highLevel;
        if (plan.word != nullptr) plan.word(pins.latchContext, dataLevel);
        else pins.latch(pins.latchContext);
        busWriteDone();
        return true;
    };

    // Entry: on at pc_, as the members say.
    fromMemory(At::between, cycles, cost, limit, nextPc, taken, single);
    goto enter;

resume:
    // After an instruction that called the host (nextPc, taken set).
    cycles += cost;
    if (cycles >= limit || (s = fastSlot(nextPc)) == nullptr) goto slow;
    cost = taken ? s->branchCost : s->cost;
    DISPATCH(s->handler);

slowNext:
    nextPc = s->address + 2u * s->d.halfwords;
    taken = false;
    goto slow;
slowJump:
    taken = true;
slow:
    // The instruction in s ended at cycles; on at nextPc.
    if (observe_)
        IN_MEMORY(between, host_.executed(s->address, 2u * s->d.halfwords, cost, s->d.end, taken || pcWritten_));
    if (single || stop_) {
        toMemory(At::between, s, cycles, cost, nextPc, taken);
        return;
    }
enter:
    // A boundary at cycles, before the instruction at nextPc.
    if (cycles >= clock.attention) {
        IN_MEMORY(between, host_.boundary(nextPc));
        if (stop_) return;
        pcWritten_ = false;
    }
    limit = limitNow();
    if ((s = fastSlot(nextPc)) == nullptr && (s = slotAt(nextPc)) == nullptr) goto fetchFault;
    cost = taken ? s->branchCost : s->cost;
    DISPATCH(s->handler);

fetchFault: {
    // Nothing to fetch at nextPc (the boundary before it: cycles, cost).
    CoreEvent e{CoreEventKind::busFault};
    e.pc = e.address = nextPc;
    e.fetch = true;
    e.size = 2;
    IN_MEMORY(between, raise(e));
    if (stop_ || single) return;
    goto enter;
}
faulted:
    // The access faulted (the host entered HardFault or stops the run); the
    // members are up to date (the access put them there for the host).
    if (single || stop_) return;
    cycles += cost;
    nextPc = pc_;
    taken = branched_;
    goto enter;

#if defined(EMU_OWN_SWITCH_DISPATCH)
dispatch:
    switch (next) {
#define EMU_OWN_OP_CASE(name, mnemonic) case Handler::name: goto L_##name;
#define EMU_OWN_CASE(name) case Handler::name: goto L_##name;
#define EMU_OWN_CONDITION_CASE(name, condition) case Handler::name: goto L_##name;
        EMU_THUMB_OPS(EMU_OWN_OP_CASE) EMU_OWN_EXTRA_HANDLERS(EMU_OWN_CASE, EMU_OWN_CONDITION_CASE)
#undef EMU_OWN_OP_CASE
#undef EMU_OWN_CASE
#undef EMU_OWN_CONDITION_CASE
    case Handler::count: break;
    }
    return;
#endif

L_undecoded: {
    // Decodes the slot; past the end of a region, finds the address's own slot.
    const bool viaBranch = cost != 0;
    nextPc = s->address;
    if ((s = slotAt(nextPc)) == nullptr) {
        taken = viaBranch;
        goto fetchFault;
    }
    cost = viaBranch ? s->branchCost : s->cost;
    DISPATCH(s->handler);
}
L_blockEntry: {
    // Its copy, if the whole run, at its most cycles, ends before the
    // boundary; else the head's own handler, and the run slot by slot.
    if (!deadBlocks_.empty()) deadBlocks_.clear();  // (the loop stands in a region's slot)
    Block& b = *blocks_[s->block - 1];
    if (cycles + b.maxCycles < limit && !watchData_) {
        ++blockRuns_;
        if (b.bus.planned) planBus(b);
        s = b.slots.data();  // (its costs are the head's)
#if defined(EMU_OWN_NATIVE)
        // Its native code, if any, to where the copy goes on.
        if (nativeOn_) {
            if (const std::uint32_t k = enterNative(b); k != 0) {
                cycles += cost + b.nativeAfter[k] + nativeContext_.waits;
                s += k;
                cost = s->cost;
            }
        }
#endif
        DISPATCH(s->handler);
    }
    DISPATCH(b.headHandler);
}
L_blockExit:
    // Reached in sequence past a copy's end: the region's slot there.
    if (s->target == nullptr) {
        cost = 0;  // (as in sequence)
        goto L_undecoded;
    }
    s = s->target;
    cost = s->cost;
    DISPATCH(s->handler);
L_watched:
    if (s->address == resumeAt_) {
        resumeAt_ = noResume;
    } else {
        taken = cost != s->cost;
        bool stopHere;
        IN_MEMORY(before, stopHere = host_.watched(s->address));
        if (stopHere) {
            resumeAt_ = s->address;
            return;
        }
    }
    DISPATCH(ref(s->alone));

#define D (s->d)
    // The instructions that neither branch nor touch memory: their meaning and NEXT.
#define PLAIN(name) \
    L_##name:       \
    own::name(st, D); \
    NEXT;
#define PLAIN_AT_PC(name) \
    L_##name:             \
    own::name(st, D, s->address); \
    NEXT;
    PLAIN(lslImm) PLAIN(lsrImm) PLAIN(asrImm) PLAIN(movsReg)
    PLAIN(addReg) PLAIN(subReg) PLAIN(addImm3) PLAIN(subImm3) PLAIN(movImm) PLAIN(cmpImm) PLAIN(addImm8) PLAIN(subImm8)
    PLAIN(andReg) PLAIN(eorReg) PLAIN(orrReg) PLAIN(bicReg) PLAIN(mvnReg) PLAIN(mulReg) PLAIN(tstReg)
    PLAIN(lslReg) PLAIN(lsrReg) PLAIN(asrReg) PLAIN(rorReg)
    PLAIN(adcReg) PLAIN(sbcReg) PLAIN(rsbImm0) PLAIN(cmpReg) PLAIN(cmnReg)
    PLAIN_AT_PC(addHi) PLAIN_AT_PC(cmpHi) PLAIN_AT_PC(movHi) PLAIN(addPlain) PLAIN(movPlain)
    PLAIN_AT_PC(adr) PLAIN(addSpRd) PLAIN(addSpImm) PLAIN(subSpImm)
    PLAIN(sxth) PLAIN(sxtb) PLAIN(uxth) PLAIN(uxtb) PLAIN(rev) PLAIN(rev16) PLAIN(revsh)
    PLAIN(cpsid)
#undef PLAIN
#undef PLAIN_AT_PC
    L_hint: NEXT;
    L_dsb:
    L_dmb:
    L_isb: NEXT_BY(2);
    L_mrs:
        st.r[D.rd] = readSpecial(D.imm);
        NEXT_BY(2);
    L_msr:
        // (PRIMASK cleared makes the attention due.)
        IN_MEMORY(inside, writeSpecial(D.imm, st.r[D.rn]));
        NEXT_BY(2);
    L_cpsie:
        st.primask = 0;
        clock.attention = 0;
        limit = 0;
        NEXT;

    // One handler per load and store form, so that each has its size fixed.
#define LOAD(name, at, size, extend)                                 \
    L_##name: {                                                      \
        const std::uint32_t address = own::at(st, D, s->address);    \
        std::uint32_t x;                                             \
        if (!loadQuiet(address, size, x)) goto faulted;              \
        st.r[D.rd] = own::extend(x);                                 \
        loaded(address, size);                                       \
        NEXT;                                                        \
    }
#define STORE(name, at, size)                                                    \
    L_##name:                                                                    \
        if (!store(own::at(st, D, s->address), size, st.r[D.rd])) goto faulted;  \
        NEXT;
    LOAD(ldrReg, registerOffset, 4, zeroExtended) LOAD(ldrhReg, registerOffset, 2, zeroExtended)
    LOAD(ldrbReg, registerOffset, 1, zeroExtended) LOAD(ldrsbReg, registerOffset, 1, signExtend8)
    LOAD(ldrshReg, registerOffset, 2, signExtend16)
    LOAD(ldrImm, immediateOffset, 4, zeroExtended) LOAD(ldrhImm, immediateOffset, 2, zeroExtended)
    LOAD(ldrbImm, immediateOffset, 1, zeroExtended) LOAD(ldrSp, immediateOffset, 4, zeroExtended)
    LOAD(ldrLiteral, literalAddress, 4, zeroExtended)
    STORE(strReg, registerOffset, 4) STORE(strhReg, registerOffset, 2) STORE(strbReg, registerOffset, 1)
    STORE(strImm, immediateOffset, 4) STORE(strhImm, immediateOffset, 2) STORE(strbImm, immediateOffset, 1)
    STORE(strSp, immediateOffset, 4)
#undef LOAD
#undef STORE
    L_push: {
        const std::uint32_t list = D.imm;
        std::uint32_t address = st.r[13] - 4u * static_cast<std::uint32_t>(std::popcount(list));
        const std::uint32_t base = address;
        for (int i = 0; i < 9; ++i) {
            if ((list >> i & 1u) == 0) continue;
            if (!store(address, 4, i == 8 ? st.r[14] : st.r[i])) goto faulted;
            address += 4;
        }
        st.r[13] = base;
        NEXT;
    }
    L_pop: {
        const std::uint32_t list = D.imm;
        std::uint32_t address = st.r[13];
        std::uint32_t values[9];
        for (int i = 0; i < 9; ++i) {
            if ((list >> i & 1u) == 0) continue;
            if (!load(address, 4, values[i])) goto faulted;
            address += 4;
        }
        for (int i = 0; i < 8; ++i)
            if ((list >> i & 1u) != 0) st.r[i] = values[i];
        st.r[13] = address;
        if ((list & 0x100u) == 0) NEXT;
        const std::uint32_t target = values[8];
        if ((target & 1u) != 0 && (st.ipsr == 0 || (target >> 28) != 0xFu)) JUMP(target & ~1u);
        IN_MEMORY(inside, pcWritten_ = false; branchExchange(target));
        if (stop_ && !pcWritten_) return;
        RESUME;
    }
    L_stm: {
        const std::uint32_t list = D.imm;
        std::uint32_t address = st.r[D.rn];
        for (int i = 0; i < 8; ++i) {
            if ((list >> i & 1u) == 0) continue;
            if (!store(address, 4, st.r[i])) goto faulted;
            address += 4;
        }
        st.r[D.rn] = address;
        NEXT;
    }
    L_ldm: {
        const std::uint32_t list = D.imm;
        std::uint32_t address = st.r[D.rn];
        std::uint32_t values[8];
        for (int i = 0; i < 8; ++i) {
            if ((list >> i & 1u) == 0) continue;
            if (!load(address, 4, values[i])) goto faulted;
            address += 4;
        }
        for (int i = 0; i < 8; ++i)
            if ((list >> i & 1u) != 0) st.r[i] = values[i];
        if ((list >> D.rn & 1u) == 0) st.r[D.rn] = address;
        NEXT;
    }

    // Pairs. The first instruction as alone, its result in v; then, at the
    // boundary between the two, what NEXT does, and the second instruction
    // (now in s) with v for the register it reads, if it is still the
    // instruction the pair was made with; else it runs by its own handler
    // (st.r has v either way).
#define PAIR_SECOND(secondOp, sameAsDecoded)                                                                  \
    do {                                                                                                      \
        cycles += cost;                                                                                       \
        if (cycles >= limit) goto slowNext;                                                                   \
        [[maybe_unused]] const std::uint32_t firstRd = D.rd;                                                  \
        ++s;                                                                                                  \
        cost = s->cost;                                                                                       \
        if (s->d.op != (secondOp) || s->handler == ref(Handler::watched) || !(sameAsDecoded)) DISPATCH(s->handler); \
    } while (false)
#define SHIFT_PAIR(name, first, second)                                         \
    L_##name: {                                                                 \
        const std::uint32_t v = own::first##Of(st, D, st.r[D.rn]);              \
        PAIR_SECOND(Op::second, s->d.rn == firstRd && s->d.imm != 0);           \
        own::second##Of(st, D, v);                                              \
        NEXT;                                                                   \
    }
    SHIFT_PAIR(lsrLsl, lsrImm, lslImm) SHIFT_PAIR(lsrLsr, lsrImm, lsrImm)
    SHIFT_PAIR(lslLsl, lslImm, lslImm) SHIFT_PAIR(lslLsr, lslImm, lsrImm)
#define SHIFT_ADD(name, first)                                      \
    L_##name: {                                                     \
        const std::uint32_t v = own::first##Of(st, D, st.r[D.rn]);  \
        PAIR_SECOND(Op::addReg, s->d.rm == firstRd);                \
        own::addRegOf(st, D, v);                                    \
        NEXT;                                                       \
    }
    SHIFT_ADD(lsrAdd, lsrImm) SHIFT_ADD(lslAdd, lslImm)
#define LOAD_SHIFT(name, size)                                            \
    L_##name: {                                                           \
        const std::uint32_t address = own::registerOffset(st, D, 0);      \
        std::uint32_t v;                                                  \
        if (!loadQuiet(address, size, v)) goto faulted;                   \
        st.r[D.rd] = v;                                                   \
        loaded(address, size);                                            \
        PAIR_SECOND(Op::lslImm, s->d.rn == firstRd && s->d.imm != 0);     \
        own::lslImmOf(st, D, v);                                          \
        NEXT;                                                             \
    }
    LOAD_SHIFT(ldrbLsl, 1) LOAD_SHIFT(ldrLsl, 4)
    L_ldrStr: {
        const std::uint32_t address = own::registerOffset(st, D, 0);
        std::uint32_t v;
        if (!loadQuiet(address, 4, v)) goto faulted;
        st.r[D.rd] = v;
        loaded(address, 4);
        PAIR_SECOND(Op::strImm, s->d.rd == firstRd);
        if (!store(own::immediateOffset(st, D, 0), 4, v)) goto faulted;
        NEXT;
    }
    L_strbAdd:
        if (!store(own::immediateOffset(st, D, 0), 1, st.r[D.rd])) goto faulted;
        PAIR_SECOND(Op::addHi, s->handler == ref(Handler::addPlain));
        own::addPlain(st, D);
        NEXT;
#undef PAIR_SECOND
#undef SHIFT_PAIR
#undef SHIFT_ADD
#undef LOAD_SHIFT

    // A block's bus write: STR to the data port, STRB taking WR low, a
    // one-cycle pause and STRB taking WR high (own_block_plan.hpp), as one
    // step of the GPIO's (the LCD bus told once) when the GPIO would take
    // each of them quietly; else one by one, each by its own handler.
    L_busWrite: {
        const CoreMemory::DirectDevice& dev = direct0_;
        if (dev.quietStore == &GpioPins::quietStore && (*dev.clockGate & dev.clockMask) != 0) {
            GpioPins& pins = *static_cast<GpioPins*>(dev.quietContext);
            const Decoded& data = s[0].d;
            const Decoded& low = s[1].d;
            const Decoded& high = s[3].d;
            // (The pause writes neither register of the last store.)
            if (pins.busWriteQuiet(st.r[data.rn] + data.imm - dev.base, st.r[data.rd], st.r[low.rn] + low.imm - dev.base,
                                   st.r[low.rd], st.r[high.rn] + high.imm - dev.base, st.r[high.rd])) {
                busWriteDone();
                DISPATCH(s->handler);
            }
        }
        DISPATCH(ref(s->alone));
    }

    // The same by the plan made at the block's entry: what busWriteQuiet
    // does, with what stays the same for the run worked out there (OwnCpu::
    // BusPlan); else as above.
    L_busWritePlanned: {
        const BusPlan& plan = busPlan_;
        if (plan.pins != nullptr && (st.r[s[1].d.rd] & 1u) == 0) {
            GpioPins& pins = *plan.pins;
            const unsigned pd = plan.dataPort, p = plan.latchPort;
            const std::uint32_t dataOut = (pins.out[pd] & plan.keep) | (st.r[s[0].d.rd] & plan.take);
            const std::uint32_t dataLevel = (dataOut & plan.dataDir) | (pins.level[pd] & plan.dataUndriven);
            const std::uint32_t latch = plan.latchPin;
            const std::uint32_t out = plan.samePort ? dataOut : pins.out[p];
            const std::uint32_t before = plan.samePort ? dataLevel : pins.level[p];
            const std::uint32_t lowLevel = (out & ~latch & plan.latchDir) | (before & plan.latchUndriven);
            if (((pins.level[pd] ^ dataLevel) & plan.dataWatched) == 0 && ((before ^ lowLevel) & ~latch) == 0) {
                const std::uint32_t highOut = out | latch;
                const std::uint32_t highLevel = (highOut & plan.latchDir) | (lowLevel & plan.latchUndriven);
                pins.out[pd] = dataOut;
                pins.level[pd] = dataLevel;
                pins.out[p] = highOut;
                pins.level[p] = highLevel;
                if ((highLevel & ~lowLevel) != 0) pins.latch(pins.latchContext);
                busWriteDone();
                DISPATCH(s->handler);
            }
        }
        goto L_busWrite;
    }

    // The same in a run that stores nothing else (OwnCpu::BusPlan's
    // steady part): the data port's new levels from the value alone, the
    // latch port's as planned, and the word to the latch's listener; else
    // (and for the rest of the run) as above.
    L_busWriteSteady:
        if (steadyBusWrite()) DISPATCH(s->handler);
        busPlan_.steady = false;  // (the writes one by one may move what it planned)
        goto L_busWritePlanned;
    L_busWriteSteadyAdd:
        if (steadyBusWrite()) {
            own::addPlain(st, D);
            NEXT_IN_BLOCK;
        }
        busPlan_.steady = false;
        goto L_busWritePlanned;

    // Instructions of a block's copy whose flags nothing reads.
#define BARE(name)    \
    L_##name:         \
    own::name(st, D); \
    NEXT_IN_BLOCK;
    BARE(lslImmBare) BARE(lsrImmBare) BARE(asrImmBare) BARE(movsRegBare)
    BARE(addRegBare) BARE(subRegBare) BARE(addImmBare) BARE(subImmBare) BARE(movImmBare)
    BARE(andRegBare) BARE(eorRegBare) BARE(orrRegBare) BARE(bicRegBare) BARE(mvnRegBare) BARE(mulRegBare)
#undef BARE
    // The two bare pairs of a shift (each leaves s at its second), for
    // themselves and for the run that chains them (L_shiftsAddIn).
#define LSR_LSL_BARE                                                                                         \
    do {                                                                                                     \
        const std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.r[D.rn]) >> D.imm); \
        st.r[D.rd] = v;                                                                                      \
        NEXT_IN_BLOCK_NO_DISPATCH;                                                                           \
        st.r[D.rd] = v << D.imm;                                                                             \
    } while (false)
#define LSR_BARE_ADD                                                                                         \
    do {                                                                                                     \
        const std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.r[D.rn]) >> D.imm); \
        st.r[D.rd] = v;                                                                                      \
        NEXT_IN_BLOCK_NO_DISPATCH;                                                                           \
        own::addRegOf(st, D, v);                                                                             \
    } while (false)
    L_lsrLslBare:
        LSR_LSL_BARE;
        NEXT_IN_BLOCK;
    L_lsrBareAdd:
        LSR_BARE_ADD;
        NEXT_IN_BLOCK;
    L_shiftsAddIn:
        LSR_LSL_BARE;
        NEXT_IN_BLOCK_NO_DISPATCH;
        LSR_BARE_ADD;
        NEXT_IN_BLOCK;
#undef LSR_LSL_BARE
#undef LSR_BARE_ADD

    // The copy's forms of loads and pairs (own_handlers.hpp's EMU_OWN_IN_BLOCK):
    // what the forms above do, without their checks of the boundary, the
    // pair's second and a data watcher; any access but to SRAM0 or flash by
    // the form above.
#define LOAD_IN_BLOCK(name, whole, at, size, extend)                \
    L_##name: {                                                     \
        const std::uint32_t address = own::at(st, D, s->address);   \
        std::uint32_t x;                                            \
        if (!loadInBlock(address, size, x)) goto L_##whole;         \
        st.r[D.rd] = own::extend(x);                                \
        NEXT_IN_BLOCK;                                              \
    }
    LOAD_IN_BLOCK(ldrRegIn, ldrReg, registerOffset, 4, zeroExtended)
    LOAD_IN_BLOCK(ldrhRegIn, ldrhReg, registerOffset, 2, zeroExtended)
    LOAD_IN_BLOCK(ldrbRegIn, ldrbReg, registerOffset, 1, zeroExtended)
    LOAD_IN_BLOCK(ldrImmIn, ldrImm, immediateOffset, 4, zeroExtended)
    LOAD_IN_BLOCK(ldrhImmIn, ldrhImm, immediateOffset, 2, zeroExtended)
    LOAD_IN_BLOCK(ldrbImmIn, ldrbImm, immediateOffset, 1, zeroExtended)
    LOAD_IN_BLOCK(ldrSpIn, ldrSp, immediateOffset, 4, zeroExtended)
    LOAD_IN_BLOCK(ldrLiteralIn, ldrLiteral, literalAddress, 4, zeroExtended)
#undef LOAD_IN_BLOCK
#define LOAD_SHIFT_IN_BLOCK(name, whole, size)                            \
    L_##name: {                                                           \
        std::uint32_t v;                                                  \
        if (!loadInBlock(own::registerOffset(st, D, 0), size, v)) goto L_##whole; \
        st.r[D.rd] = v;                                                   \
        NEXT_IN_BLOCK_NO_DISPATCH;                                        \
        own::lslImmOf(st, D, v);                                          \
        NEXT_IN_BLOCK;                                                    \
    }
    LOAD_SHIFT_IN_BLOCK(ldrbLslIn, ldrbLsl, 1) LOAD_SHIFT_IN_BLOCK(ldrLslIn, ldrLsl, 4)
#undef LOAD_SHIFT_IN_BLOCK
    L_addPlainIn:
        own::addPlain(st, D);
        NEXT_IN_BLOCK;
    L_movPlainIn:
        own::movPlain(st, D);
        NEXT_IN_BLOCK;
    L_ldrbLslLdrIn: {
        // ldrbLslIn, then ldrRegIn (each load not to SRAM0 or flash by its own form).
        std::uint32_t v;
        if (!loadInBlock(own::registerOffset(st, D, 0), 1, v)) goto L_ldrbLsl;
        st.r[D.rd] = v;
        NEXT_IN_BLOCK_NO_DISPATCH;
        own::lslImmOf(st, D, v);
        NEXT_IN_BLOCK_NO_DISPATCH;
        std::uint32_t x;
        if (!loadInBlock(own::registerOffset(st, D, 0), 4, x)) goto L_ldrReg;
        st.r[D.rd] = x;
        NEXT_IN_BLOCK;
    }

    // Branches.
    L_addToPc: JUMP((s->address + 4 + own::hiOperand(st, D.rm, s->address)) & ~1u);
    L_movToPc: JUMP(own::hiOperand(st, D.rm, s->address) & ~1u);
    L_bx:
    L_blx: {
        const std::uint32_t target = own::hiOperand(st, D.rm, s->address);
        if (D.op == Op::blx) st.r[14] = (s->address + 2) | 1u;
        if ((target & 1u) != 0 && (st.ipsr == 0 || (target >> 28) != 0xFu)) JUMP(target & ~1u);
        IN_MEMORY(inside, pcWritten_ = false; branchExchange(target));
        if (stop_ && !pcWritten_) return;
        RESUME;
    }
    // B<cond>, one handler per condition.
#define BCOND(name, condition)     \
    L_##name:                      \
        if (own::condition(st)) {  \
            cost += 1;             \
            JUMP_TARGET;           \
        }                          \
        NEXT;
    EMU_OWN_CONDITIONS(BCOND)
#undef BCOND
    L_bcond:  // (decoding picks the condition's own handler)
        DISPATCH(ref(own::handlerFor(D)));
    L_b:
        if (D.imm == 0xFFFF'FFFCu) {  // a branch to itself
            CoreEvent e{CoreEventKind::idleLoop};
            e.pc = s->address;
            IN_MEMORY(inside, branched_ = true; pcWritten_ = false; raise(e));
            nextPc = pcWritten_ ? pc_ : s->address;
            taken = branched_;
            goto resume;
        }
        JUMP_TARGET;
    L_bl:
        st.r[14] = (s->address + 4) | 1u;
        JUMP_TARGET;

    // The host's: events.
    L_wfe:
    L_wfi: {
        CoreEvent e{CoreEventKind::sleep};
        e.pc = s->address + 2;
        e.value = D.op == Op::wfe ? 1u : 0u;
        IN_MEMORY(inside, pc_ = s->address + 2; pcWritten_ = false; raise(e));
        nextPc = pcWritten_ ? pc_ : s->address + 2;
        taken = branched_;
        goto resume;
    }
    L_svc: {
        CoreEvent e{CoreEventKind::svc};
        e.pc = s->address + 2;
        IN_MEMORY(inside, pc_ = s->address + 2; raise(e));
        RESUME;
    }
    L_bkpt: {
        CoreEvent e{CoreEventKind::breakpoint};
        e.pc = s->address;
        e.value = D.imm;
        IN_MEMORY(inside, pcWritten_ = false; raise(e));
        if (!pcWritten_) {
            if (stop_) return;
            nextPc = s->address + 2;
        } else {
            nextPc = pc_;
        }
        taken = branched_;
        goto resume;
    }
    L_udf:
    L_undefined: {
        IN_MEMORY(inside, pcWritten_ = false; raise(undefinedAt(*s)));
        if (stop_ && !pcWritten_) return;
        RESUME;
    }
#undef D
#undef IN_MEMORY
#undef DISPATCH
#undef NEXT_BY
#undef NEXT
#undef NEXT_IN_BLOCK
#undef NEXT_IN_BLOCK_NO_DISPATCH
#undef JUMP
#undef JUMP_TARGET
#undef RESUME
}

}  // namespace emu
