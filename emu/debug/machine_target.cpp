/*
 * Carries out a debugger's requests on the emulated machine: register and memory access,
 * breakpoints and watchpoints, running, and the text monitor commands. Execution and accesses go
 * through one DebugAccess, while counters, LCD state and fault records are read from the Machine
 * directly. Breakpoints and watchpoints are only stored when set; resume hands them to the core
 * with each slice it runs. resume then turns the low-level stop into a StopEvent, and a stop that
 * ends the run also leaves its reason in endMessage_.
 */
#include "machine_target.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "memory_map.hpp"
#include "peripheral_registers.hpp"
#include "target_description.hpp"

namespace emu::debug {

namespace {

// Fixed width with leading zeros, so 0x1c gives 0x0000001c. The text takes 11 bytes with its
// terminator, which the buffer holds.
std::string hex32(std::uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08x", v);
    return t;
}

constexpr const char* monitorHelp =
    "monitor commands:\n"
    "  cycles        core cycles since power-on, and passes of the frame loop\n"
    "  time          device time since power-on and since the last reset, and the core clock\n"
    "  lcd           the LCD controller: display, index, RAM address (column, row), write counts\n"
    "  reg NAME      a peripheral register by name ('reg' alone lists them)\n"
    "  fault         the last HardFault: reason, faulting PC and the stacked frame\n"
    "  reset         system reset: the core stops at the reset vector\n";

}  // namespace

// Only a reference to the machine is kept, so the machine must outlive this object.
MachineTarget::MachineTarget(Machine& machine) : machine_(machine), access_(machine) {}

MachineTarget::~MachineTarget() = default;

// Empties the two lists only; the machine's state and endMessage_ stay as they are.
void MachineTarget::clear() {
    breakpoints_.clear();
    watches_.clear();
}

bool MachineTarget::readRegister(CoreRegister r, std::uint32_t& value) {
    value = access_.readRegister(r);
    return true;
}

bool MachineTarget::writeRegister(CoreRegister r, std::uint32_t value) {
    access_.writeRegister(r, value);
    return true;
}

// Tries the whole range as plain memory first and falls back to register models only when that
// fails. On false, bytes before the failing address may already have been filled in.
bool MachineTarget::readMemory(std::uint32_t address, std::span<std::uint8_t> bytes) {
    if (access_.readMemory(address, bytes)) return true;
    // Peripheral registers, a word at a time through their models.
    for (std::size_t i = 0; i < bytes.size();) {
        const std::uint32_t a = address + static_cast<std::uint32_t>(i);
        // Each position is tried as memory again, so a range that runs from memory into registers,
        // or back, still works.
        if (access_.readMemory(a, bytes.subspan(i, 1))) {
            ++i;
            continue;
        }
        std::uint32_t word = 0;
        if (!access_.readDeviceRegister(a, word)) return false;
        // One model read supplies every requested byte of its word, which matters for registers
        // that change when read. For 4 bytes at 0x40048002, the first word read fills two bytes
        // from bits 16-31, then the word at 0x40048004 fills the other two from bits 0-15.
        for (; i < bytes.size() && ((address + i) & ~3u) == (a & ~3u); ++i)
            bytes[i] = static_cast<std::uint8_t>(word >> (8 * ((address + i) & 3u)));
    }
    return true;
}

bool MachineTarget::writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    return access_.writeMemory(address, bytes);
}

bool MachineTarget::setBreakpoint(std::uint32_t address, bool hardware, bool on) {
    // Thumb instructions lie on even addresses, so an odd one cannot be a place to stop.
    if (!(map::inFlash(address) || map::inRam(address)) || (address & 1u) != 0) return false;
    // An address is held at most once: setting it again only updates its hardware flag, and
    // removing one that is not held still succeeds.
    const auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(), [&](const auto& b) { return b.first == address; });
    if (on) {
        if (it == breakpoints_.end()) breakpoints_.emplace_back(address, hardware);
        else it->second = hardware;
    } else if (it != breakpoints_.end()) {
        breakpoints_.erase(it);
    }
    return true;
}

bool MachineTarget::setWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length, bool on) {
    // Refuses an empty range and one that wraps past the top of the address space. Taking length -
    // 1 lets a range end on the last byte: 0xFFFFFFFC with length 4 ends at 0xFFFFFFFF and passes,
    // while length 5 wraps to 0 and is refused.
    if (length == 0 || address + (length - 1) < address) return false;
    const auto same = [&](const Watchpoint& w) { return w.kind == kind && w.address == address && w.size == length; };
    const auto found = std::find_if(watches_.begin(), watches_.end(), same);
    if (!on) {
        if (found != watches_.end()) watches_.erase(found);
        return true;
    }
    // Checked before the limit, so repeating a watchpoint already held succeeds even when the list
    // is full.
    if (found != watches_.end()) return true;
    if (watches_.size() >= maxWatchpoints) return false;
    watches_.push_back({address, length, kind});
    return true;
}

// Loops until something is worth reporting. A used-up slice in run mode, and a pass end that
// nobody wants to stop at, go round again; every other outcome fills in the event and leaves the
// loop.
StopEvent MachineTarget::resume(ResumeMode mode, const std::function<bool()>& interrupted) {
    std::vector<std::uint32_t> addresses;
    for (const auto& b : breakpoints_) addresses.push_back(b.first);
    StopEvent e;
    for (;;) {
        // Polled before anything executes, so an interrupt already pending stops even a single
        // step without running an instruction.
        if (interrupted && interrupted()) {
            e.reason = StopReason::interrupted;
            break;
        }
        // The deadline is counted from the present cycle, so each turn gets a full slice. A larger
        // slice means fewer polls and a slower answer to an interrupt.
        const DebugStop s = mode == ResumeMode::step ? access_.step()
                                                     : access_.runUntil(machine_.cycles() + slice, addresses, watches_);
        e.reason = s.reason;
        // For a step, the deadline means that it completed with nothing special; for a run, only
        // that the slice is used up.
        if (s.reason == StopReason::deadline) {
            if (mode == ResumeMode::step) {
                e.reason = StopReason::step;
                break;
            }
            continue;
        }
        if (s.reason == StopReason::passEnd) {
            if (onPassEnd && !onPassEnd()) {
                e.reason = StopReason::halted;
                endMessage_ = "the run is over (its pass limit)";
                break;
            }
            // A breakpoint on the pass function: the pass is counted, then the debugger stops there.
            const std::uint32_t pc = access_.readRegister(CoreRegister::pc);
            const auto bp = std::find_if(breakpoints_.begin(), breakpoints_.end(), [&](const auto& b) { return b.first == pc; });
            // Needed because the core reported the pass end and not the breakpoint at the same PC;
            // without this check the run would go past it. A step does not turn into a breakpoint
            // stop here.
            if (mode == ResumeMode::run && bp != breakpoints_.end()) {
                e.reason = StopReason::breakpoint;
                e.hardwareBreakpoint = bp->second;
                break;
            }
            // The reason is still passEnd, copied from the stop above, so the front-end can tell
            // this from a real stop.
            if (yieldAtPassEnd) break;  // still running
            continue;
        }
        switch (s.reason) {
        case StopReason::breakpoint: {
            // The core was given bare addresses, so the hardware flag is looked up again here. A
            // stop at an address not in the list counts as not hardware.
            const auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(), [&](const auto& b) { return b.first == s.address; });
            e.hardwareBreakpoint = it != breakpoints_.end() && it->second;
            break;
        }
        case StopReason::watchpoint:
            e.dataAddress = s.address;
            // The kind the debugger set that this access matches.
            e.watchKind = WatchKind::access;
            // There is no early exit, so when several watchpoints cover the access, the one set
            // last decides the kind.
            for (const Watchpoint& w : watches_)
                if (w.covers(s.address, s.write)) e.watchKind = w.kind;
            break;
        case StopReason::hardFault: {
            const auto& faults = machine_.hardFaults();
            const std::uint32_t at = faults.empty() ? 0 : faults.back().pc;
            e.message = "HardFault: " + s.message + " at PC " + hex32(at) +
                        "; stopped at the handler with the frame stacked ('monitor fault')";
            break;
        }
        case StopReason::halted:
            // A halt named a lockup is one; otherwise the firmware has ended.
            if (s.message.rfind("lockup", 0) == 0) e.reason = StopReason::lockup;
            endMessage_ = s.message;
            e.message = s.message;
            break;
        case StopReason::lockup:
        case StopReason::fault:
            endMessage_ = s.message;
            e.message = s.message;
            break;
        default: break;
        }
        // Leaves the run loop; the breaks in the cases above leave only the switch.
        break;
    }
    // Read after the loop, so every way of stopping reports the PC where the core now stands.
    e.pc = access_.readRegister(CoreRegister::pc);
    return e;
}

void MachineTarget::reset() { access_.reset(); }

// Only the first two words of the command count. False means the command is unknown; a known
// command that cannot do its work still returns true, with the explanation in output.
bool MachineTarget::monitor(const std::string& command, std::string& output) {
    std::istringstream in(command);
    std::string word, arg;
    in >> word >> arg;
    char t[256];
    if (word == "help" || word.empty()) {
        output = monitorHelp;
    } else if (word == "cycles") {
        std::snprintf(t, sizeof t, "cycles: %llu, passes: %llu\n", static_cast<unsigned long long>(machine_.cycles()),
                      static_cast<unsigned long long>(machine_.passes()));
        output = t;
    } else if (word == "time") {
        std::snprintf(t, sizeof t, "device time: %.6f ms (%.6f ms since reset), core clock %u Hz\n",
                      static_cast<double>(machine_.timeNs()) / 1e6, static_cast<double>(machine_.timeNsSinceReset()) / 1e6,
                      machine_.coreHz());
        output = t;
    } else if (word == "lcd") {
        const model::LcdController& lcd = machine_.lcd();
        std::snprintf(t, sizeof t,
                      "LCD: display %s, index 0x%02x, RAM address column %d row %d\n"
                      "     writes: %llu index, %llu data, %llu pixels; %llu anomalies\n",
                      lcd.displayOn() ? "on" : "off", lcd.index(), lcd.addressX(), lcd.addressY(),
                      static_cast<unsigned long long>(lcd.indexWrites()), static_cast<unsigned long long>(lcd.dataWrites()),
                      static_cast<unsigned long long>(lcd.pixelWrites()), static_cast<unsigned long long>(lcd.anomalyCount()));
        output = t;
    } else if (word == "reg") {
        if (arg.empty()) {
            for (const NamedRegister& r : peripheralRegisters()) {
                std::snprintf(t, sizeof t, "  %-14s %s  %s\n", r.name, hex32(r.address).c_str(), r.what);
                output += t;
            }
            return true;
        }
        const auto r = findPeripheralRegister(arg);
        if (!r) {
            output = "no register named '" + arg + "' ('monitor reg' lists them)\n";
            return true;
        }
        std::uint32_t v = 0;
        if (!access_.readDeviceRegister(r->address, v)) {
            output = std::string(r->name) + ": cannot be read (its clock is off?)\n";
            return true;
        }
        std::snprintf(t, sizeof t, "%s (%s) = %s\n", r->name, hex32(r->address).c_str(), hex32(v).c_str());
        output = t;
    } else if (word == "fault") {
        const auto& faults = machine_.hardFaults();
        if (faults.empty()) {
            output = "no HardFault so far\n";
            return true;
        }
        const HardFaultRecord& f = faults.back();
        std::snprintf(t, sizeof t, "HardFault at cycle %llu: %s, at PC %s\n", static_cast<unsigned long long>(f.cycle),
                      f.reason.c_str(), hex32(f.pc).c_str());
        output = t;
        // The frame is on the stack while the handler has not moved SP.
        std::uint8_t b[32];
        const std::uint32_t sp = access_.readRegister(CoreRegister::sp);
        // If SP does not point at readable memory, the frame line is left out and the fault line
        // above still stands.
        if (access_.readMemory(sp, b)) {
            static const char* names[8] = {"r0", "r1", "r2", "r3", "r12", "lr", "pc", "xpsr"};
            output += "stacked frame at " + hex32(sp) + ":";
            for (int i = 0; i < 8; ++i) {
                // The words are little-endian: bytes f9 ff ff ff give 0xfffffff9. The top byte is
                // widened to unsigned before its shift, since as an int it could reach the sign
                // bit.
                const std::uint32_t v = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<std::uint32_t>(b[4 * i + 3]) << 24;
                output += std::string(" ") + names[i] + "=" + hex32(v);
            }
            output += "\n";
        }
    } else if (word == "reset") {
        reset();
        output = "system reset: stopped at " + hex32(access_.readRegister(CoreRegister::pc)) + "\n";
    } else {
        return false;
    }
    return true;
}

std::string MachineTarget::targetXml() const { return cortexM0PlusTargetXml(); }
std::string MachineTarget::memoryMapXml() const { return lpc11u68MemoryMapXml(); }

}  // namespace emu::debug
