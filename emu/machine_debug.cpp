// The machine's surface for a debugger: registers, memory seen without
// running the core, breakpoints, watchpoints and single steps.
//
// While any of them is set, a hook runs before every instruction. It stops
// the core before an instruction at a breakpoint, before a load or store
// that covers a watched byte (decoded from the instruction and the registers,
// so peripheral registers are watched the same way as RAM), and before the
// second instruction of a single step. A stop inside a translated block takes
// back the cycles charged for the part of the block not run, so a run that
// is stopped and resumed counts the same cycles as one that is not.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "access_locator.hpp"
#include "cycle_cost.hpp"
#include "machine.hpp"

namespace emu {

namespace {

void debugInstructionHook(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
    static_cast<Machine*>(user)->onDebugInstruction(static_cast<std::uint32_t>(address));
}

constexpr int registerIds[Machine::debugRegisters] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,   UC_ARM_REG_R3,      UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8,   UC_ARM_REG_R9,      UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP,  UC_ARM_REG_LR,   UC_ARM_REG_PC,      UC_ARM_REG_XPSR, UC_ARM_REG_MSP,
    UC_ARM_REG_PSP, UC_ARM_REG_PRIMASK, UC_ARM_REG_CONTROL};

}  // namespace

struct Machine::DebugState {
    struct Watch {
        std::uint32_t address, length;
        int kind;
    };
    std::set<std::uint32_t> breakpoints;
    std::vector<Watch> watches;
    bool stepping = false;
    bool stopOnHardFault = false;
    bool skipArmed = false;  // let the instruction at skipPc run once
    std::uint32_t skipPc = 0;
    bool stoppedInBlock = false;  // the last stop came from the instruction hook
    uc_hook hook = 0;
    bool hooked = false;
    DebugStop stop;
};

void Machine::updateDebugHook() {
    if (!debug_) debug_ = std::make_shared<DebugState>();
    DebugState& d = *debug_;
    const bool want = d.stepping || !d.breakpoints.empty() || !d.watches.empty();
    if (want == d.hooked || uc_ == nullptr) return;
    if (want) {
        d.hooked = uc_hook_add(uc_, &d.hook, UC_HOOK_CODE, reinterpret_cast<void*>(debugInstructionHook), this, 1, 0) ==
                   UC_ERR_OK;
    } else {
        uc_hook_del(uc_, d.hook);
        d.hooked = false;
    }
    // Code translated before carries no calls of the hook, or calls to one now
    // gone: drop what was translated from the memories code runs from.
    uc_ctl_remove_cache(uc_, map::flashBase, map::flashBase + map::flashSize);
    uc_ctl_remove_cache(uc_, map::ramBase, map::ramBase + map::ramSize);
    uc_ctl_remove_cache(uc_, map::sram1Base, map::sram1Base + map::sram1Size);
    uc_ctl_remove_cache(uc_, map::usbRamBase, map::usbRamBase + map::usbRamSize);
}

bool Machine::setBreakpoint(std::uint32_t address, bool on) {
    updateDebugHook();
    if (!(map::inFlash(address) || map::inRam(address)) || (address & 1u) != 0) return false;
    if (on) debug_->breakpoints.insert(address);
    else debug_->breakpoints.erase(address);
    updateDebugHook();
    return true;
}

bool Machine::setWatchpoint(std::uint32_t address, std::uint32_t length, int kind, bool on) {
    updateDebugHook();
    if (length == 0 || address + (length - 1) < address || kind < 1 || kind > 3) return false;
    auto& w = debug_->watches;
    const auto same = [&](const DebugState::Watch& x) { return x.address == address && x.length == length && x.kind == kind; };
    if (on) {
        if (std::none_of(w.begin(), w.end(), same)) w.push_back({address, length, kind});
    } else {
        w.erase(std::remove_if(w.begin(), w.end(), same), w.end());
    }
    updateDebugHook();
    return true;
}

void Machine::setStepping(bool on) {
    updateDebugHook();
    debug_->stepping = on;
    updateDebugHook();
}

void Machine::setStopOnHardFault(bool on) {
    updateDebugHook();
    debug_->stopOnHardFault = on;
}

void Machine::resumeFromDebugStop() {
    updateDebugHook();
    debug_->skipArmed = true;
    debug_->skipPc = pc_;
}

const DebugStop& Machine::debugStop() const {
    static const DebugStop none;
    return debug_ ? debug_->stop : none;
}

void Machine::onDebugInstruction(std::uint32_t address) {
    // The core calls the hook once more after a stop asked for at the start
    // of a block, and for the instruction it leaves when an exception is
    // taken there: neither runs.
    if (pending_ != Pending::none || pcRedirected_) return;
    DebugState& d = *debug_;
    if (d.skipArmed) {
        d.skipArmed = false;
        if (address == d.skipPc) return;
    }
    DebugStop stop;
    stop.pc = address;
    if (d.stepping) {
        stop.kind = DebugStop::Kind::step;
    } else if (d.breakpoints.count(address) != 0) {
        stop.kind = DebugStop::Kind::breakpoint;
    } else if (!d.watches.empty()) {
        const std::uint32_t w = readWord(address & ~3u) >> ((address & 2u) * 8);
        std::array<std::uint32_t, 16> r = coreRegisters();
        const auto access = accessOf(static_cast<std::uint16_t>(w), address, r);
        if (!access) return;
        for (const DebugState::Watch& watch : d.watches) {
            if ((watch.kind & (access->write ? 1 : 2)) == 0) continue;
            const std::uint32_t first = std::max(watch.address, access->address);
            const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{watch.address} + watch.length,
                                                              std::uint64_t{access->address} + access->size);
            if (first < end) {
                stop.kind = DebugStop::Kind::watchpoint;
                stop.dataAddress = watch.address;
                stop.write = access->write;
                break;
            }
        }
        if (stop.kind == DebugStop::Kind::none) return;
    } else {
        return;
    }
    d.stop = stop;
    d.stoppedInBlock = true;
    requestStop(Pending::debug);
    uc_emu_stop(uc_);
}

// After the core stopped for a debugger: if it stopped inside the block it
// was charged for, take back the cycles of what did not run.
void Machine::debugStopped() {
    DebugState& d = *debug_;
    if (!d.stoppedInBlock) return;
    d.stoppedInBlock = false;
    pc_ = d.stop.pc;
    if (pc_ == blockAddress_ && blockSize_ != 0) {
        // Nothing of the block ran: it is charged again, entry and all, when it does.
        cycles_ -= blockCharge_;
        previousEnd_ = endBeforeBlock_;
        previousEndAddress_ = endAddressBeforeBlock_;
        if (pc_ == passAddress_) passSeen_ = true;
    } else if (pc_ > blockAddress_ && pc_ < blockAddress_ + blockSize_) {
        // The rest runs as a block of its own, charged when it runs.
        const std::uint32_t end = blockAddress_ + blockSize_;
        if (const std::uint8_t* code = hostCode(pc_, end - pc_)) cycles_ -= costOfBlock(code, end - pc_).cycles;
        previousEnd_ = BlockEnd::none;
    }
}

void Machine::debugHardFault(std::uint32_t pc, const std::string& reason) {
    if (!debug_->stopOnHardFault) return;
    debug_->stop = {DebugStop::Kind::hardFault, pc, 0, false, reason};
    debug_->stoppedInBlock = false;
    requestStop(Pending::debug);
    uc_emu_stop(uc_);
}

std::uint32_t Machine::debugRegister(int number) const {
    if (number < 0 || number >= debugRegisters) return 0;
    if (number == 15) return pc_;
    return reg(registerIds[number]);
}

bool Machine::setDebugRegister(int number, std::uint32_t value) {
    if (number < 0 || number >= debugRegisters) return false;
    if (number == 15) {
        writePc(value);
        previousEnd_ = BlockEnd::none;
        return true;
    }
    uc_reg_write(uc_, registerIds[number], &value);
    return true;
}

bool Machine::debugRead(std::uint32_t address, std::uint8_t* bytes, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count;) {
        const std::uint32_t a = address + i;
        if (const std::uint8_t* p = hostCode(a, 1)) {
            bytes[i++] = *p;
            continue;
        }
        // A peripheral register: read through its model, a word at a time.
        const Window* w = nullptr;
        for (const Window& x : windows_)
            if (a - x.base < x.size) w = &x;
        if (w == nullptr) return false;
        const std::uint32_t word = (a - w->base) & ~3u;
        std::uint32_t v = 0;
        if (!w->device->read(word, 4, v)) v = 0;
        for (; i < count && ((address + i - w->base) & ~3u) == word; ++i)
            bytes[i] = static_cast<std::uint8_t>(v >> (8 * ((address + i - w->base) & 3u)));
    }
    return true;
}

bool Machine::debugWrite(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count) {
    if (count == 0) return true;
    std::uint8_t* p = hostRam(address, count);
    if (p == nullptr && address < map::flashSize && count <= map::flashSize - address)
        p = flash_.data() + address;  // a debugger loading the image
    if (p != nullptr) {
        std::memcpy(p, bytes, count);
        // Code translated from what changed is stale.
        uc_ctl_remove_cache(uc_, address, static_cast<std::uint64_t>(address) + count);
        blocks_.clear();
        return true;
    }
    for (const Window& w : windows_) {
        if (address - w.base < w.size && (address & 3u) == 0 && count == 4) {
            std::uint32_t v = 0;
            std::memcpy(&v, bytes, 4);
            return w.device->write(address - w.base, 4, v);
        }
    }
    return false;
}

void Machine::debugReset() {
    pending_ = Pending::none;
    systemReset();
}

}  // namespace emu
