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
    const auto add = [&](const CoreMemory::Region& m) {
        regions_.push_back({m.base, m.size, m.data, m.writable, std::vector<Slot>(m.size / 2 + 2)});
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
}

// --- Registers --------------------------------------------------------------

std::uint32_t OwnCpu::reg(CoreRegister r) const {
    switch (r) {
    case CoreRegister::pc: return pc_;
    case CoreRegister::xpsr:
        return (n_ ? 1u << 31 : 0u) | (z_ ? 1u << 30 : 0u) | (c_ ? 1u << 29 : 0u) | (v_ ? 1u << 28 : 0u) | tBit | ipsr_;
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
        n_ = (value >> 31 & 1u) != 0;
        z_ = (value >> 30 & 1u) != 0;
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
            n_ = (value >> 31 & 1u) != 0;
            z_ = (value >> 30 & 1u) != 0;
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

void OwnCpu::decodeSlot(Slot& s, Region& region, std::uint32_t address) {
    const std::uint32_t offset = address - region.base;
    const auto first = static_cast<std::uint16_t>(readLe(region.data + offset, 2));
    const auto second = offset + 4 <= region.size ? static_cast<std::uint16_t>(readLe(region.data + offset + 2, 2))
                                                  : std::uint16_t{0};
    s.d = decodeThumb(first, second);
    if (s.d.op == Op::undecoded) s.d.op = Op::undefined;
    std::uint32_t sequentialWait = 0, branchWait = 0;
    if (&region == &regions_[0] && flash_.waitStates != 0) {
        const bool straddles = s.d.halfwords == 2 && (address & 2u) != 0;
        const std::uint32_t w = flash_.waitStates;
        if (flash_.model == FlashModel::uncached) {
            sequentialWait = w * (((address & 2u) == 0 ? 1u : 0u) + (straddles ? 1u : 0u));
            branchWait = w * (1u + (straddles ? 1u : 0u));
        } else {
            branchWait = w;
        }
    }
    s.sequentialCost = static_cast<std::uint8_t>(s.d.cycles + sequentialWait);
    s.branchCost = static_cast<std::uint8_t>(s.d.cycles + branchWait);
    if (std::find(watched_.begin(), watched_.end(), address) != watched_.end()) {
        s.watchedOp = s.d.op;
        s.d.op = Op::watched;
    }
}

void OwnCpu::clearSlots(Region& r, std::uint32_t offset, std::uint32_t size) {
    const std::uint32_t first = offset >= 2 ? (offset - 2) >> 1 : 0;  // a 32-bit instruction may start before
    const std::uint32_t last = std::min<std::uint32_t>((offset + size - 1) >> 1, static_cast<std::uint32_t>(r.slots.size()) - 1);
    for (std::uint32_t i = first; i <= last; ++i) r.slots[i].d.op = Op::undecoded;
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

void OwnCpu::setFlashTiming(FlashTiming timing) {
    flash_ = timing;
    flashDataWait_ = timing.model == FlashModel::uncached ? timing.waitStates : 0;
    Region& f = regions_[0];
    for (Slot& s : f.slots) s.d.op = Op::undecoded;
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
    for (const FastPort& p : fastPorts_) {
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
    for (const FastPort& p : fastPorts_) {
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

void OwnCpu::run() { execute<false>(); }
void OwnCpu::step() { execute<true>(); }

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

template <bool single>
void OwnCpu::execute() {
    stop_ = false;
    CoreClock& clock = clock_;
    Slot* const flashSlots = regions_[0].slots.data();
    const std::uint32_t flashEnd = regions_[0].size;
    std::uint8_t* const flashData = flashData_;
    Slot* const ramSlots = regions_[1].slots.data();
    std::uint8_t* const ramData = ramData_;
    const std::uint32_t ramBase = regions_[1].base, ramSize = regions_[1].size;

    // The loop keeps the clock, the PC and the branch state in locals
    // (registers). OUT brings the members up to date before any call
    // to the host, IN reads them back after it (the host may change any of
    // them: exception entry, a debugger).
    std::uint64_t cycles = 0;
    std::uint32_t charged = 0;  // the running instruction's cycles so far (began at cycles - charged)
    bool branched = false;
#define OUT                      \
    do {                         \
        clock.cycles = cycles;   \
        charged_ = charged;      \
        pc_ = pc;                \
        branched_ = branched;    \
    } while (false)
#define IN                       \
    do {                         \
        cycles = clock.cycles;   \
        charged = charged_;      \
        branched = branched_;    \
    } while (false)

    const auto setNz = [&](std::uint32_t x) __attribute__((always_inline)) {
        n_ = (x >> 31) != 0;
        z_ = x == 0;
    };
    const auto addFlags = [&](std::uint32_t a, std::uint32_t b, bool carry) __attribute__((always_inline)) {
        const AddResult res = addWithCarry(a, b, carry);
        setNz(res.value);
        c_ = res.c;
        v_ = res.v;
        return res.value;
    };
    Slot* s = nullptr;
    const Decoded* dp = nullptr;
    Op op = Op::undefined;
    std::uint32_t pc = 0, next = 0;
    std::uint32_t* const r = r_.data();

    // Loads and stores: SRAM0 and flash inline, then the first fast port
    // (the GPIO, a direct call that needs no register state), else the
    // slow path through the host. False after a fault or a stop.
    const auto load = [&](std::uint32_t address, unsigned size, std::uint32_t& value) __attribute__((always_inline)) {
        if ((address & (size - 1)) != 0) {
            OUT;
            fault(CoreEventKind::unaligned, address, size, false);
            IN;
            return false;
        }
        const std::uint32_t offset = address - ramBase;
        if (offset < ramSize) {
            value = readLe(ramData + offset, size);
        } else if (address < flashEnd) {
            value = readLe(flashData + address, size);
            cycles += flashDataWait_;
            charged += flashDataWait_;
        } else {
            OUT;
            const bool ok = loadSlow(address, size, value);
            IN;
            return ok;
        }
        if (watchData_) {
            OUT;
            host_.dataAccess(address, size, false, pc);
            IN;
        }
        return true;
    };
    const auto store = [&](std::uint32_t address, unsigned size, std::uint32_t value) __attribute__((always_inline)) {
        if ((address & (size - 1)) != 0) {
            OUT;
            fault(CoreEventKind::unaligned, address, size, true);
            IN;
            return false;
        }
        const std::uint32_t offset = address - ramBase;
        if (offset >= ramSize) {
            if (address - port0_.base < port0_.size) {
                clock.cycles = cycles;
                pc_ = pc;
                if (port0_.write(port0_.context, address - port0_.base, size, value, cycles - charged)) {
                    cycles -= 1;  // the I/O port
                    charged -= 1;
                    return true;
                }
            }
            OUT;
            const bool ok = storeSlow(address, size, value);
            IN;
            return ok;
        }
        writeLe(ramData + offset, size, value);
        Slot* w = ramSlots + (offset >> 1);
        w->d.op = Op::undecoded;
        if (offset >= 2) w[-1].d.op = Op::undecoded;
        if (size == 4) w[1].d.op = Op::undecoded;
        if (watchData_) {
            OUT;
            host_.dataAccess(address, size, true, pc);
            IN;
        }
        return true;
    };

    // Threaded dispatch: each instruction's code ends by fetching the next
    // and jumping straight to its code.
    static const void* const table[] = {&&L_lslImm, &&L_lsrImm, &&L_asrImm, &&L_addReg, &&L_subReg, &&L_addImm3, &&L_subImm3, &&L_movImm, &&L_cmpImm, &&L_addImm8, &&L_subImm8, &&L_andReg, &&L_eorReg, &&L_lslReg, &&L_lsrReg, &&L_asrReg, &&L_adcReg, &&L_sbcReg, &&L_rorReg, &&L_tstReg, &&L_rsbImm0, &&L_cmpReg, &&L_cmnReg, &&L_orrReg, &&L_mulReg, &&L_bicReg, &&L_mvnReg, &&L_addHi, &&L_cmpHi, &&L_movHi, &&L_bx, &&L_blx, &&L_ldrLiteral, &&L_strReg, &&L_strhReg, &&L_strbReg, &&L_ldrsbReg, &&L_ldrReg, &&L_ldrhReg, &&L_ldrbReg, &&L_ldrshReg, &&L_strImm, &&L_ldrImm, &&L_strbImm, &&L_ldrbImm, &&L_strhImm, &&L_ldrhImm, &&L_strSp, &&L_ldrSp, &&L_adr, &&L_addSpRd, &&L_addSpImm, &&L_subSpImm, &&L_sxth, &&L_sxtb, &&L_uxth, &&L_uxtb, &&L_rev, &&L_rev16, &&L_revsh, &&L_push, &&L_pop, &&L_stm, &&L_ldm, &&L_cpsie, &&L_cpsid, &&L_bkpt, &&L_hint, &&L_wfe, &&L_wfi, &&L_bcond, &&L_b, &&L_svc, &&L_udf, &&L_bl, &&L_msr, &&L_mrs, &&L_dsb, &&L_dmb, &&L_isb, &&L_undefined, &&L_watched, &&L_undecoded};
// The common path of each handler is inline (so that each ends in a jump of
// its own); the rare paths (the boundary call, a slot to decode or watched,
// observing, stepping, stopping) are shared blocks after top.
#define FETCH_AND_DISPATCH                                                        \
    do {                                                                          \
        if (cycles >= clock.attention) goto atBoundary;                           \
        LOOKUP_AND_RUN;                                                           \
    } while (false)
#define LOOKUP_AND_RUN                                                            \
    do {                                                                          \
        if (pc < flashEnd) s = flashSlots + (pc >> 1);                            \
        else if (pc - ramBase < ramSize) s = ramSlots + ((pc - ramBase) >> 1);    \
        else if ((s = slotAt(pc)) == nullptr) goto fetchFault;                    \
        FETCH_SLOT;                                                               \
    } while (false)
// Runs the instruction in slot s (at pc).
#define FETCH_SLOT                                                                \
    do {                                                                          \
        dp = &s->d; /* a store into the code marks it undecoded; the operands stay */ \
        op = dp->op;                                                              \
        if (op >= Op::watched) goto specialSlot;                                  \
        RUN_SLOT;                                                                 \
    } while (false)
#define RUN_SLOT                                                                  \
    do {                                                                          \
        charged = branched ? s->branchCost : s->sequentialCost;                   \
        cycles += charged;                                                        \
        branched = false;                                                         \
        next = pc + 2u * dp->halfwords;                                           \
        goto* table[static_cast<std::size_t>(op)];                                \
    } while (false)
// The end of an instruction: on to the one at next.
#define DISPATCH                                                                  \
    do {                                                                          \
        if (observe_ || single || stop_) goto dispatchSlow;                       \
        pc = next;                                                                \
        FETCH_AND_DISPATCH;                                                       \
    } while (false)
// The end of an instruction that continues with the next one: its slot
// follows this one's (each region has an undecoded slot past its end).
#define NEXT                                                                      \
    do {                                                                          \
        if (observe_ || single || stop_ || cycles >= clock.attention) goto dispatchSlow; \
        pc = next;                                                                \
        s += dp->halfwords;                                                       \
        FETCH_SLOT;                                                               \
    } while (false)

    IN;
    pc = pc_;
top:
    FETCH_AND_DISPATCH;
dispatchSlow:
    if (observe_) {
        OUT;
        pc_ = next;
        host_.executed(pc, 2u * dp->halfwords, charged, dp->end, branched || pcWritten_);
        IN;
        next = pc_;
    }
    pc = next;
    if (single || stop_) {
        OUT;
        return;
    }
    FETCH_AND_DISPATCH;
atBoundary:
    OUT;
    host_.boundary(pc);
    if (stop_) return;
    IN;
    pc = pc_;
    pcWritten_ = false;
    LOOKUP_AND_RUN;
specialSlot:
    if (op == Op::undecoded) {
        // Decodes it; past the end of a region, finds pc's own slot.
        if ((s = slotAt(pc)) == nullptr) goto fetchFault;
        dp = &s->d;
        op = dp->op;
    }
    if (op == Op::watched) {
        if (pc == resumeAt_) {
            resumeAt_ = noResume;
        } else {
            OUT;
            if (host_.watched(pc)) {
                resumeAt_ = pc;
                return;
            }
            IN;
        }
        op = s->watchedOp;
    }
    RUN_SLOT;
        L_lslImm:
            if (dp->imm != 0) {
                c_ = (r[dp->rn] >> (32 - dp->imm) & 1u) != 0;
                r[dp->rd] = r[dp->rn] << dp->imm;
            } else {
                r[dp->rd] = r[dp->rn];
            }
            setNz(r[dp->rd]);
            NEXT;
        L_lsrImm: {
            const std::uint32_t x = r[dp->rn];
            c_ = (x >> (dp->imm - 1) & 1u) != 0;
            r[dp->rd] = dp->imm == 32 ? 0u : x >> dp->imm;
            setNz(r[dp->rd]);
            NEXT;
        }
        L_asrImm: {
            const std::uint32_t x = r[dp->rn];
            const std::uint32_t sign = (x >> 31) != 0 ? 0xFFFF'FFFFu : 0u;
            c_ = (x >> (dp->imm - 1) & 1u) != 0;
            r[dp->rd] = dp->imm == 32 ? sign : (x >> dp->imm) | (sign << (32 - dp->imm));
            setNz(r[dp->rd]);
            NEXT;
        }
        L_addReg: r[dp->rd] = addFlags(r[dp->rn], r[dp->rm], false); NEXT;
        L_subReg: r[dp->rd] = addFlags(r[dp->rn], ~r[dp->rm], true); NEXT;
        L_addImm3: r[dp->rd] = addFlags(r[dp->rn], dp->imm, false); NEXT;
        L_subImm3: r[dp->rd] = addFlags(r[dp->rn], ~dp->imm, true); NEXT;
        L_movImm:
            r[dp->rd] = dp->imm;
            setNz(dp->imm);
            NEXT;
        L_cmpImm: addFlags(r[dp->rn], ~dp->imm, true); NEXT;
        L_addImm8: r[dp->rd] = addFlags(r[dp->rn], dp->imm, false); NEXT;
        L_subImm8: r[dp->rd] = addFlags(r[dp->rn], ~dp->imm, true); NEXT;
        L_andReg: setNz(r[dp->rd] &= r[dp->rm]); NEXT;
        L_eorReg: setNz(r[dp->rd] ^= r[dp->rm]); NEXT;
        L_orrReg: setNz(r[dp->rd] |= r[dp->rm]); NEXT;
        L_bicReg: setNz(r[dp->rd] &= ~r[dp->rm]); NEXT;
        L_mvnReg: setNz(r[dp->rd] = ~r[dp->rm]); NEXT;
        L_tstReg: setNz(r[dp->rd] & r[dp->rm]); NEXT;
        L_mulReg: setNz(r[dp->rd] *= r[dp->rm]); NEXT;
        L_lslReg: {
            const std::uint32_t x = r[dp->rd], n = r[dp->rm] & 0xFFu;
            if (n != 0) {
                c_ = n <= 32 && (x >> (32 - n) & 1u) != 0;
                r[dp->rd] = n < 32 ? x << n : 0u;
            }
            setNz(r[dp->rd]);
            NEXT;
        }
        L_lsrReg: {
            const std::uint32_t x = r[dp->rd], n = r[dp->rm] & 0xFFu;
            if (n != 0) {
                c_ = n <= 32 && (x >> (n - 1) & 1u) != 0;
                r[dp->rd] = n < 32 ? x >> n : 0u;
            }
            setNz(r[dp->rd]);
            NEXT;
        }
        L_asrReg: {
            const std::uint32_t x = r[dp->rd], n = r[dp->rm] & 0xFFu;
            const std::uint32_t sign = (x >> 31) != 0 ? 0xFFFF'FFFFu : 0u;
            if (n != 0) {
                if (n < 32) {
                    c_ = (x >> (n - 1) & 1u) != 0;
                    r[dp->rd] = (x >> n) | (sign << (32 - n));
                } else {
                    c_ = sign != 0;
                    r[dp->rd] = sign;
                }
            }
            setNz(r[dp->rd]);
            NEXT;
        }
        L_rorReg: {
            const std::uint32_t x = r[dp->rd], n = r[dp->rm] & 0xFFu;
            if (n != 0) {
                r[dp->rd] = std::rotr(x, static_cast<int>(n & 31u));
                c_ = (r[dp->rd] >> 31) != 0;
            }
            setNz(r[dp->rd]);
            NEXT;
        }
        L_adcReg: r[dp->rd] = addFlags(r[dp->rd], r[dp->rm], c_); NEXT;
        L_sbcReg: r[dp->rd] = addFlags(r[dp->rd], ~r[dp->rm], c_); NEXT;
        L_rsbImm0: r[dp->rd] = addFlags(0, ~r[dp->rm], true); NEXT;
        L_cmpReg: addFlags(r[dp->rd], ~r[dp->rm], true); NEXT;
        L_cmnReg: addFlags(r[dp->rd], r[dp->rm], false); NEXT;
        L_addHi: {
            const std::uint32_t a = dp->rn == 15 ? pc + 4 : r[dp->rn];
            const std::uint32_t b = dp->rm == 15 ? pc + 4 : r[dp->rm];
            if (dp->rd == 15) {
                next = (a + b) & ~1u;
                branched = true;
            } else if (dp->rd == 13) {
                r[13] = (a + b) & ~3u;
            } else {
                r[dp->rd] = a + b;
            }
            DISPATCH;
        }
        L_cmpHi: addFlags(dp->rn == 15 ? pc + 4 : r[dp->rn], ~(dp->rm == 15 ? pc + 4 : r[dp->rm]), true); NEXT;
        L_movHi: {
            const std::uint32_t v = dp->rm == 15 ? pc + 4 : r[dp->rm];
            if (dp->rd == 15) {
                next = v & ~1u;
                branched = true;
            } else if (dp->rd == 13) {
                r[13] = v & ~3u;
            } else {
                r[dp->rd] = v;
            }
            DISPATCH;
        }
        L_bx:
        L_blx: {
            const std::uint32_t target = dp->rm == 15 ? pc + 4 : r[dp->rm];
            if (op == Op::blx) r[14] = (pc + 2) | 1u;
            OUT;
            pcWritten_ = false;
            branchExchange(target);
            IN;
            if (stop_ && !pcWritten_) return;
            next = pc_;
            DISPATCH;
        }
        L_ldrLiteral: {
            std::uint32_t v;
            if (!load(((pc + 4) & ~3u) + dp->imm, 4, v)) goto faulted;
            r[dp->rd] = v;
            NEXT;
        }
        // One handler per load and store form, so that each has its size fixed.
#define LOAD(label, address, size, convert)                  \
        label: {                                             \
            std::uint32_t x;                                 \
            if (!load(address, size, x)) goto faulted;       \
            r[dp->rd] = convert;                             \
            NEXT;                                            \
        }
#define STORE(label, address, size)                                 \
        label:                                                      \
            if (!store(address, size, r[dp->rd])) goto faulted;     \
            NEXT;
        LOAD(L_ldrReg, r[dp->rn] + r[dp->rm], 4, x)
        LOAD(L_ldrhReg, r[dp->rn] + r[dp->rm], 2, x)
        LOAD(L_ldrbReg, r[dp->rn] + r[dp->rm], 1, x)
        LOAD(L_ldrsbReg, r[dp->rn] + r[dp->rm], 1, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(x))))
        LOAD(L_ldrshReg, r[dp->rn] + r[dp->rm], 2, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(x))))
        LOAD(L_ldrImm, r[dp->rn] + dp->imm, 4, x)
        LOAD(L_ldrhImm, r[dp->rn] + dp->imm, 2, x)
        LOAD(L_ldrbImm, r[dp->rn] + dp->imm, 1, x)
        LOAD(L_ldrSp, r[dp->rn] + dp->imm, 4, x)
        STORE(L_strReg, r[dp->rn] + r[dp->rm], 4)
        STORE(L_strhReg, r[dp->rn] + r[dp->rm], 2)
        STORE(L_strbReg, r[dp->rn] + r[dp->rm], 1)
        STORE(L_strImm, r[dp->rn] + dp->imm, 4)
        STORE(L_strhImm, r[dp->rn] + dp->imm, 2)
        STORE(L_strbImm, r[dp->rn] + dp->imm, 1)
        STORE(L_strSp, r[dp->rn] + dp->imm, 4)
#undef LOAD
#undef STORE
        L_adr: r[dp->rd] = ((pc + 4) & ~3u) + dp->imm; NEXT;
        L_addSpRd: r[dp->rd] = r[13] + dp->imm; NEXT;
        L_addSpImm: r[13] += dp->imm; NEXT;
        L_subSpImm: r[13] -= dp->imm; NEXT;
        L_sxth: r[dp->rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(r[dp->rm]))); NEXT;
        L_sxtb: r[dp->rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(r[dp->rm]))); NEXT;
        L_uxth: r[dp->rd] = r[dp->rm] & 0xFFFFu; NEXT;
        L_uxtb: r[dp->rd] = r[dp->rm] & 0xFFu; NEXT;
        L_rev: r[dp->rd] = __builtin_bswap32(r[dp->rm]); NEXT;
        L_rev16: {
            const std::uint32_t x = r[dp->rm];
            r[dp->rd] = ((x & 0x00FF'00FFu) << 8) | ((x >> 8) & 0x00FF'00FFu);
            NEXT;
        }
        L_revsh: {
            const std::uint32_t x = r[dp->rm];
            r[dp->rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(((x & 0xFFu) << 8) | ((x >> 8) & 0xFFu))));
            NEXT;
        }
        L_push: {
            const std::uint32_t n = static_cast<std::uint32_t>(std::popcount(dp->imm));
            std::uint32_t address = r[13] - 4 * n;
            const std::uint32_t base = address;
            for (int i = 0; i < 9; ++i) {
                if ((dp->imm >> i & 1u) == 0) continue;
                if (!store(address, 4, i == 8 ? r[14] : r[i])) goto faulted;
                address += 4;
            }
            r[13] = base;
            NEXT;
        }
        L_pop: {
            std::uint32_t address = r[13];
            std::uint32_t values[9];
            for (int i = 0; i < 9; ++i) {
                if ((dp->imm >> i & 1u) == 0) continue;
                if (!load(address, 4, values[i])) goto faulted;
                address += 4;
            }
            for (int i = 0; i < 8; ++i)
                if ((dp->imm >> i & 1u) != 0) r[i] = values[i];
            r[13] = address;
            if ((dp->imm & 0x100u) != 0) {
                OUT;
                pcWritten_ = false;
                branchExchange(values[8]);
                IN;
                if (stop_ && !pcWritten_) return;
                next = pc_;
            }
            DISPATCH;
        }
        L_stm: {
            std::uint32_t address = r[dp->rn];
            for (int i = 0; i < 8; ++i) {
                if ((dp->imm >> i & 1u) == 0) continue;
                if (!store(address, 4, r[i])) goto faulted;
                address += 4;
            }
            r[dp->rn] = address;
            NEXT;
        }
        L_ldm: {
            std::uint32_t address = r[dp->rn];
            std::uint32_t values[8];
            for (int i = 0; i < 8; ++i) {
                if ((dp->imm >> i & 1u) == 0) continue;
                if (!load(address, 4, values[i])) goto faulted;
                address += 4;
            }
            for (int i = 0; i < 8; ++i)
                if ((dp->imm >> i & 1u) != 0) r[i] = values[i];
            if ((dp->imm >> dp->rn & 1u) == 0) r[dp->rn] = address;
            NEXT;
        }
        L_cpsie:
            primask_ = 0;
            clock.attention = 0;
            NEXT;
        L_cpsid: primask_ = 1; NEXT;
        L_hint:
        L_dsb:
        L_dmb:
        L_isb: NEXT;
        L_wfe:
        L_wfi: {
            OUT;
            pc_ = next;
            pcWritten_ = false;
            CoreEvent e{CoreEventKind::sleep};
            e.pc = next;
            e.value = op == Op::wfe ? 1u : 0u;
            raise(e);
            IN;
            if (pcWritten_) next = pc_;
            DISPATCH;
        }
        L_bcond: {
            bool taken;
            switch (dp->cond) {
            case 0: taken = z_; break;
            case 1: taken = !z_; break;
            case 2: taken = c_; break;
            case 3: taken = !c_; break;
            case 4: taken = n_; break;
            case 5: taken = !n_; break;
            case 6: taken = v_; break;
            case 7: taken = !v_; break;
            case 8: taken = c_ && !z_; break;
            case 9: taken = !c_ || z_; break;
            case 10: taken = n_ == v_; break;
            case 11: taken = n_ != v_; break;
            case 12: taken = !z_ && n_ == v_; break;
            default: taken = z_ || n_ != v_; break;
            }
            if (taken) {
                next = pc + 4 + dp->imm;
                cycles += 1;
                charged += 1;
                branched = true;
                DISPATCH;
            }
            NEXT;
        }
        L_b:
            next = pc + 4 + dp->imm;
            branched = true;
            if (next == pc) {
                OUT;
                pcWritten_ = false;
                CoreEvent e{CoreEventKind::idleLoop};
                e.pc = pc;
                raise(e);
                IN;
                if (pcWritten_) next = pc_;
            }
            DISPATCH;
        L_bl:
            r[14] = (pc + 4) | 1u;
            next = pc + 4 + dp->imm;
            branched = true;
            DISPATCH;
        L_svc: {
            OUT;
            pc_ = next;
            CoreEvent e{CoreEventKind::svc};
            e.pc = next;
            raise(e);
            IN;
            next = pc_;
            DISPATCH;
        }
        L_bkpt: {
            OUT;
            pcWritten_ = false;
            CoreEvent e{CoreEventKind::breakpoint};
            e.pc = pc;
            e.value = dp->imm;
            raise(e);
            IN;
            if (!pcWritten_) {
                if (stop_) return;
                DISPATCH;
            }
            next = pc_;
            DISPATCH;
        }
        L_msr:
            OUT;
            writeSpecial(dp->imm, r[dp->rn]);
            IN;
            NEXT;
        L_mrs:
            OUT;
            r[dp->rd] = readSpecial(dp->imm);
            NEXT;
        L_udf:
        L_undefined:
        L_undecoded:
        L_watched:
        {
            OUT;
            pcWritten_ = false;
            CoreEvent e{CoreEventKind::undefined};
            e.pc = pc;
            const Region* region = nullptr;
            for (const Region& g : regions_)
                if (pc - g.base < g.size) region = &g;
            if (region != nullptr) {
                e.value = readLe(region->data + (pc - region->base), 2);
                if (dp->halfwords == 2 && pc - region->base + 4 <= region->size)
                    e.value |= readLe(region->data + (pc - region->base) + 2, 2) << 16;
            }
            e.size = dp->halfwords;
            raise(e);
            IN;
            if (stop_ && !pcWritten_) return;
            next = pc_;
            DISPATCH;
        }

fetchFault : {
    OUT;
    CoreEvent e{CoreEventKind::busFault};
    e.pc = e.address = pc;
    e.fetch = true;
    e.size = 2;
    raise(e);
    if (stop_ || single) return;
    IN;
    pc = pc_;
    goto top;
}
faulted:
    // The access faulted (the host entered HardFault or stops the run); the
    // members are up to date (load and store wrote them for the host).
    if (single || stop_) return;
    pc = pc_;
    goto top;
#undef OUT
#undef IN
#undef DISPATCH
#undef FETCH_AND_DISPATCH
#undef FETCH_SLOT
#undef LOOKUP_AND_RUN
#undef RUN_SLOT
#undef NEXT
}

template void OwnCpu::execute<false>();
template void OwnCpu::execute<true>();

}  // namespace emu
