#include "own_cpu.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace emu {

namespace {

constexpr std::uint32_t tBit = 1u << 24;

inline std::uint32_t readLe(const std::uint8_t* p, unsigned size) {
    if (size == 4) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (size == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return *p;
}

inline void writeLe(std::uint8_t* p, unsigned size, std::uint32_t v) {
    if (size == 4) {
        std::memcpy(p, &v, 4);
    } else if (size == 2) {
        const auto h = static_cast<std::uint16_t>(v);
        std::memcpy(p, &h, 2);
    } else {
        *p = static_cast<std::uint8_t>(v);
    }
}

}  // namespace

OwnCpu::OwnCpu(CpuHost& host, CoreClock& clock, const CoreMemory& memory) : host_(host), clock_(clock) {
    if (handlers_ == nullptr) execute(Mode::publish);
    const auto add = [&](const CoreMemory::Region& m) {
        Region r{m.base, m.size, m.data, m.writable, std::vector<Slot>(m.size / 2 + 2)};
        for (std::size_t i = 0; i < r.slots.size(); ++i) {
            r.slots[i].address = m.base + 2u * static_cast<std::uint32_t>(i);
            forget(r.slots[i]);
        }
        regions_.push_back(std::move(r));
    };
    add(memory.flash);
    for (const auto& m : memory.ram) add(m);
    ioPortBase_ = memory.ioPort.base;
    ioPortEnd_ = memory.ioPort.base + memory.ioPort.size;
    if (regions_.size() < 2 || regions_[0].base != 0) {
        setupError_ = "the own core needs flash at 0 and RAM";
        return;
    }
    flashData_ = regions_[0].data;
    flashSize_ = regions_[0].size;
    ramData_ = regions_[1].data;
    ramBase_ = regions_[1].base;
    ramSize_ = regions_[1].size;
    ramSlots_ = regions_[1].slots.data();
    ramCodeLines_.assign(ramSize_ / 32 + 1, 0);
}

// --- Registers --------------------------------------------------------------

std::uint32_t OwnCpu::reg(CoreRegister r) const {
    switch (r) {
    case CoreRegister::pc: return pc_;
    case CoreRegister::xpsr:
        return (flagN() ? 1u << 31 : 0u) | (flagZ() ? 1u << 30 : 0u) | (c_ ? 1u << 29 : 0u) | (v_ ? 1u << 28 : 0u) | tBit | ipsr_;
    case CoreRegister::msp: return usingPsp() ? otherSp_ : r_[13];
    case CoreRegister::psp: return usingPsp() ? r_[13] : otherSp_;
    case CoreRegister::primask: return primask_;
    case CoreRegister::control: return control_;
    case CoreRegister::count: return 0;
    default: return r_[static_cast<std::size_t>(r)];
    }
}

void OwnCpu::setSpecial(std::uint32_t newIpsr, std::uint32_t newControl) {
    const bool before = usingPsp();
    ipsr_ = newIpsr;
    control_ = newControl;
    if (usingPsp() != before) std::swap(r_[13], otherSp_);
}

void OwnCpu::setReg(CoreRegister r, std::uint32_t value) {
    switch (r) {
    case CoreRegister::pc:
        pc_ = value & ~1u;
        pcWritten_ = true;
        branched_ = true;
        return;
    case CoreRegister::xpsr:
        setNZ((value >> 31 & 1u) != 0, (value >> 30 & 1u) != 0);
        c_ = (value >> 29 & 1u) != 0;
        v_ = (value >> 28 & 1u) != 0;
        setSpecial(value & 0x1FFu, control_);
        return;
    case CoreRegister::msp: (usingPsp() ? otherSp_ : r_[13]) = value & ~3u; return;
    case CoreRegister::psp: (usingPsp() ? r_[13] : otherSp_) = value & ~3u; return;
    case CoreRegister::sp: r_[13] = value & ~3u; return;
    case CoreRegister::primask:
        primask_ = value & 1u;
        clock_.attention = 0;
        return;
    case CoreRegister::control: setSpecial(ipsr_, value & 2u); return;
    case CoreRegister::count: return;
    default: r_[static_cast<std::size_t>(r)] = value; return;
    }
}

std::uint32_t OwnCpu::readSpecial(std::uint32_t sysm) const {
    const std::uint32_t flags = reg(CoreRegister::xpsr) & 0xF000'0000u;
    switch (sysm) {
    case 0: case 2: return flags;           // APSR, EAPSR (EPSR reads as 0)
    case 1: case 3: return flags | ipsr_;   // IAPSR, XPSR
    case 5: case 7: return ipsr_;           // IPSR, IEPSR
    case 8: return reg(CoreRegister::msp);
    case 9: return reg(CoreRegister::psp);
    case 16: return primask_;
    case 20: return control_;
    default: return 0;
    }
}

void OwnCpu::writeSpecial(std::uint32_t sysm, std::uint32_t value) {
    if (sysm < 8) {
        if ((sysm & 4u) == 0) {  // the APSR forms
            setNZ((value >> 31 & 1u) != 0, (value >> 30 & 1u) != 0);
            c_ = (value >> 29 & 1u) != 0;
            v_ = (value >> 28 & 1u) != 0;
        }
        return;
    }
    switch (sysm) {
    case 8: setReg(CoreRegister::msp, value); return;
    case 9: setReg(CoreRegister::psp, value); return;
    case 16: setReg(CoreRegister::primask, value); return;
    case 20:
        // SPSEL, in thread mode only. nPRIV (bit 0) is not modelled: the
        // core always runs privileged and the bit reads 0.
        if (ipsr_ == 0) setSpecial(ipsr_, value & 2u);
        return;
    default: return;
    }
}

// --- Decoded code -----------------------------------------------------------

namespace {

// Handlers beyond one per Op: the forms that write the PC, and B<cond> by condition.
constexpr std::size_t opHandlers = static_cast<std::size_t>(Op::count);
constexpr std::size_t addToPcHandler = opHandlers, movToPcHandler = opHandlers + 1, movsHandler = opHandlers + 2;
constexpr std::size_t addPlainHandler = opHandlers + 3, movPlainHandler = opHandlers + 4;
constexpr std::size_t bcondHandlers = opHandlers + 5;
// Pairs run by one handler, the second instruction taking the first one's
// result from a host register (see pairIndex()).
constexpr std::size_t pairHandlers = bcondHandlers + 14;
enum Pair : std::size_t { lsrLsl, lsrLsr, lslLsl, lslLsr, lsrAdd, lslAdd, ldrbLsl, ldrLsl, ldrStr, strbAdd, pairCount };
constexpr std::size_t handlerCount = pairHandlers + pairCount;

std::size_t handlerIndex(const Decoded& d) {
    if (d.op == Op::addHi && d.rd == 15) return addToPcHandler;
    if (d.op == Op::movHi && d.rd == 15) return movToPcHandler;
    if (d.op == Op::lslImm && d.imm == 0) return movsHandler;
    // ADD and MOV of high registers that neither read the PC nor write the SP or PC.
    const bool plain = d.rd < 13 && d.rm != 15;
    if (d.op == Op::addHi && plain && d.rn != 15) return addPlainHandler;
    if (d.op == Op::movHi && plain) return movPlainHandler;
    if (d.op == Op::bcond) return bcondHandlers + std::min<std::size_t>(d.cond, 13);
    return static_cast<std::size_t>(d.op);
}

// The pair that a and the instruction after it, b, make, or pairCount. The
// pair's handler checks again that b is still that instruction when it runs.
std::size_t pairIndex(const Decoded& a, const Decoded& b) {
    const bool shiftA = (a.op == Op::lsrImm || a.op == Op::lslImm) && (a.op != Op::lslImm || a.imm != 0);
    const bool lsA = a.op == Op::lsrImm;
    if (shiftA && (b.op == Op::lslImm || b.op == Op::lsrImm) && b.rn == a.rd && (b.op != Op::lslImm || b.imm != 0)) {
        const bool lsB = b.op == Op::lsrImm;
        return lsA ? (lsB ? lsrLsr : lsrLsl) : (lsB ? lslLsr : lslLsl);
    }
    if (shiftA && b.op == Op::addReg && b.rm == a.rd) return lsA ? lsrAdd : lslAdd;
    if ((a.op == Op::ldrbReg || a.op == Op::ldrReg) && b.op == Op::lslImm && b.imm != 0 && b.rn == a.rd)
        return a.op == Op::ldrbReg ? ldrbLsl : ldrLsl;
    if (a.op == Op::ldrReg && b.op == Op::strImm && b.rd == a.rd) return ldrStr;
    // (No value to hand on: a store, then an ADD of high registers, as a bus write's pause.)
    if (a.op == Op::strbImm && handlerIndex(b) == addPlainHandler) return strbAdd;
    return pairCount;
}

}  // namespace

void OwnCpu::forget(Slot& s) {
    s.d.op = Op::undecoded;
    s.handler = handlers_[static_cast<std::size_t>(Op::undecoded)];
    s.cost = 0;
    s.branchCost = 1;
}

OwnCpu::Slot* OwnCpu::slotAt(std::uint32_t address) {
    for (Region& r : regions_) {
        const std::uint32_t offset = address - r.base;
        if (offset < r.size) {
            Slot& s = r.slots[offset >> 1];
            if (s.d.op == Op::undecoded) decodeSlot(s, r, address);
            return &s;
        }
    }
    return nullptr;
}

void OwnCpu::decodeSlot(Slot& s, Region& region, std::uint32_t address, bool pairSecond) {
    const std::uint32_t offset = address - region.base;
    const auto first = static_cast<std::uint16_t>(readLe(region.data + offset, 2));
    const auto second = offset + 4 <= region.size ? static_cast<std::uint16_t>(readLe(region.data + offset + 2, 2))
                                                  : std::uint16_t{0};
    Decoded d = decodeThumb(first, second);
    if (d.op == Op::undecoded) d.op = Op::undefined;
    std::uint32_t sequentialWait = 0, branchWait = 0;
    if (&region == &regions_[0] && flash_.waitStates != 0) {
        const bool straddles = d.halfwords == 2 && (address & 2u) != 0;
        const std::uint32_t w = flash_.waitStates;
        if (flash_.model == FlashModel::uncached) {
            sequentialWait = w * (((address & 2u) == 0 ? 1u : 0u) + (straddles ? 1u : 0u));
            branchWait = w * (1u + (straddles ? 1u : 0u));
        } else {
            branchWait = w;
        }
    }
    s.d = d;
    s.cost = static_cast<std::uint8_t>(d.cycles + sequentialWait);
    s.branchCost = static_cast<std::uint8_t>(d.cycles + branchWait);
    s.exec = static_cast<std::uint8_t>(handlerIndex(d));
    s.handler = handlers_[s.exec];
    s.target = nullptr;
    if (d.op == Op::b || d.op == Op::bcond || d.op == Op::bl) {
        const std::uint32_t to = address + 4u + d.imm;
        if (to < flashSize_) s.target = &regions_[0].slots[to >> 1];
        else if (to - ramBase_ < ramSize_) s.target = &ramSlots_[(to - ramBase_) >> 1];
    }
    if (d.halfwords == 1 && offset + 4 <= region.size) {
        const auto next = static_cast<std::uint16_t>(readLe(region.data + offset + 2, 2));
        const auto after = offset + 6 <= region.size ? static_cast<std::uint16_t>(readLe(region.data + offset + 4, 2))
                                                     : std::uint16_t{0};
        const std::size_t pair = pairIndex(d, decodeThumb(next, after));
        if (pair != pairCount) {
            s.handler = handlers_[pairHandlers + pair];
            // The second one now too, so that the pair runs as one from the start.
            Slot& follower = region.slots[(offset >> 1) + 1];
            if (pairSecond && follower.d.op == Op::undecoded) decodeSlot(follower, region, address + 2, false);
        }
    }
    if (std::find(watched_.begin(), watched_.end(), address) != watched_.end())
        s.handler = handlers_[static_cast<std::size_t>(Op::watched)];
    if (&region == &regions_[1]) {
        // Stores into these lines now look for decoded code to forget.
        ramCodeLines_[offset >> 5] = 1;
        ramCodeLines_[(offset + 2u * d.halfwords - 1u) >> 5] = 1;
    }
}

void OwnCpu::clearSlots(Region& r, std::uint32_t offset, std::uint32_t size) {
    const std::uint32_t first = offset >= 2 ? (offset - 2) >> 1 : 0;  // a 32-bit instruction may start before
    const std::uint32_t last = std::min<std::uint32_t>((offset + size - 1) >> 1, static_cast<std::uint32_t>(r.slots.size()) - 1);
    for (std::uint32_t i = first; i <= last; ++i) forget(r.slots[i]);
}

void OwnCpu::invalidateCode(std::uint32_t address, std::uint32_t size) {
    if (size == 0) return;
    for (Region& r : regions_) {
        const std::uint64_t lo = std::max<std::uint64_t>(address, r.base);
        const std::uint64_t hi = std::min<std::uint64_t>(static_cast<std::uint64_t>(address) + size,
                                                         static_cast<std::uint64_t>(r.base) + r.size);
        if (lo < hi) clearSlots(r, static_cast<std::uint32_t>(lo - r.base), static_cast<std::uint32_t>(hi - lo));
    }
}

void OwnCpu::setWatched(const std::vector<std::uint32_t>& addresses) {
    std::vector<std::uint32_t> changed = watched_;
    changed.insert(changed.end(), addresses.begin(), addresses.end());
    watched_ = addresses;
    if (resumeAt_ != pc_) resumeAt_ = noResume;
    for (std::uint32_t a : changed) invalidateCode(a & ~1u, 2);
}

void OwnCpu::useFastPorts() {
    portsInUse_ = watchData_ ? std::vector<FastPort>{} : fastPorts_;
    port0_ = portsInUse_.empty() ? FastPort{} : portsInUse_.front();
    pinsSize_ = watchData_ ? 0 : gpioPinsSize_;
}

void OwnCpu::watchData(bool on) {
    watchData_ = on;
    useFastPorts();
}

void OwnCpu::setFlashTiming(FlashTiming timing) {
    flash_ = timing;
    flashDataWait_ = timing.model == FlashModel::uncached ? timing.waitStates : 0;
    for (Slot& s : regions_[0].slots) forget(s);
}

// --- Memory -----------------------------------------------------------------

void OwnCpu::raise(const CoreEvent& e) { host_.event(e); }

void OwnCpu::fault(CoreEventKind kind, std::uint32_t address, unsigned size, bool write) {
    CoreEvent e{kind};
    e.pc = pc_;
    e.address = address;
    e.size = static_cast<std::uint8_t>(size);
    e.write = write;
    raise(e);
}

bool OwnCpu::loadSlow(std::uint32_t address, unsigned size, std::uint32_t& value) {
    for (const FastPort& p : portsInUse_) {
        if (address - p.base < p.size && p.read(p.context, address - p.base, size, value, now())) {
            clock_.cycles -= 1;  // the I/O port
            charged_ -= 1;
            return true;
        }
    }
    for (std::size_t i = 2; i < regions_.size(); ++i) {
        const Region& r = regions_[i];
        const std::uint32_t offset = address - r.base;
        if (offset < r.size) {
            value = readLe(r.data + offset, size);
            if (watchData_) host_.dataAccess(address, size, false, pc_);
            return true;
        }
    }
    if (address - ioPortBase_ < ioPortEnd_ - ioPortBase_) {
        clock_.cycles -= 1;
        charged_ -= 1;
    }
    switch (host_.busRead(address, size, value, now())) {
    case BusResult::ok: return true;
    case BusResult::busFault: fault(CoreEventKind::busFault, address, size, false); return false;
    case BusResult::stop: stop_ = true; return false;
    }
    return false;
}

bool OwnCpu::storeSlow(std::uint32_t address, unsigned size, std::uint32_t value) {
    for (const FastPort& p : portsInUse_) {
        if (address - p.base < p.size && p.write(p.context, address - p.base, size, value, now())) {
            clock_.cycles -= 1;  // the I/O port
            charged_ -= 1;
            return true;
        }
    }
    if (address < regions_[0].size) {
        fault(CoreEventKind::writeToFlash, address, size, true);
        return false;
    }
    for (std::size_t i = 2; i < regions_.size(); ++i) {
        Region& r = regions_[i];
        const std::uint32_t offset = address - r.base;
        if (offset < r.size) {
            writeLe(r.data + offset, size, value);
            clearSlots(r, offset, size);
            if (watchData_) host_.dataAccess(address, size, true, pc_);
            return true;
        }
    }
    if (address - ioPortBase_ < ioPortEnd_ - ioPortBase_) {
        clock_.cycles -= 1;
        charged_ -= 1;
    }
    switch (host_.busWrite(address, size, value, now())) {
    case BusResult::ok: return true;
    case BusResult::busFault: fault(CoreEventKind::busFault, address, size, true); return false;
    case BusResult::stop: stop_ = true; return false;
    }
    return false;
}

// --- Execution --------------------------------------------------------------

void OwnCpu::stop() {
    stop_ = true;
    clock_.attention = 0;
}

void OwnCpu::run() { execute(Mode::run); }
void OwnCpu::step() { execute(Mode::step); }

void OwnCpu::branchExchange(std::uint32_t target) {
    if (ipsr_ != 0 && (target >> 28) == 0xFu) {
        CoreEvent e{CoreEventKind::exceptionReturn};
        e.pc = pc_;
        e.value = target;
        raise(e);
        return;
    }
    if ((target & 1u) == 0) {
        CoreEvent e{CoreEventKind::invalidState};
        e.pc = target;
        e.address = pc_;
        raise(e);
        return;
    }
    pc_ = target & ~1u;
    branched_ = true;
}

namespace {

struct AddResult {
    std::uint32_t value;
    bool c, v;
};

inline AddResult addWithCarry(std::uint32_t a, std::uint32_t b, bool carry) {
    const std::uint64_t u = static_cast<std::uint64_t>(a) + b + (carry ? 1u : 0u);
    const auto r = static_cast<std::uint32_t>(u);
    return {r, (u >> 32) != 0, (((a ^ r) & (b ^ r)) >> 31) != 0};
}

}  // namespace

void OwnCpu::execute(Mode mode) {
    // The handlers in Op order, then the extra ones (handlerIndex()).
    static const void* const table[handlerCount] = {
        &&L_lslImm, &&L_lsrImm, &&L_asrImm, &&L_addReg, &&L_subReg, &&L_addImm3, &&L_subImm3, &&L_movImm, &&L_cmpImm,
        &&L_addImm8, &&L_subImm8, &&L_andReg, &&L_eorReg, &&L_lslReg, &&L_lsrReg, &&L_asrReg, &&L_adcReg, &&L_sbcReg,
        &&L_rorReg, &&L_tstReg, &&L_rsbImm0, &&L_cmpReg, &&L_cmnReg, &&L_orrReg, &&L_mulReg, &&L_bicReg, &&L_mvnReg,
        &&L_addHi, &&L_cmpHi, &&L_movHi, &&L_bx, &&L_blx, &&L_ldrLiteral, &&L_strReg, &&L_strhReg, &&L_strbReg,
        &&L_ldrsbReg, &&L_ldrReg, &&L_ldrhReg, &&L_ldrbReg, &&L_ldrshReg, &&L_strImm, &&L_ldrImm, &&L_strbImm,
        &&L_ldrbImm, &&L_strhImm, &&L_ldrhImm, &&L_strSp, &&L_ldrSp, &&L_adr, &&L_addSpRd, &&L_addSpImm, &&L_subSpImm,
        &&L_sxth, &&L_sxtb, &&L_uxth, &&L_uxtb, &&L_rev, &&L_rev16, &&L_revsh, &&L_push, &&L_pop, &&L_stm, &&L_ldm,
        &&L_cpsie, &&L_cpsid, &&L_bkpt, &&L_hint, &&L_wfe, &&L_wfi, &&L_bcond, &&L_b, &&L_svc, &&L_udf, &&L_bl,
        &&L_msr, &&L_mrs, &&L_dsb, &&L_dmb, &&L_isb, &&L_undefined, &&L_watched, &&L_undecoded,
        // addToPcHandler, movToPcHandler, movsHandler, addPlainHandler, movPlainHandler,
        // then B<cond> for conditions 0-13
        &&L_addToPc, &&L_movToPc, &&L_movsReg, &&L_addPlain, &&L_movPlain,
        &&L_beq, &&L_bne, &&L_bcs, &&L_bcc, &&L_bmi, &&L_bpl, &&L_bvs, &&L_bvc, &&L_bhi, &&L_bls, &&L_bge, &&L_blt,
        &&L_bgt, &&L_ble,
        // pairHandlers, in Pair order
        &&L_lsrLsl, &&L_lsrLsr, &&L_lslLsl, &&L_lslLsr, &&L_lsrAdd, &&L_lslAdd, &&L_ldrbLsl, &&L_ldrLsl, &&L_ldrStr,
        &&L_strbAdd};
    static_assert(sizeof table / sizeof table[0] == handlerCount);
    if (mode == Mode::publish) {
        handlers_ = table;
        return;
    }
    const bool single = mode == Mode::step;
    stop_ = false;
    CoreClock& clock = clock_;
    Slot* const flashSlots = regions_[0].slots.data();
    const std::uint32_t flashEnd = regions_[0].size;
    std::uint8_t* const flashData = flashData_;
    Slot* const ramSlots = ramSlots_;
    std::uint8_t* const ramData = ramData_;
    const std::uint32_t ramBase = ramBase_, ramSize = ramSize_;
    const std::uint8_t* const ramCodeLines = ramCodeLines_.data();
    std::uint32_t* const r = r_.data();

    // The loop's state, in locals (registers):
    //   s       the slot of the running instruction (its address: s->address)
    //   cycles  the cycle it began at (its accesses are made at this cycle)
    //   cost    its cycles so far (charged when it ends)
    //   limit   end the fast path at the first boundary with cycles >= limit:
    //           the clock's attention, or 0 to step, observe or stop
    // Between instructions (the slow paths): cycles is the boundary's cycle,
    // cost the instruction's cycles that ended there, nextPc and taken where
    // and how it goes on. The members hold the same for the host: the clock
    // has the running instruction's charge in it, charged_ that charge.
    Slot* s = nullptr;
    std::uint64_t cycles = 0, limit = 0;
    std::uint32_t cost = 0, nextPc = 0;
    bool taken = false;
    const auto limitNow = [&]() __attribute__((always_inline)) {
        return single || observe_ || stop_ ? 0 : clock.attention;
    };
// Around calls to the host from inside an instruction.
#define SYNC_OUT                      \
    do {                              \
        clock.cycles = cycles + cost; \
        charged_ = cost;              \
        pc_ = s->address;             \
        branched_ = false;            \
    } while (false)
#define SYNC_IN                       \
    do {                              \
        cost = charged_;              \
        cycles = clock.cycles - cost; \
        limit = limitNow();           \
    } while (false)
// Between instructions.
#define BOUNDARY_OUT                  \
    do {                              \
        clock.cycles = cycles;        \
        charged_ = cost;              \
        pc_ = nextPc;                 \
        branched_ = taken;            \
    } while (false)
#define BOUNDARY_IN                   \
    do {                              \
        cycles = clock.cycles;        \
        cost = charged_;              \
        nextPc = pc_;                 \
        taken = branched_;            \
    } while (false)
// The end of a 16-bit instruction that goes on with the next one.
#define NEXT                                   \
    do {                                       \
        cycles += cost;                        \
        if (cycles >= limit) goto slowNext;    \
        ++s;                                   \
        cost = s->cost;                        \
        goto* s->handler;                      \
    } while (false)
#define NEXT_WIDE                              \
    do {                                       \
        cycles += cost;                        \
        if (cycles >= limit) goto slowNext;    \
        s += 2;                                \
        cost = s->cost;                        \
        goto* s->handler;                      \
    } while (false)
// s = the slot of nextPc in flash or SRAM0, else otherwise.
#define FAST_SLOT(otherwise)                                                           \
    if (nextPc < flashEnd) s = flashSlots + (nextPc >> 1);                             \
    else if (nextPc - ramBase < ramSize) s = ramSlots + ((nextPc - ramBase) >> 1);     \
    else otherwise
// A taken branch to the address to (even).
#define JUMP(to)                                                            \
    do {                                                                    \
        cycles += cost;                                                     \
        nextPc = (to);                                                      \
        if (cycles >= limit) goto slowJump;                                 \
        FAST_SLOT(goto slowJump);                                           \
        cost = s->branchCost;                                               \
        goto* s->handler;                                                   \
    } while (false)
// A taken B, B<cond> or BL: its target's slot is known unless outside flash and SRAM0.
#define JUMP_TARGET                                                         \
    do {                                                                    \
        cycles += cost;                                                     \
        if (cycles >= limit || s->target == nullptr) {                      \
            nextPc = s->address + 4u + s->d.imm;                            \
            goto slowJump;                                                  \
        }                                                                   \
        s = s->target;                                                      \
        cost = s->branchCost;                                               \
        goto* s->handler;                                                   \
    } while (false)
// After a call to the host that may have moved the PC: on at pc_.
#define RESUME                 \
    do {                       \
        nextPc = pc_;          \
        taken = branched_;     \
        goto resume;           \
    } while (false)

    const auto setNz = [&](std::uint32_t x) __attribute__((always_inline)) {
        nz_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(x)));
    };
    const auto addFlags = [&](std::uint32_t a, std::uint32_t b, bool carry) __attribute__((always_inline)) {
        const AddResult res = addWithCarry(a, b, carry);
        setNz(res.value);
        c_ = res.c;
        v_ = res.v;
        return res.value;
    };

    // Loads and stores: SRAM0 and flash inline, then the first fast port
    // (the GPIO, a direct call that needs no register state), else the
    // slow path through the host. False after a fault or a stop.
    // (Without telling a data watcher: the caller does, once the value is in
    // its register, so that the value need not live in memory across the call.)
    const auto loadQuiet = [&](std::uint32_t address, unsigned size, std::uint32_t& value) __attribute__((always_inline)) {
        if ((address & (size - 1)) != 0) {
            SYNC_OUT;
            fault(CoreEventKind::unaligned, address, size, false);
            SYNC_IN;
            return false;
        }
        const std::uint32_t offset = address - ramBase;
        if (offset < ramSize) {
            value = readLe(ramData + offset, size);
        } else if (address < flashEnd) {
            value = readLe(flashData + address, size);
            cost += flashDataWait_;
        } else {
            SYNC_OUT;
            std::uint32_t slow = 0;  // (not value itself, which then need not live in memory)
            const bool ok = loadSlow(address, size, slow);
            SYNC_IN;
            value = slow;
            return ok;
        }
        return true;
    };
    const auto loaded = [&](std::uint32_t address, unsigned size) __attribute__((always_inline)) {
        if (watchData_) {
            SYNC_OUT;
            host_.dataAccess(address, size, false, s->address);
            SYNC_IN;
        }
    };
    const auto load = [&](std::uint32_t address, unsigned size, std::uint32_t& value) __attribute__((always_inline)) {
        if (!loadQuiet(address, size, value)) return false;
        loaded(address, size);
        return true;
    };
    const auto store = [&](std::uint32_t address, unsigned size, std::uint32_t value) __attribute__((always_inline)) {
        if ((address & (size - 1)) != 0) {
            SYNC_OUT;
            fault(CoreEventKind::unaligned, address, size, true);
            SYNC_IN;
            return false;
        }
        const std::uint32_t offset = address - ramBase;
        if (offset >= ramSize) {
            if (address - pinsBase_ < pinsSize_ && (*pinsClock_ & pinsClockMask_) != 0 &&
                pins_->storeQuiet(address - pinsBase_, size, value)) {
                cost -= 1;  // the I/O port
                return true;
            }
            if (address - port0_.base < port0_.size) {
                if (port0_.write(port0_.context, address - port0_.base, size, value, cycles)) {
                    cost -= 1;  // the I/O port
                    if (clock.attention < limit) limit = clock.attention;
                    return true;
                }
            }
            SYNC_OUT;
            const bool ok = storeSlow(address, size, value);
            SYNC_IN;
            return ok;
        }
        writeLe(ramData + offset, size, value);
        if (ramCodeLines[offset >> 5] != 0) clearSlots(regions_[1], offset, size);
        if (watchData_) {
            SYNC_OUT;
            host_.dataAccess(address, size, true, s->address);
            SYNC_IN;
        }
        return true;
    };

    // Entry: on at pc_, as the members say.
    BOUNDARY_IN;
    goto enter;

resume:
    // After an instruction that called the host (nextPc, taken set).
    cycles += cost;
    if (cycles >= limit) goto slow;
    FAST_SLOT(goto slow);
    cost = taken ? s->branchCost : s->cost;
    goto* s->handler;

slowNext:
    nextPc = s->address + 2u * s->d.halfwords;
    taken = false;
    goto slow;
slowJump:
    taken = true;
slow:
    // The instruction in s ended at cycles; on at nextPc.
    if (observe_) {
        BOUNDARY_OUT;
        host_.executed(s->address, 2u * s->d.halfwords, cost, s->d.end, taken || pcWritten_);
        BOUNDARY_IN;
    }
    if (single || stop_) {
        BOUNDARY_OUT;
        return;
    }
enter:
    // A boundary at cycles, before the instruction at nextPc.
    if (cycles >= clock.attention) {
        BOUNDARY_OUT;
        host_.boundary(nextPc);
        if (stop_) return;
        BOUNDARY_IN;
        pcWritten_ = false;
    }
    limit = limitNow();
    FAST_SLOT(if ((s = slotAt(nextPc)) == nullptr) goto fetchFault);
    cost = taken ? s->branchCost : s->cost;
    goto* s->handler;

L_undecoded: {
    // Decodes the slot; past the end of a region, finds the address's own slot.
    const bool viaBranch = cost != 0;
    nextPc = s->address;
    if ((s = slotAt(nextPc)) == nullptr) {
        taken = viaBranch;
        goto fetchFault;
    }
    cost = viaBranch ? s->branchCost : s->cost;
    goto* s->handler;
}
L_watched:
    if (s->address == resumeAt_) {
        resumeAt_ = noResume;
    } else {
        clock.cycles = cycles;
        charged_ = 0;
        pc_ = s->address;
        branched_ = cost != s->cost;
        if (host_.watched(s->address)) {
            resumeAt_ = s->address;
            return;
        }
        cycles = clock.cycles;
        limit = limitNow();
    }
    goto* table[s->exec];

#define D (s->d)
    // Shifts by an immediate, through 64 bits so that the carry comes with
    // the result (LSL #0 is MOVS and has a handler of its own).
    L_lslImm: {
        const std::uint64_t w = static_cast<std::uint64_t>(r[D.rn]) << D.imm;
        const auto v = static_cast<std::uint32_t>(w);
        c_ = (w >> 32 & 1u) != 0;
        r[D.rd] = v;
        setNz(v);
        NEXT;
    }
    L_movsReg: {
        const std::uint32_t v = r[D.rn];
        r[D.rd] = v;
        setNz(v);
        NEXT;
    }
    L_lsrImm: {  // 1-32
        const std::uint64_t w = (static_cast<std::uint64_t>(r[D.rn]) << 32) >> D.imm;
        const auto v = static_cast<std::uint32_t>(w >> 32);
        c_ = (w >> 31 & 1u) != 0;
        r[D.rd] = v;
        setNz(v);
        NEXT;
    }
    L_asrImm: {  // 1-32
        const auto high = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(r[D.rn]))) << 32;
        const auto w = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) >> D.imm);
        const auto v = static_cast<std::uint32_t>(w >> 32);
        c_ = (w >> 31 & 1u) != 0;
        r[D.rd] = v;
        setNz(v);
        NEXT;
    }
    L_addReg: r[D.rd] = addFlags(r[D.rn], r[D.rm], false); NEXT;
    L_subReg: r[D.rd] = addFlags(r[D.rn], ~r[D.rm], true); NEXT;
    L_addImm3: r[D.rd] = addFlags(r[D.rn], D.imm, false); NEXT;
    L_subImm3: r[D.rd] = addFlags(r[D.rn], ~D.imm, true); NEXT;
    L_movImm:
        r[D.rd] = D.imm;
        setNz(D.imm);
        NEXT;
    L_cmpImm: addFlags(r[D.rn], ~D.imm, true); NEXT;
    L_addImm8: r[D.rd] = addFlags(r[D.rn], D.imm, false); NEXT;
    L_subImm8: r[D.rd] = addFlags(r[D.rn], ~D.imm, true); NEXT;
#define LOGICAL(label, expression)        \
    label: {                              \
        const std::uint32_t v = expression; \
        r[D.rd] = v;                      \
        setNz(v);                         \
        NEXT;                             \
    }
    LOGICAL(L_andReg, r[D.rd] & r[D.rm])
    LOGICAL(L_eorReg, r[D.rd] ^ r[D.rm])
    LOGICAL(L_orrReg, r[D.rd] | r[D.rm])
    LOGICAL(L_bicReg, r[D.rd] & ~r[D.rm])
    LOGICAL(L_mvnReg, ~r[D.rm])
    LOGICAL(L_mulReg, r[D.rd] * r[D.rm])
#undef LOGICAL
    L_tstReg: setNz(r[D.rd] & r[D.rm]); NEXT;
    L_lslReg: {
        const std::uint32_t x = r[D.rd], n = r[D.rm] & 0xFFu;
        std::uint32_t v = x;
        if (n != 0) {
            c_ = n <= 32 && (x >> (32 - n) & 1u) != 0;
            v = n < 32 ? x << n : 0u;
        }
        r[D.rd] = v;
        setNz(v);
        NEXT;
    }
    L_lsrReg: {
        const std::uint32_t x = r[D.rd], n = r[D.rm] & 0xFFu;
        std::uint32_t v = x;
        if (n != 0) {
            c_ = n <= 32 && (x >> (n - 1) & 1u) != 0;
            v = n < 32 ? x >> n : 0u;
        }
        r[D.rd] = v;
        setNz(v);
        NEXT;
    }
    L_asrReg: {
        const std::uint32_t x = r[D.rd], n = r[D.rm] & 0xFFu;
        const std::uint32_t sign = (x >> 31) != 0 ? 0xFFFF'FFFFu : 0u;
        std::uint32_t v = x;
        if (n != 0) {
            if (n < 32) {
                c_ = (x >> (n - 1) & 1u) != 0;
                v = (x >> n) | (sign << (32 - n));
            } else {
                c_ = sign != 0;
                v = sign;
            }
        }
        r[D.rd] = v;
        setNz(v);
        NEXT;
    }
    L_rorReg: {
        const std::uint32_t x = r[D.rd], n = r[D.rm] & 0xFFu;
        std::uint32_t v = x;
        if (n != 0) {
            v = std::rotr(x, static_cast<int>(n & 31u));
            c_ = (v >> 31) != 0;
        }
        r[D.rd] = v;
        setNz(v);
        NEXT;
    }
    L_adcReg: r[D.rd] = addFlags(r[D.rd], r[D.rm], c_); NEXT;
    L_sbcReg: r[D.rd] = addFlags(r[D.rd], ~r[D.rm], c_); NEXT;
    L_rsbImm0: r[D.rd] = addFlags(0, ~r[D.rm], true); NEXT;
    L_cmpReg: addFlags(r[D.rd], ~r[D.rm], true); NEXT;
    L_cmnReg: addFlags(r[D.rd], r[D.rm], false); NEXT;
    // High registers; the forms that write the PC have handlers of their own.
    L_addHi: {
        const std::uint32_t a = D.rn == 15 ? s->address + 4 : r[D.rn];
        const std::uint32_t b = D.rm == 15 ? s->address + 4 : r[D.rm];
        if (D.rd == 13) r[13] = (a + b) & ~3u;
        else r[D.rd] = a + b;
        NEXT;
    }
    L_addPlain: r[D.rd] = r[D.rn] + r[D.rm]; NEXT;
    L_movPlain: r[D.rd] = r[D.rm]; NEXT;
    L_addToPc: {
        const std::uint32_t b = D.rm == 15 ? s->address + 4 : r[D.rm];
        JUMP((s->address + 4 + b) & ~1u);
    }
    L_cmpHi:
        addFlags(D.rn == 15 ? s->address + 4 : r[D.rn], ~(D.rm == 15 ? s->address + 4 : r[D.rm]), true);
        NEXT;
    L_movHi: {
        const std::uint32_t v = D.rm == 15 ? s->address + 4 : r[D.rm];
        if (D.rd == 13) r[13] = v & ~3u;
        else r[D.rd] = v;
        NEXT;
    }
    L_movToPc: JUMP((D.rm == 15 ? s->address + 4 : r[D.rm]) & ~1u);
    L_bx:
    L_blx: {
        const std::uint32_t target = D.rm == 15 ? s->address + 4 : r[D.rm];
        if (D.op == Op::blx) r[14] = (s->address + 2) | 1u;
        if ((target & 1u) != 0 && (ipsr_ == 0 || (target >> 28) != 0xFu)) JUMP(target & ~1u);
        SYNC_OUT;
        pcWritten_ = false;
        branchExchange(target);
        SYNC_IN;
        if (stop_ && !pcWritten_) return;
        RESUME;
    }
    // Pairs. The first instruction as in its own handler, its result in v;
    // then, at the boundary between the two, what NEXT does, and the second
    // instruction (now in s) with v for the register it reads, if it is still
    // the instruction the pair was made with; else it runs by its own handler
    // (r[] has v either way).
#define PAIR_SECOND(secondOp, sameAsDecoded)                                                        \
    do {                                                                                            \
        cycles += cost;                                                                             \
        if (cycles >= limit) goto slowNext;                                                         \
        [[maybe_unused]] const std::uint32_t firstRd = D.rd;                                        \
        ++s;                                                                                        \
        cost = s->cost;                                                                             \
        if (s->d.op != (secondOp) || s->handler == table[static_cast<std::size_t>(Op::watched)] ||  \
            !(sameAsDecoded))                                                                       \
            goto* s->handler;                                                                       \
    } while (false)
#define SHIFT_LSR(out, in, n)                                                     \
    const std::uint64_t out##W = (static_cast<std::uint64_t>(in) << 32) >> (n);   \
    const auto out = static_cast<std::uint32_t>(out##W >> 32);                    \
    c_ = (out##W >> 31 & 1u) != 0;
#define SHIFT_LSL(out, in, n)                                                     \
    const std::uint64_t out##W = static_cast<std::uint64_t>(in) << (n);           \
    const auto out = static_cast<std::uint32_t>(out##W);                          \
    c_ = (out##W >> 32 & 1u) != 0;
#define SHIFT_PAIR(label, FIRST, secondOp, SECOND)                                \
    label: {                                                                      \
        FIRST(v, r[D.rn], D.imm)                                                  \
        r[D.rd] = v;                                                              \
        setNz(v);                                                                 \
        PAIR_SECOND(secondOp, s->d.rn == firstRd && s->d.imm != 0);               \
        SECOND(w, v, D.imm)                                                       \
        r[D.rd] = w;                                                              \
        setNz(w);                                                                 \
        NEXT;                                                                     \
    }
    SHIFT_PAIR(L_lsrLsl, SHIFT_LSR, Op::lslImm, SHIFT_LSL)
    SHIFT_PAIR(L_lsrLsr, SHIFT_LSR, Op::lsrImm, SHIFT_LSR)
    SHIFT_PAIR(L_lslLsl, SHIFT_LSL, Op::lslImm, SHIFT_LSL)
    SHIFT_PAIR(L_lslLsr, SHIFT_LSL, Op::lsrImm, SHIFT_LSR)
#define SHIFT_ADD(label, FIRST)                                                   \
    label: {                                                                      \
        FIRST(v, r[D.rn], D.imm)                                                  \
        r[D.rd] = v;                                                              \
        setNz(v);                                                                 \
        PAIR_SECOND(Op::addReg, s->d.rm == firstRd);                              \
        r[D.rd] = addFlags(r[D.rn], v, false);                                    \
        NEXT;                                                                     \
    }
    SHIFT_ADD(L_lsrAdd, SHIFT_LSR)
    SHIFT_ADD(L_lslAdd, SHIFT_LSL)
#define LOAD_LSL(label, size)                                                     \
    label: {                                                                      \
        const std::uint32_t address = r[D.rn] + r[D.rm];                          \
        std::uint32_t v;                                                          \
        if (!loadQuiet(address, size, v)) goto faulted;                           \
        r[D.rd] = v;                                                              \
        loaded(address, size);                                                    \
        PAIR_SECOND(Op::lslImm, s->d.rn == firstRd && s->d.imm != 0);             \
        SHIFT_LSL(w, v, D.imm)                                                    \
        r[D.rd] = w;                                                              \
        setNz(w);                                                                 \
        NEXT;                                                                     \
    }
    LOAD_LSL(L_ldrbLsl, 1)
    LOAD_LSL(L_ldrLsl, 4)
    L_ldrStr: {
        const std::uint32_t address = r[D.rn] + r[D.rm];
        std::uint32_t v;
        if (!loadQuiet(address, 4, v)) goto faulted;
        r[D.rd] = v;
        loaded(address, 4);
        PAIR_SECOND(Op::strImm, s->d.rd == firstRd);
        if (!store(r[D.rn] + D.imm, 4, v)) goto faulted;
        NEXT;
    }
    L_strbAdd:
        if (!store(r[D.rn] + D.imm, 1, r[D.rd])) goto faulted;
        PAIR_SECOND(Op::addHi, s->handler == table[addPlainHandler]);
        r[D.rd] = r[D.rn] + r[D.rm];
        NEXT;
#undef PAIR_SECOND
#undef SHIFT_LSR
#undef SHIFT_LSL
#undef SHIFT_PAIR
#undef SHIFT_ADD
#undef LOAD_LSL
    L_ldrLiteral: {
        const std::uint32_t address = ((s->address + 4) & ~3u) + D.imm;
        std::uint32_t v;
        if (!loadQuiet(address, 4, v)) goto faulted;
        r[D.rd] = v;
        loaded(address, 4);
        NEXT;
    }
    // One handler per load and store form, so that each has its size fixed.
#define LOAD(label, at, size, convert)                       \
    label: {                                                 \
        const std::uint32_t address = at;                    \
        std::uint32_t x;                                     \
        if (!loadQuiet(address, size, x)) goto faulted;      \
        r[D.rd] = convert;                                   \
        loaded(address, size);                               \
        NEXT;                                                \
    }
#define STORE(label, address, size)                                 \
    label:                                                          \
        if (!store(address, size, r[D.rd])) goto faulted;           \
        NEXT;
    LOAD(L_ldrReg, r[D.rn] + r[D.rm], 4, x)
    LOAD(L_ldrhReg, r[D.rn] + r[D.rm], 2, x)
    LOAD(L_ldrbReg, r[D.rn] + r[D.rm], 1, x)
    LOAD(L_ldrsbReg, r[D.rn] + r[D.rm], 1, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(x))))
    LOAD(L_ldrshReg, r[D.rn] + r[D.rm], 2, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(x))))
    LOAD(L_ldrImm, r[D.rn] + D.imm, 4, x)
    LOAD(L_ldrhImm, r[D.rn] + D.imm, 2, x)
    LOAD(L_ldrbImm, r[D.rn] + D.imm, 1, x)
    LOAD(L_ldrSp, r[D.rn] + D.imm, 4, x)
    STORE(L_strReg, r[D.rn] + r[D.rm], 4)
    STORE(L_strhReg, r[D.rn] + r[D.rm], 2)
    STORE(L_strbReg, r[D.rn] + r[D.rm], 1)
    STORE(L_strImm, r[D.rn] + D.imm, 4)
    STORE(L_strhImm, r[D.rn] + D.imm, 2)
    STORE(L_strbImm, r[D.rn] + D.imm, 1)
    STORE(L_strSp, r[D.rn] + D.imm, 4)
#undef LOAD
#undef STORE
    L_adr: r[D.rd] = ((s->address + 4) & ~3u) + D.imm; NEXT;
    L_addSpRd: r[D.rd] = r[13] + D.imm; NEXT;
    L_addSpImm: r[13] += D.imm; NEXT;
    L_subSpImm: r[13] -= D.imm; NEXT;
    L_sxth: r[D.rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(r[D.rm]))); NEXT;
    L_sxtb: r[D.rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(r[D.rm]))); NEXT;
    L_uxth: r[D.rd] = r[D.rm] & 0xFFFFu; NEXT;
    L_uxtb: r[D.rd] = r[D.rm] & 0xFFu; NEXT;
    L_rev: r[D.rd] = __builtin_bswap32(r[D.rm]); NEXT;
    L_rev16: {
        const std::uint32_t x = r[D.rm];
        r[D.rd] = ((x & 0x00FF'00FFu) << 8) | ((x >> 8) & 0x00FF'00FFu);
        NEXT;
    }
    L_revsh: {
        const std::uint32_t x = r[D.rm];
        r[D.rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(((x & 0xFFu) << 8) | ((x >> 8) & 0xFFu))));
        NEXT;
    }
    L_push: {
        const std::uint32_t list = D.imm;
        const std::uint32_t n = static_cast<std::uint32_t>(std::popcount(list));
        std::uint32_t address = r[13] - 4 * n;
        const std::uint32_t base = address;
        for (int i = 0; i < 9; ++i) {
            if ((list >> i & 1u) == 0) continue;
            if (!store(address, 4, i == 8 ? r[14] : r[i])) goto faulted;
            address += 4;
        }
        r[13] = base;
        NEXT;
    }
    L_pop: {
        const std::uint32_t list = D.imm;
        std::uint32_t address = r[13];
        std::uint32_t values[9];
        for (int i = 0; i < 9; ++i) {
            if ((list >> i & 1u) == 0) continue;
            if (!load(address, 4, values[i])) goto faulted;
            address += 4;
        }
        for (int i = 0; i < 8; ++i)
            if ((list >> i & 1u) != 0) r[i] = values[i];
        r[13] = address;
        if ((list & 0x100u) == 0) NEXT;
        const std::uint32_t target = values[8];
        if ((target & 1u) != 0 && (ipsr_ == 0 || (target >> 28) != 0xFu)) JUMP(target & ~1u);
        SYNC_OUT;
        pcWritten_ = false;
        branchExchange(target);
        SYNC_IN;
        if (stop_ && !pcWritten_) return;
        RESUME;
    }
    L_stm: {
        const std::uint32_t list = D.imm;
        std::uint32_t address = r[D.rn];
        for (int i = 0; i < 8; ++i) {
            if ((list >> i & 1u) == 0) continue;
            if (!store(address, 4, r[i])) goto faulted;
            address += 4;
        }
        r[D.rn] = address;
        NEXT;
    }
    L_ldm: {
        const std::uint32_t list = D.imm;
        std::uint32_t address = r[D.rn];
        std::uint32_t values[8];
        for (int i = 0; i < 8; ++i) {
            if ((list >> i & 1u) == 0) continue;
            if (!load(address, 4, values[i])) goto faulted;
            address += 4;
        }
        for (int i = 0; i < 8; ++i)
            if ((list >> i & 1u) != 0) r[i] = values[i];
        if ((list >> D.rn & 1u) == 0) r[D.rn] = address;
        NEXT;
    }
    L_cpsie:
        primask_ = 0;
        clock.attention = 0;
        limit = 0;
        NEXT;
    L_cpsid: primask_ = 1; NEXT;
    L_hint: NEXT;
    L_dsb:
    L_dmb:
    L_isb: NEXT_WIDE;
    L_wfe:
    L_wfi: {
        SYNC_OUT;
        pc_ = s->address + 2;
        pcWritten_ = false;
        CoreEvent e{CoreEventKind::sleep};
        e.pc = s->address + 2;
        e.value = D.op == Op::wfe ? 1u : 0u;
        raise(e);
        SYNC_IN;
        nextPc = pcWritten_ ? pc_ : s->address + 2;
        taken = branched_;
        goto resume;
    }
    // B<cond>, one handler per condition.
#define BCOND(label, condition)     \
    label:                          \
        if (condition) {            \
            cost += 1;              \
            JUMP_TARGET;            \
        }                           \
        NEXT;
    BCOND(L_beq, flagZ())
    BCOND(L_bne, !flagZ())
    BCOND(L_bcs, c_)
    BCOND(L_bcc, !c_)
    BCOND(L_bmi, flagN())
    BCOND(L_bpl, !flagN())
    BCOND(L_bvs, v_)
    BCOND(L_bvc, !v_)
    BCOND(L_bhi, c_ && !flagZ())
    BCOND(L_bls, !c_ || flagZ())
    BCOND(L_bge, flagN() == v_)
    BCOND(L_blt, flagN() != v_)
    BCOND(L_bgt, !flagZ() && flagN() == v_)
    BCOND(L_ble, flagZ() || flagN() != v_)
#undef BCOND
    L_bcond: goto* table[bcondHandlers + std::min<std::size_t>(s->d.cond, 13)];  // (decoding picks these itself)
    L_b:
        if (D.imm == 0xFFFF'FFFCu) {  // a branch to itself
            SYNC_OUT;
            branched_ = true;
            pcWritten_ = false;
            CoreEvent e{CoreEventKind::idleLoop};
            e.pc = s->address;
            raise(e);
            SYNC_IN;
            nextPc = pcWritten_ ? pc_ : s->address;
            taken = branched_;
            goto resume;
        }
        JUMP_TARGET;
    L_bl:
        r[14] = (s->address + 4) | 1u;
        JUMP_TARGET;
    L_svc: {
        SYNC_OUT;
        pc_ = s->address + 2;
        CoreEvent e{CoreEventKind::svc};
        e.pc = s->address + 2;
        raise(e);
        SYNC_IN;
        RESUME;
    }
    L_bkpt: {
        SYNC_OUT;
        pcWritten_ = false;
        CoreEvent e{CoreEventKind::breakpoint};
        e.pc = s->address;
        e.value = D.imm;
        raise(e);
        SYNC_IN;
        if (!pcWritten_) {
            if (stop_) return;
            nextPc = s->address + 2;
        } else {
            nextPc = pc_;
        }
        taken = branched_;
        goto resume;
    }
    L_msr:
        SYNC_OUT;
        writeSpecial(D.imm, r[D.rn]);
        SYNC_IN;
        NEXT_WIDE;
    L_mrs:
        SYNC_OUT;
        r[D.rd] = readSpecial(D.imm);
        NEXT_WIDE;
    L_udf:
    L_undefined: {
        SYNC_OUT;
        pcWritten_ = false;
        CoreEvent e{CoreEventKind::undefined};
        e.pc = s->address;
        const Region* region = nullptr;
        for (const Region& g : regions_)
            if (s->address - g.base < g.size) region = &g;
        if (region != nullptr) {
            const std::uint32_t offset = s->address - region->base;
            e.value = readLe(region->data + offset, 2);
            if (D.halfwords == 2 && offset + 4 <= region->size) e.value |= readLe(region->data + offset + 2, 2) << 16;
        }
        e.size = D.halfwords;
        raise(e);
        SYNC_IN;
        if (stop_ && !pcWritten_) return;
        RESUME;
    }
#undef D

fetchFault: {
    // Nothing to fetch at nextPc (the boundary before it: cycles, cost).
    BOUNDARY_OUT;
    CoreEvent e{CoreEventKind::busFault};
    e.pc = e.address = nextPc;
    e.fetch = true;
    e.size = 2;
    raise(e);
    if (stop_ || single) return;
    BOUNDARY_IN;
    goto enter;
}
faulted:
    // The access faulted (the host entered HardFault or stops the run); the
    // members are up to date (load and store wrote them for the host).
    if (single || stop_) return;
    cycles += cost;
    nextPc = pc_;
    taken = branched_;
    goto enter;
#undef SYNC_OUT
#undef SYNC_IN
#undef BOUNDARY_OUT
#undef BOUNDARY_IN
#undef NEXT
#undef NEXT_WIDE
#undef JUMP
#undef JUMP_TARGET
#undef FAST_SLOT
#undef RESUME
}

}  // namespace emu
