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
        regions_.push_back({m.base, m.size, m.data, m.writable, std::vector<Slot>(m.size / 2)});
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
    s.sequentialWait = s.branchWait = 0;
    if (&region == &regions_[0] && flash_.waitStates != 0) {
        const bool straddles = s.d.halfwords == 2 && (address & 2u) != 0;
        const auto w = static_cast<std::uint8_t>(flash_.waitStates);
        if (flash_.model == FlashModel::uncached) {
            s.sequentialWait = static_cast<std::uint8_t>(w * (((address & 2u) == 0 ? 1 : 0) + (straddles ? 1 : 0)));
            s.branchWait = static_cast<std::uint8_t>(w * (1 + (straddles ? 1 : 0)));
        } else {
            s.branchWait = w;
        }
    }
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

inline bool OwnCpu::load(std::uint32_t address, unsigned size, std::uint32_t& value) {
    if ((address & (size - 1)) != 0) {
        fault(CoreEventKind::unaligned, address, size, false);
        return false;
    }
    const std::uint32_t offset = address - ramBase_;
    if (offset < ramSize_) {
        value = readLe(ramData_ + offset, size);
    } else if (address < flashSize_) {
        value = readLe(flashData_ + address, size);
        clock_.cycles += flashDataWait_;
        charged_ += flashDataWait_;
    } else {
        return loadSlow(address, size, value);
    }
    if (watchData_) host_.dataAccess(address, size, false, pc_);
    return true;
}

bool OwnCpu::loadSlow(std::uint32_t address, unsigned size, std::uint32_t& value) {
    for (const FastPort& p : fastPorts_) {
        if (address - p.base < p.size && p.read(p.context, address - p.base, size, value, start_)) {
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
    const std::uint64_t now = start_;
    switch (host_.busRead(address, size, value, now)) {
    case BusResult::ok: return true;
    case BusResult::busFault: fault(CoreEventKind::busFault, address, size, false); return false;
    case BusResult::stop: stop_ = true; return false;
    }
    return false;
}

inline bool OwnCpu::store(std::uint32_t address, unsigned size, std::uint32_t value) {
    if ((address & (size - 1)) != 0) {
        fault(CoreEventKind::unaligned, address, size, true);
        return false;
    }
    const std::uint32_t offset = address - ramBase_;
    if (offset >= ramSize_) return storeSlow(address, size, value);
    writeLe(ramData_ + offset, size, value);
    Slot* s = ramSlots_ + (offset >> 1);
    s->d.op = Op::undecoded;
    if (offset >= 2) s[-1].d.op = Op::undecoded;
    if (size == 4) s[1].d.op = Op::undecoded;
    if (watchData_) host_.dataAccess(address, size, true, pc_);
    return true;
}

bool OwnCpu::storeSlow(std::uint32_t address, unsigned size, std::uint32_t value) {
    for (const FastPort& p : fastPorts_) {
        if (address - p.base < p.size && p.write(p.context, address - p.base, size, value, start_)) {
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
    switch (host_.busWrite(address, size, value, start_)) {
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
    Slot* const ramSlots = regions_[1].slots.data();
    const std::uint32_t ramBase = regions_[1].base, ramSize = regions_[1].size;
    const auto setNz = [this](std::uint32_t r) {
        n_ = (r >> 31) != 0;
        z_ = r == 0;
    };
    const auto addFlags = [this, &setNz](std::uint32_t a, std::uint32_t b, bool carry) {
        const AddResult r = addWithCarry(a, b, carry);
        setNz(r.value);
        c_ = r.c;
        v_ = r.v;
        return r.value;
    };
    for (;;) {
        if (clock.cycles >= clock.attention) {
            host_.boundary(pc_);
            if (stop_) return;
            pcWritten_ = false;
        }
        Slot* s;
        if (pc_ < flashEnd) {
            s = flashSlots + (pc_ >> 1);
            if (s->d.op == Op::undecoded) decodeSlot(*s, regions_[0], pc_);
        } else if (pc_ - ramBase < ramSize) {
            s = ramSlots + ((pc_ - ramBase) >> 1);
            if (s->d.op == Op::undecoded) decodeSlot(*s, regions_[1], pc_);
        } else {
            s = slotAt(pc_);
        }
        if (s == nullptr) {
            CoreEvent e{CoreEventKind::busFault};
            e.pc = e.address = pc_;
            e.fetch = true;
            e.size = 2;
            raise(e);
            if (stop_ || single) return;
            continue;
        }
        const Decoded& d = s->d;  // a store into the code marks it undecoded; the operands stay
        Op op = d.op;
        if (op == Op::watched) {
            if (pc_ == resumeAt_) {
                resumeAt_ = noResume;
            } else if (host_.watched(pc_)) {
                resumeAt_ = pc_;
                return;
            }
            op = s->watchedOp;
        }
        start_ = clock.cycles;
        charged_ = d.cycles + (branched_ ? s->branchWait : s->sequentialWait);
        clock.cycles += charged_;
        branched_ = false;
        std::uint32_t* const r = r_.data();
        const std::uint32_t pc = pc_;
        std::uint32_t next = pc + 2u * d.halfwords;
        switch (op) {
        case Op::lslImm:
            if (d.imm != 0) {
                c_ = (r[d.rn] >> (32 - d.imm) & 1u) != 0;
                r[d.rd] = r[d.rn] << d.imm;
            } else {
                r[d.rd] = r[d.rn];
            }
            setNz(r[d.rd]);
            break;
        case Op::lsrImm: {
            const std::uint32_t x = r[d.rn];
            c_ = (x >> (d.imm - 1) & 1u) != 0;
            r[d.rd] = d.imm == 32 ? 0u : x >> d.imm;
            setNz(r[d.rd]);
            break;
        }
        case Op::asrImm: {
            const std::uint32_t x = r[d.rn];
            const std::uint32_t sign = (x >> 31) != 0 ? 0xFFFF'FFFFu : 0u;
            c_ = (x >> (d.imm - 1) & 1u) != 0;
            r[d.rd] = d.imm == 32 ? sign : (x >> d.imm) | (sign << (32 - d.imm));
            setNz(r[d.rd]);
            break;
        }
        case Op::addReg: r[d.rd] = addFlags(r[d.rn], r[d.rm], false); break;
        case Op::subReg: r[d.rd] = addFlags(r[d.rn], ~r[d.rm], true); break;
        case Op::addImm3: r[d.rd] = addFlags(r[d.rn], d.imm, false); break;
        case Op::subImm3: r[d.rd] = addFlags(r[d.rn], ~d.imm, true); break;
        case Op::movImm:
            r[d.rd] = d.imm;
            setNz(d.imm);
            break;
        case Op::cmpImm: addFlags(r[d.rn], ~d.imm, true); break;
        case Op::addImm8: r[d.rd] = addFlags(r[d.rn], d.imm, false); break;
        case Op::subImm8: r[d.rd] = addFlags(r[d.rn], ~d.imm, true); break;
        case Op::andReg: setNz(r[d.rd] &= r[d.rm]); break;
        case Op::eorReg: setNz(r[d.rd] ^= r[d.rm]); break;
        case Op::orrReg: setNz(r[d.rd] |= r[d.rm]); break;
        case Op::bicReg: setNz(r[d.rd] &= ~r[d.rm]); break;
        case Op::mvnReg: setNz(r[d.rd] = ~r[d.rm]); break;
        case Op::tstReg: setNz(r[d.rd] & r[d.rm]); break;
        case Op::mulReg: setNz(r[d.rd] *= r[d.rm]); break;
        case Op::lslReg: {
            const std::uint32_t x = r[d.rd], n = r[d.rm] & 0xFFu;
            if (n != 0) {
                c_ = n <= 32 && (x >> (32 - n) & 1u) != 0;
                r[d.rd] = n < 32 ? x << n : 0u;
            }
            setNz(r[d.rd]);
            break;
        }
        case Op::lsrReg: {
            const std::uint32_t x = r[d.rd], n = r[d.rm] & 0xFFu;
            if (n != 0) {
                c_ = n <= 32 && (x >> (n - 1) & 1u) != 0;
                r[d.rd] = n < 32 ? x >> n : 0u;
            }
            setNz(r[d.rd]);
            break;
        }
        case Op::asrReg: {
            const std::uint32_t x = r[d.rd], n = r[d.rm] & 0xFFu;
            const std::uint32_t sign = (x >> 31) != 0 ? 0xFFFF'FFFFu : 0u;
            if (n != 0) {
                if (n < 32) {
                    c_ = (x >> (n - 1) & 1u) != 0;
                    r[d.rd] = (x >> n) | (sign << (32 - n));
                } else {
                    c_ = sign != 0;
                    r[d.rd] = sign;
                }
            }
            setNz(r[d.rd]);
            break;
        }
        case Op::rorReg: {
            const std::uint32_t x = r[d.rd], n = r[d.rm] & 0xFFu;
            if (n != 0) {
                r[d.rd] = std::rotr(x, static_cast<int>(n & 31u));
                c_ = (r[d.rd] >> 31) != 0;
            }
            setNz(r[d.rd]);
            break;
        }
        case Op::adcReg: r[d.rd] = addFlags(r[d.rd], r[d.rm], c_); break;
        case Op::sbcReg: r[d.rd] = addFlags(r[d.rd], ~r[d.rm], c_); break;
        case Op::rsbImm0: r[d.rd] = addFlags(0, ~r[d.rm], true); break;
        case Op::cmpReg: addFlags(r[d.rd], ~r[d.rm], true); break;
        case Op::cmnReg: addFlags(r[d.rd], r[d.rm], false); break;
        case Op::addHi: {
            const std::uint32_t a = d.rn == 15 ? pc + 4 : r[d.rn];
            const std::uint32_t b = d.rm == 15 ? pc + 4 : r[d.rm];
            if (d.rd == 15) {
                next = (a + b) & ~1u;
                branched_ = true;
            } else if (d.rd == 13) {
                r[13] = (a + b) & ~3u;
            } else {
                r[d.rd] = a + b;
            }
            break;
        }
        case Op::cmpHi: addFlags(d.rn == 15 ? pc + 4 : r[d.rn], ~(d.rm == 15 ? pc + 4 : r[d.rm]), true); break;
        case Op::movHi: {
            const std::uint32_t v = d.rm == 15 ? pc + 4 : r[d.rm];
            if (d.rd == 15) {
                next = v & ~1u;
                branched_ = true;
            } else if (d.rd == 13) {
                r[13] = v & ~3u;
            } else {
                r[d.rd] = v;
            }
            break;
        }
        case Op::bx:
        case Op::blx: {
            const std::uint32_t target = d.rm == 15 ? pc + 4 : r[d.rm];
            if (op == Op::blx) r[14] = (pc + 2) | 1u;
            pcWritten_ = false;
            branchExchange(target);
            if (stop_ && !pcWritten_) return;
            next = pc_;
            break;
        }
        case Op::ldrLiteral: {
            std::uint32_t v;
            if (!load(((pc + 4) & ~3u) + d.imm, 4, v)) goto faulted;
            r[d.rd] = v;
            break;
        }
        case Op::ldrReg: case Op::ldrhReg: case Op::ldrbReg: case Op::ldrsbReg: case Op::ldrshReg:
        case Op::ldrImm: case Op::ldrhImm: case Op::ldrbImm: case Op::ldrSp: {
            const bool reg = op <= Op::ldrshReg;
            const std::uint32_t address = r[d.rn] + (reg ? r[d.rm] : d.imm);
            unsigned size = 4;
            switch (op) {
            case Op::ldrhReg: case Op::ldrhImm: case Op::ldrshReg: size = 2; break;
            case Op::ldrbReg: case Op::ldrbImm: case Op::ldrsbReg: size = 1; break;
            default: break;
            }
            std::uint32_t v;
            if (!load(address, size, v)) goto faulted;
            if (op == Op::ldrsbReg) v = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v)));
            if (op == Op::ldrshReg) v = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
            r[d.rd] = v;
            break;
        }
        case Op::strReg: case Op::strhReg: case Op::strbReg: case Op::strImm: case Op::strbImm: case Op::strhImm:
        case Op::strSp: {
            const bool reg = op <= Op::strbReg;
            const std::uint32_t address = r[d.rn] + (reg ? r[d.rm] : d.imm);
            unsigned size = 4;
            if (op == Op::strhReg || op == Op::strhImm) size = 2;
            if (op == Op::strbReg || op == Op::strbImm) size = 1;
            if (!store(address, size, r[d.rd])) goto faulted;
            break;
        }
        case Op::adr: r[d.rd] = ((pc + 4) & ~3u) + d.imm; break;
        case Op::addSpRd: r[d.rd] = r[13] + d.imm; break;
        case Op::addSpImm: r[13] += d.imm; break;
        case Op::subSpImm: r[13] -= d.imm; break;
        case Op::sxth: r[d.rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(r[d.rm]))); break;
        case Op::sxtb: r[d.rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(r[d.rm]))); break;
        case Op::uxth: r[d.rd] = r[d.rm] & 0xFFFFu; break;
        case Op::uxtb: r[d.rd] = r[d.rm] & 0xFFu; break;
        case Op::rev: r[d.rd] = __builtin_bswap32(r[d.rm]); break;
        case Op::rev16: {
            const std::uint32_t x = r[d.rm];
            r[d.rd] = ((x & 0x00FF'00FFu) << 8) | ((x >> 8) & 0x00FF'00FFu);
            break;
        }
        case Op::revsh: {
            const std::uint32_t x = r[d.rm];
            r[d.rd] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(((x & 0xFFu) << 8) | ((x >> 8) & 0xFFu))));
            break;
        }
        case Op::push: {
            const std::uint32_t n = static_cast<std::uint32_t>(std::popcount(d.imm));
            std::uint32_t address = r[13] - 4 * n;
            const std::uint32_t base = address;
            for (int i = 0; i < 9; ++i) {
                if ((d.imm >> i & 1u) == 0) continue;
                if (!store(address, 4, i == 8 ? r[14] : r[i])) goto faulted;
                address += 4;
            }
            r[13] = base;
            break;
        }
        case Op::pop: {
            std::uint32_t address = r[13];
            std::uint32_t values[9];
            for (int i = 0; i < 9; ++i) {
                if ((d.imm >> i & 1u) == 0) continue;
                if (!load(address, 4, values[i])) goto faulted;
                address += 4;
            }
            for (int i = 0; i < 8; ++i)
                if ((d.imm >> i & 1u) != 0) r[i] = values[i];
            r[13] = address;
            if ((d.imm & 0x100u) != 0) {
                pcWritten_ = false;
                branchExchange(values[8]);
                if (stop_ && !pcWritten_) return;
                next = pc_;
            }
            break;
        }
        case Op::stm: {
            std::uint32_t address = r[d.rn];
            for (int i = 0; i < 8; ++i) {
                if ((d.imm >> i & 1u) == 0) continue;
                if (!store(address, 4, r[i])) goto faulted;
                address += 4;
            }
            r[d.rn] = address;
            break;
        }
        case Op::ldm: {
            std::uint32_t address = r[d.rn];
            std::uint32_t values[8];
            for (int i = 0; i < 8; ++i) {
                if ((d.imm >> i & 1u) == 0) continue;
                if (!load(address, 4, values[i])) goto faulted;
                address += 4;
            }
            for (int i = 0; i < 8; ++i)
                if ((d.imm >> i & 1u) != 0) r[i] = values[i];
            if ((d.imm >> d.rn & 1u) == 0) r[d.rn] = address;
            break;
        }
        case Op::cpsie:
            primask_ = 0;
            clock.attention = 0;
            break;
        case Op::cpsid: primask_ = 1; break;
        case Op::hint:
        case Op::dsb:
        case Op::dmb:
        case Op::isb: break;
        case Op::wfe:
        case Op::wfi: {
            pc_ = next;
            pcWritten_ = false;
            CoreEvent e{CoreEventKind::sleep};
            e.pc = next;
            e.value = op == Op::wfe ? 1u : 0u;
            raise(e);
            if (pcWritten_) next = pc_;
            break;
        }
        case Op::bcond: {
            bool taken;
            switch (d.cond) {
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
                next = pc + 4 + d.imm;
                clock.cycles += 1;
                charged_ += 1;
                branched_ = true;
            }
            break;
        }
        case Op::b:
            next = pc + 4 + d.imm;
            branched_ = true;
            if (next == pc) {
                pcWritten_ = false;
                CoreEvent e{CoreEventKind::idleLoop};
                e.pc = pc;
                raise(e);
                if (pcWritten_) next = pc_;
            }
            break;
        case Op::bl:
            r[14] = (pc + 4) | 1u;
            next = pc + 4 + d.imm;
            branched_ = true;
            break;
        case Op::svc: {
            pc_ = next;
            CoreEvent e{CoreEventKind::svc};
            e.pc = next;
            raise(e);
            next = pc_;
            break;
        }
        case Op::bkpt: {
            pcWritten_ = false;
            CoreEvent e{CoreEventKind::breakpoint};
            e.pc = pc;
            e.value = d.imm;
            raise(e);
            if (!pcWritten_) {
                if (stop_) return;
                break;
            }
            next = pc_;
            break;
        }
        case Op::msr: writeSpecial(d.imm, r[d.rn]); break;
        case Op::mrs: r[d.rd] = readSpecial(d.imm); break;
        case Op::udf:
        case Op::undefined:
        case Op::undecoded:
        case Op::watched:
        case Op::count: {
            pcWritten_ = false;
            CoreEvent e{CoreEventKind::undefined};
            e.pc = pc;
            const Region* region = nullptr;
            for (const Region& g : regions_)
                if (pc - g.base < g.size) region = &g;
            if (region != nullptr) {
                e.value = readLe(region->data + (pc - region->base), 2);
                if (d.halfwords == 2 && pc - region->base + 4 <= region->size)
                    e.value |= readLe(region->data + (pc - region->base) + 2, 2) << 16;
            }
            e.size = d.halfwords;
            raise(e);
            if (stop_ && !pcWritten_) return;
            next = pc_;
            break;
        }
        default: __builtin_unreachable();  // every op has its case above
        }
        pc_ = next;
        if (observe_) {
            const bool taken = branched_ || pcWritten_;
            host_.executed(pc, 2u * d.halfwords, charged_, d.end, taken);
        }
        if (single || stop_) return;
        continue;
    faulted:
        // The access faulted (the host entered HardFault or stops the run).
        if (single || stop_) return;
    }
}

template void OwnCpu::execute<false>();
template void OwnCpu::execute<true>();

}  // namespace emu
