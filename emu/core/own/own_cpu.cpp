/*
 * Sets up the core's memory and keeps what execute() runs from: the registers, a decoded slot for
 * each halfword of flash and RAM, and the memory accesses that go past the first two regions.
 * decodeSlot() fills a slot when it is first needed, chooses its handler and queues branch targets
 * as block heads. forget() undoes this when the bytes, the watched addresses or the flash timing
 * change, so a path that changes code must reach it, or the old instructions keep running. The
 * slow accesses try a direct device, then the further regions, then the host, and a failed one
 * leaves an event or stop_ behind.
 */
#include "own_cpu.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "little_endian.hpp"

namespace emu {

namespace {
// The Thumb bit of xPSR. It is not kept in st_: reg() puts it into each value read, and setReg()
// ignores it.
constexpr std::uint32_t tBit = 1u << 24;
constexpr std::uint32_t alwaysOn = ~0u;  // the clock gate of a device that has none
}  // namespace

using own::readLe;
using own::writeLe;

OwnCpu::OwnCpu(CpuHost& host, CoreClock& clock, const CoreMemory& memory) : host_(host), clock_(clock) {
    if (handlers_ == nullptr) execute(Mode::publish);
    const auto add = [&](const CoreMemory::Region& m) {
        // Two slots more than the region has halfwords; buildBlock() takes them off again when it
        // bounds a run.
        Region r{m.base, m.size, m.data, m.writable, std::vector<Slot>(m.size / 2 + 2)};
        for (std::size_t i = 0; i < r.slots.size(); ++i) {
            r.slots[i].address = m.base + 2u * static_cast<std::uint32_t>(i);
            forget(r.slots[i]);
        }
        regions_.push_back(std::move(r));
    };
    // The order matters: flash must be region 0 and the main RAM region 1, which the fast paths
    // use by index. Regions from 2 on are reached through loadSlow() and storeSlow().
    add(memory.flash);
    for (const auto& m : memory.ram) add(m);
    direct_ = memory.direct;
    for (CoreMemory::DirectDevice& d : direct_) {
        // What a device leaves out goes to the host.
        if (d.quietStore == nullptr) d.quietStore = [](void*, std::uint32_t, unsigned, std::uint32_t) { return false; };
        if (d.read == nullptr) d.read = [](void*, std::uint32_t, unsigned, std::uint32_t&, std::uint64_t) { return false; };
        if (d.write == nullptr) d.write = [](void*, std::uint32_t, unsigned, std::uint32_t, std::uint64_t) { return false; };
        if (d.clockGate == nullptr) {
            d.clockGate = &alwaysOn;
            d.clockMask = alwaysOn;
        }
    }
    // Only now, since direct0_ is a copy of the first device and has to get the defaults filled in
    // above.
    useDirect();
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
    // Points into the region's own vector, as do branch targets and queued heads, so the slots
    // must not be resized after this.
    ramSlots_ = regions_[1].slots.data();
    ramCodeLines_.assign(ramSize_ / 32 + 1, 0);
}

// --- Registers --------------------------------------------------------------

std::uint32_t OwnCpu::reg(CoreRegister r) const {
    switch (r) {
    case CoreRegister::pc: return pc_;
    case CoreRegister::xpsr:
        return (st_.flagN() ? 1u << 31 : 0u) | (st_.flagZ() ? 1u << 30 : 0u) | (st_.c ? 1u << 29 : 0u) | (st_.v ? 1u << 28 : 0u) | tBit | st_.ipsr;
    // r[13] is the stack pointer in use and otherSp the one that is not, so which is MSP depends
    // on usingPsp().
    case CoreRegister::msp: return usingPsp() ? st_.otherSp : st_.r[13];
    case CoreRegister::psp: return usingPsp() ? st_.r[13] : st_.otherSp;
    case CoreRegister::primask: return st_.primask;
    case CoreRegister::control: return st_.control;
    case CoreRegister::count: return 0;
    default: return st_.r[static_cast<std::size_t>(r)];
    }
}

// Changes both values before asking usingPsp() again, so that the stack pointers swap at most once
// and r[13] stays the one in use. Writing st_.ipsr or st_.control directly would leave the two in
// the wrong places.
void OwnCpu::setSpecial(std::uint32_t newIpsr, std::uint32_t newControl) {
    const bool before = usingPsp();
    st_.ipsr = newIpsr;
    st_.control = newControl;
    if (usingPsp() != before) std::swap(st_.r[13], st_.otherSp);
}

void OwnCpu::setReg(CoreRegister r, std::uint32_t value) {
    switch (r) {
    case CoreRegister::pc:
        pc_ = value & ~1u;
        pcWritten_ = true;
        branched_ = true;
        return;
    case CoreRegister::xpsr:
        st_.setNZ((value >> 31 & 1u) != 0, (value >> 30 & 1u) != 0);
        st_.c = (value >> 29 & 1u) != 0;
        st_.v = (value >> 28 & 1u) != 0;
        // The exception number is the low 9 bits. A new one can change the stack in use, hence
        // setSpecial() and not a plain store.
        setSpecial(value & 0x1FFu, st_.control);
        return;
    case CoreRegister::msp: (usingPsp() ? st_.otherSp : st_.r[13]) = value & ~3u; return;
    case CoreRegister::psp: (usingPsp() ? st_.r[13] : st_.otherSp) = value & ~3u; return;
    case CoreRegister::sp: st_.r[13] = value & ~3u; return;
    case CoreRegister::primask:
        st_.primask = value & 1u;
        // The mask decides whether an interrupt may be taken, so attention is cleared here as
        // stop() does.
        clock_.attention = 0;
        return;
    case CoreRegister::control: setSpecial(st_.ipsr, value & 2u); return;
    case CoreRegister::count: return;
    default: st_.r[static_cast<std::size_t>(r)] = value; return;
    }
}

std::uint32_t OwnCpu::readSpecial(std::uint32_t sysm) const {
    const std::uint32_t flags = reg(CoreRegister::xpsr) & 0xF000'0000u;
    switch (sysm) {
    case 0: case 2: return flags;           // APSR, EAPSR (EPSR reads as 0)
    case 1: case 3: return flags | st_.ipsr;   // IAPSR, XPSR
    case 5: case 7: return st_.ipsr;           // IPSR, IEPSR
    case 8: return reg(CoreRegister::msp);
    case 9: return reg(CoreRegister::psp);
    case 16: return st_.primask;
    case 20: return st_.control;
    default: return 0;
    }
}

void OwnCpu::writeSpecial(std::uint32_t sysm, std::uint32_t value) {
    if (sysm < 8) {
        // Bit 2 of the number tells the forms apart: 3 (binary 011) writes the flags, 5 (binary
        // 101) names only read-only parts and changes nothing.
        if ((sysm & 4u) == 0) {  // the APSR forms
            st_.setNZ((value >> 31 & 1u) != 0, (value >> 30 & 1u) != 0);
            st_.c = (value >> 29 & 1u) != 0;
            st_.v = (value >> 28 & 1u) != 0;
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
        if (st_.ipsr == 0) setSpecial(st_.ipsr, value & 2u);
        return;
    default: return;
    }
}

// --- Decoded code -----------------------------------------------------------

void OwnCpu::forget(Slot& s) {
    // killBlocksAt() goes through every block, so it is called only for a slot that some block has
    // copied or starts at. The other slots of a killed block keep covered set, which costs a
    // search that finds nothing when they are forgotten in turn.
    if (s.covered || s.block != 0) {
        s.covered = false;
        killBlocksAt(s.address);
    }
    // headWanted stays as it is, so a slot that was a branch target is queued as a block head
    // again when it is next decoded.
    s.d.op = Op::undecoded;
    s.handler = refOf(own::Handler::undecoded);
    s.cost = 0;
    s.branchCost = 1;
}

OwnCpu::Slot* OwnCpu::slotAt(std::uint32_t address) {
    for (Region& r : regions_) {
        // Unsigned, so an address below the base wraps to a large offset and fails the one
        // comparison.
        const std::uint32_t offset = address - r.base;
        if (offset < r.size) {
            Slot& s = r.slots[offset >> 1];
            if (s.d.op == Op::undecoded) decodeSlot(s, r, address);
            return &s;
        }
    }
    return nullptr;
}

// The handler is settled in steps, a later one replacing an earlier one: the instruction alone,
// the pair it starts with the next one, then the watched handler. s.alone keeps the first of these
// whatever follows.
void OwnCpu::decodeSlot(Slot& s, Region& region, std::uint32_t address, bool pairSecond) {
    ++decoding_;
    const std::uint32_t offset = address - region.base;
    const auto first = static_cast<std::uint16_t>(readLe(region.data + offset, 2));
    const auto second = offset + 4 <= region.size ? static_cast<std::uint16_t>(readLe(region.data + offset + 2, 2))
                                                  : std::uint16_t{0};
    Decoded d = decodeThumb(first, second);
    // Op::undecoded marks an empty slot. Left in place, it would make slotAt() decode this one
    // again each time.
    if (d.op == Op::undecoded) d.op = Op::undefined;
    if (&region == &regions_[0]) flashDecoded_ = true;
    std::uint32_t sequentialWait = 0, branchWait = 0;
    if (&region == &regions_[0] && flash_.waitStates != 0) {
        const bool straddles = d.halfwords == 2 && (address & 2u) != 0;
        const std::uint32_t w = flash_.waitStates;
        if (flash_.model == FlashModel::uncached) {
            // Flash is fetched by the word, so in sequence only an instruction that starts a word
            // waits, and one that straddles two waits for the second. With 2 wait states, a 16-bit
            // instruction at 4 costs 2 more and one at 6 none, while a 32-bit one at 6 costs 2
            // more. After a branch the first word is always fetched: 2 more for the 16-bit ones, 4
            // for the 32-bit one at 6.
            sequentialWait = w * (((address & 2u) == 0 ? 1u : 0u) + (straddles ? 1u : 0u));
            branchWait = w * (1u + (straddles ? 1u : 0u));
        } else {
            // The other model waits only where a branch lands; setFlashTiming() gives it no wait
            // for data either.
            branchWait = w;
        }
    }
    s.d = d;
    s.cost = static_cast<std::uint8_t>(d.cycles + sequentialWait);
    s.branchCost = static_cast<std::uint8_t>(d.cycles + branchWait);
    s.alone = own::handlerFor(d);
    s.handler = refOf(s.alone);
    s.target = nullptr;
    if (d.op == Op::b || d.op == Op::bcond || d.op == Op::bl) {
        // The offset counts from the instruction's address plus 4 and wraps when negative: at
        // 0x100 with imm 0xFFFFFFF8 the target is 0xFC. A target outside flash and the main RAM
        // leaves s.target null.
        const std::uint32_t to = address + 4u + d.imm;
        if (to < flashSize_) s.target = &regions_[0].slots[to >> 1];
        else if (to - ramBase_ < ramSize_) s.target = &ramSlots_[(to - ramBase_) >> 1];
        // Where a branch lands, a block may start.
        if (s.target != nullptr && to != address) markHead(*s.target);
    }
    if (d.halfwords == 1 && offset + 4 <= region.size) {
        const auto next = static_cast<std::uint16_t>(readLe(region.data + offset + 2, 2));
        // Needed in case the next instruction is a 32-bit one.
        const auto after = offset + 6 <= region.size ? static_cast<std::uint16_t>(readLe(region.data + offset + 4, 2))
                                                     : std::uint16_t{0};
        const own::Handler pair = own::pairOf(d, decodeThumb(next, after));
        if (pair != own::Handler::count) {
            s.handler = refOf(pair);
            // The second one now too, so that the pair runs as one from the start.
            Slot& follower = region.slots[(offset >> 1) + 1];
            // Decoded with pairSecond false, so it does not decode its own follower in turn;
            // otherwise one decode could run on through the whole region.
            if (pairSecond && follower.d.op == Op::undecoded) decodeSlot(follower, region, address + 2, false);
        }
    }
    // Last, so that it wins over a pair. buildBlock() ends a run at this handler.
    if (std::find(watched_.begin(), watched_.end(), address) != watched_.end())
        s.handler = refOf(own::Handler::watched);
    if (&region == &regions_[1]) {
        // Stores into these lines now look for decoded code to forget.
        ramCodeLines_[offset >> 5] = 1;
        ramCodeLines_[(offset + 2u * d.halfwords - 1u) >> 5] = 1;
    }
    // Blocks are made once no slot is half decoded.
    if (s.headWanted && s.block == 0) pendingHeads_.push_back(&s);
    // A nested call, for a pair's second instruction or from buildBlock(), leaves the count above
    // 0. The heads it queues wait for the outermost call, or for the loop of buildPending() that
    // is already running.
    if (--decoding_ == 0) buildPending();
}

void OwnCpu::clearSlots(Region& r, std::uint32_t offset, std::uint32_t size) {
    // The slot before may also hold a pair chosen from the bytes that changed. For 4 bytes at
    // offset 0x10, slots 7 to 9 are forgotten. The size must not be 0, which invalidateCode() sees
    // to.
    const std::uint32_t first = offset >= 2 ? (offset - 2) >> 1 : 0;  // a 32-bit instruction may start before
    const std::uint32_t last = std::min<std::uint32_t>((offset + size - 1) >> 1, static_cast<std::uint32_t>(r.slots.size()) - 1);
    for (std::uint32_t i = first; i <= last; ++i) forget(r.slots[i]);
}

void OwnCpu::invalidateCode(std::uint32_t address, std::uint32_t size) {
    if (size == 0) return;
    for (Region& r : regions_) {
        // In 64 bits, so that a range reaching the top of the address space does not wrap to a low
        // end. It may span several regions, and each clears its own part.
        const std::uint64_t lo = std::max<std::uint64_t>(address, r.base);
        const std::uint64_t hi = std::min<std::uint64_t>(static_cast<std::uint64_t>(address) + size,
                                                         static_cast<std::uint64_t>(r.base) + r.size);
        if (lo < hi) clearSlots(r, static_cast<std::uint32_t>(lo - r.base), static_cast<std::uint32_t>(hi - lo));
    }
}

void OwnCpu::setWatched(const std::vector<std::uint32_t>& addresses) {
    // Old and new addresses both: the old ones have to lose the watched handler and the new ones
    // to get it. watched_ is replaced before anything is forgotten, so that later decoding sees
    // the new list.
    std::vector<std::uint32_t> changed = watched_;
    changed.insert(changed.end(), addresses.begin(), addresses.end());
    watched_ = addresses;
    if (resumeAt_ != pc_) resumeAt_ = noResume;
    for (std::uint32_t a : changed) invalidateCode(a & ~1u, 2);
}

void OwnCpu::useDirect() {
    // While data is watched, direct0_ is an empty device, so the paths that use it find nothing to
    // take and the host gets the access.
    direct0_ = watchData_ || direct_.empty() ? CoreMemory::DirectDevice{} : direct_.front();
}

void OwnCpu::watchData(bool on) {
    watchData_ = on;
    useDirect();
}

void OwnCpu::setFlashTiming(FlashTiming timing) {
    flash_ = timing;
    flashDataWait_ = timing.model == FlashModel::uncached ? timing.waitStates : 0;
    // Blocks in RAM go too, since their most cycles include flashDataWait_ for each value read.
    // This must come before the early return below, which looks at flash code only.
    killAllBlocks();  // their cycles were summed with the old timing
    // Decoded flash code has its cycles from the old timing (only decoding
    // sets them: a slot never decoded has nothing to forget).
    if (!flashDecoded_) return;
    for (Slot& s : regions_[0].slots) forget(s);
    flashDecoded_ = false;
}

// --- Memory -----------------------------------------------------------------

void OwnCpu::raise(const CoreEvent& e) { host_.event(e); }

void OwnCpu::ioPortAccess(std::uint32_t address) {
    if (address - ioPortBase_ < ioPortEnd_ - ioPortBase_) {  // 1 cycle, not 2
        // The access was charged as 2 cycles already. The clock and charged_ give one back
        // together, so that they still agree.
        clock_.cycles -= 1;
        charged_ -= 1;
    }
}

const CoreMemory::DirectDevice* OwnCpu::directAt(std::uint32_t address) const {
    if (watchData_) return nullptr;  // the host hears every access and makes it
    // A device whose clock is gated off is passed over, and its accesses go on to the host.
    for (const CoreMemory::DirectDevice& d : direct_)
        if (address - d.base < d.size && (*d.clockGate & d.clockMask) != 0) return &d;
    return nullptr;
}

// Takes the instruction's address from pc_, which must be up to date before a slow access is made.
void OwnCpu::fault(CoreEventKind kind, std::uint32_t address, unsigned size, bool write) {
    CoreEvent e{kind};
    e.pc = pc_;
    e.address = address;
    e.size = static_cast<std::uint8_t>(size);
    e.write = write;
    raise(e);
}

bool OwnCpu::loadSlow(std::uint32_t address, unsigned size, std::uint32_t& value) {
    if (const CoreMemory::DirectDevice* d = directAt(address)) {
        if (d->read(d->context, address - d->base, size, value, now())) {
            // Only once the device has taken the access. One it declines goes on to the host path,
            // which gives the cycle back itself, and doing both would count it twice.
            ioPortAccess(address);
            return true;
        }
    }
    // Starts at 2, so an address in flash or the main RAM that came here would go to the host.
    for (std::size_t i = 2; i < regions_.size(); ++i) {
        const Region& r = regions_[i];
        const std::uint32_t offset = address - r.base;
        if (offset < r.size) {
            value = readLe(r.data + offset, size);
            if (watchData_) host_.dataAccess(address, size, false, pc_);
            return true;
        }
    }
    // Before the call, so that the time the host is given already has the shorter access.
    ioPortAccess(address);
    switch (host_.busRead(address, size, value, now())) {
    case BusResult::ok: return true;
    case BusResult::busFault: fault(CoreEventKind::busFault, address, size, false); return false;
    case BusResult::stop: stop_ = true; return false;
    }
    return false;
}

bool OwnCpu::storeSlow(std::uint32_t address, unsigned size, std::uint32_t value) {
    if (const CoreMemory::DirectDevice* d = directAt(address)) {
        const std::uint32_t offset = address - d->base;
        // write() is tried only when quietStore() declines, and the host only when both do.
        if (d->quietStore(d->quietContext, offset, size, value) || d->write(d->context, offset, size, value, now())) {
            ioPortAccess(address);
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
            // These regions have no ramCodeLines_, so each store forgets the slots it touches
            // without asking whether they were decoded.
            clearSlots(r, offset, size);
            if (watchData_) host_.dataAccess(address, size, true, pc_);
            return true;
        }
    }
    ioPortAccess(address);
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

CoreEvent OwnCpu::undefinedAt(const Slot& s) const {
    CoreEvent e{CoreEventKind::undefined};
    e.pc = s.address;
    for (const Region& g : regions_) {
        const std::uint32_t offset = s.address - g.base;
        if (offset >= g.size) continue;
        // The first halfword is the low half of the value: 0xF7F0 followed by 0xA000 gives
        // 0xA000F7F0.
        e.value = readLe(g.data + offset, 2);
        if (s.d.halfwords == 2 && offset + 4 <= g.size) e.value |= readLe(g.data + offset + 2, 2) << 16;
    }
    e.size = s.d.halfwords;
    return e;
}

void OwnCpu::run() { execute(Mode::run); }
void OwnCpu::step() { execute(Mode::step); }

void OwnCpu::branchExchange(std::uint32_t target) {
    // Only in an exception is a target with 0xF on top a return from it; in thread mode it is
    // taken as an address. pc_ stays at the branch here, and whoever takes the event sets the new
    // state.
    if (st_.ipsr != 0 && (target >> 28) == 0xFu) {
        CoreEvent e{CoreEventKind::exceptionReturn};
        e.pc = pc_;
        e.value = target;
        raise(e);
        return;
    }
    // A clear bit 0 asks for a state this core does not have. The event's pc is the target and its
    // address the branch, and pc_ does not move.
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


}  // namespace emu
