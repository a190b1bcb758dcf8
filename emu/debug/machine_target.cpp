#include "machine_target.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "peripheral_registers.hpp"
#include "target_description.hpp"

namespace emu::debug {

namespace {

std::string hex32(std::uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08x", v);
    return t;
}

int kindBits(WatchKind k) { return k == WatchKind::write ? 1 : k == WatchKind::read ? 2 : 3; }

constexpr const char* monitorHelp =
    "monitor commands:\n"
    "  cycles        core cycles since power-on, and passes of the frame loop\n"
    "  time          device time since power-on and since the last reset, and the core clock\n"
    "  lcd           the LCD controller: display, index, RAM address (column, row), write counts\n"
    "  reg NAME      a peripheral register by name ('reg' alone lists them)\n"
    "  fault         the last HardFault: reason, faulting PC and the stacked frame\n"
    "  reset         system reset: the core stops at the reset vector\n";

}  // namespace

MachineTarget::MachineTarget(Machine& machine) : machine_(machine) { machine_.setStopOnHardFault(true); }

MachineTarget::~MachineTarget() { clear(); }

void MachineTarget::clear() {
    for (const auto& [address, hardware] : breakpoints_) machine_.setBreakpoint(address, false);
    for (const Watch& w : watches_) machine_.setWatchpoint(w.address, w.length, kindBits(w.kind), false);
    breakpoints_.clear();
    watches_.clear();
    machine_.setStepping(false);
    machine_.setStopOnHardFault(false);
}

bool MachineTarget::readRegister(int number, std::uint32_t& value) {
    if (number < 0 || number >= Machine::debugRegisters) return false;
    value = machine_.debugRegister(number);
    return true;
}

bool MachineTarget::writeRegister(int number, std::uint32_t value) { return machine_.setDebugRegister(number, value); }

bool MachineTarget::readMemory(std::uint32_t address, std::span<std::uint8_t> bytes) {
    return machine_.debugRead(address, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool MachineTarget::writeMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    return machine_.debugWrite(address, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool MachineTarget::setBreakpoint(std::uint32_t address, bool hardware, bool on) {
    const auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(), [&](const auto& b) { return b.first == address; });
    if (on) {
        if (!machine_.setBreakpoint(address, true)) return false;
        if (it == breakpoints_.end()) breakpoints_.emplace_back(address, hardware);
        else it->second = hardware;
        return true;
    }
    if (it != breakpoints_.end()) breakpoints_.erase(it);
    return machine_.setBreakpoint(address, false);
}

bool MachineTarget::setWatchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length, bool on) {
    if (!machine_.setWatchpoint(address, length, kindBits(kind), on)) return false;
    const auto same = [&](const Watch& w) { return w.kind == kind && w.address == address && w.length == length; };
    watches_.erase(std::remove_if(watches_.begin(), watches_.end(), same), watches_.end());
    if (on) watches_.push_back({kind, address, length});
    return true;
}

StopEvent MachineTarget::resume(ResumeMode mode, const std::function<bool()>& interrupted) {
    machine_.setStepping(mode == ResumeMode::step);
    if (stopped_) machine_.resumeFromDebugStop();
    stopped_ = true;
    StopEvent e;
    for (;;) {
        if (interrupted && interrupted()) {
            e.kind = StopKind::interrupted;
            break;
        }
        const StopReason why = machine_.run(machine_.cycles() + slice);
        if (why == StopReason::deadline) continue;
        if (why == StopReason::passEnd) {
            if (onPassEnd && !onPassEnd()) {
                e.kind = StopKind::exited;
                endMessage_ = "the run is over (its pass limit)";
                break;
            }
            if (yieldAtPassEnd) {
                stopped_ = false;
                e.kind = StopKind::running;
                break;
            }
            continue;
        }
        if (why == StopReason::debug) {
            const DebugStop& s = machine_.debugStop();
            switch (s.kind) {
            case DebugStop::Kind::step: e.kind = StopKind::step; break;
            case DebugStop::Kind::breakpoint: {
                e.kind = StopKind::breakpoint;
                const auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(), [&](const auto& b) { return b.first == s.pc; });
                e.hardwareBreakpoint = it != breakpoints_.end() && it->second;
                break;
            }
            case DebugStop::Kind::watchpoint: {
                e.kind = StopKind::watchpoint;
                e.dataAddress = s.dataAddress;
                // The kind the debugger set that this access matches.
                e.watchKind = WatchKind::access;
                for (const Watch& w : watches_)
                    if (w.address == s.dataAddress && (kindBits(w.kind) & (s.write ? 1 : 2)) != 0) e.watchKind = w.kind;
                break;
            }
            case DebugStop::Kind::hardFault:
                e.kind = StopKind::hardFault;
                e.message = "HardFault: " + s.message + " at PC " + hex32(s.pc) +
                            "; stopped at the handler with the frame stacked ('monitor fault')";
                break;
            case DebugStop::Kind::none: e.kind = StopKind::interrupted; break;
            }
            break;
        }
        // Halted or faulted: the run cannot go on.
        endMessage_ = machine_.stopMessage();
        e.message = endMessage_;
        if (why == StopReason::fault) e.kind = StopKind::fault;
        else if (endMessage_.rfind("lockup", 0) == 0) e.kind = StopKind::lockup;
        else e.kind = StopKind::exited;
        break;
    }
    machine_.setStepping(false);
    e.pc = machine_.debugRegister(15);
    return e;
}

void MachineTarget::reset() {
    machine_.debugReset();
    stopped_ = true;
}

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
        std::uint8_t b[4];
        if (!machine_.debugRead(r->address, b, 4)) {
            output = std::string(r->name) + ": cannot be read\n";
            return true;
        }
        const std::uint32_t v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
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
        const std::uint32_t sp = machine_.debugRegister(13);
        if (machine_.debugRead(sp, b, 32)) {
            static const char* names[8] = {"r0", "r1", "r2", "r3", "r12", "lr", "pc", "xpsr"};
            output += "stacked frame at " + hex32(sp) + ":";
            for (int i = 0; i < 8; ++i) {
                const std::uint32_t v = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<std::uint32_t>(b[4 * i + 3]) << 24;
                output += std::string(" ") + names[i] + "=" + hex32(v);
            }
            output += "\n";
        }
    } else if (word == "reset") {
        reset();
        output = "system reset: stopped at " + hex32(machine_.debugRegister(15)) + "\n";
    } else {
        return false;
    }
    return true;
}

std::string MachineTarget::targetXml() const { return cortexM0PlusTargetXml(); }
std::string MachineTarget::memoryMapXml() const { return lpc11u68MemoryMapXml(); }

}  // namespace emu::debug
