// The machine in a snapshot: core registers, RAM, the run state, time, every
// peripheral model, the scheduler's events and the LCD with its panel. A
// snapshot loads into a machine made from the same firmware image (checked
// by the flash's CRC-32); what it does not hold (the code decoded or
// translated by the core, the profiler and tracer) is rebuilt as the machine
// runs on. The core's registers go through the CPU interface, so a snapshot
// is the same on every core.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "crc32.hpp"
#include "machine.hpp"
#include "models/state_archive.hpp"

namespace emu {

namespace {

std::uint32_t flashCrc(const std::vector<std::uint8_t>& flash) {
    return crc32(flash);
}

// A section tag as text for a message: other bytes as \xHH.
std::string printable(const std::string& tag) {
    std::string out;
    for (const char c : tag) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
            out += c;
        } else {
            char t[8];
            std::snprintf(t, sizeof t, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += t;
        }
    }
    return out;
}

}  // namespace

void Machine::saveState(StateSections& sections) const {
    // Saving goes through the state() functions that load, which only read.
    Machine& self = const_cast<Machine&>(*this);
    const auto section = [&](const auto& describe) {
        state::StateOut out;
        state::Archive a(out, clock_.cycles);
        describe(a);
        return out.take();
    };
    sections["IMAG"] = section([&](state::Archive& a) {
        std::uint32_t crc = flashCrc(flash_);
        a.field(crc);
    });
    sections["CORE"] = section([&](state::Archive& a) {
        std::array<std::uint32_t, coreRegisterCount> values{};
        for (int r = 0; r < coreRegisterCount; ++r) values[static_cast<std::size_t>(r)] = reg(static_cast<CoreRegister>(r));
        self.coreState(a, values);
    });
    sections["RUN "] = section([&](state::Archive& a) { self.runState(a); });
    sections["RAM0"] = ram_;
    sections["RAM1"] = sram1_;
    sections["USBR"] = usbRam_;
    for (const Part& p : parts_)
        if (p.tag != nullptr) sections[p.tag] = section([&](state::Archive& a) { p.state(p.model, a); });
}

void Machine::coreState(state::Archive& a, std::array<std::uint32_t, coreRegisterCount>& values) {
    const auto value = [&](CoreRegister r) -> std::uint32_t& { return values[static_cast<std::size_t>(r)]; };
    for (int r = 0; r < coreRegisterCount; ++r) {
        const auto which = static_cast<CoreRegister>(r);
        switch (which) {
        case CoreRegister::sp: a.bits(value(which), "SP", ~3u); break;
        case CoreRegister::msp: a.bits(value(which), "MSP", ~3u); break;
        case CoreRegister::psp: a.bits(value(which), "PSP", ~3u); break;
        case CoreRegister::pc: a.bits(value(which), "PC", ~1u); break;
        // N Z C V, T and the exception number.
        case CoreRegister::xpsr: a.bits(value(which), "xPSR", 0xF100'01FFu); break;
        case CoreRegister::primask: a.bits(value(which), "PRIMASK", 1u); break;
        // SPSEL; nPRIV is not modelled.
        case CoreRegister::control: a.bits(value(which), "CONTROL", 2u); break;
        default: a.field(value(which)); break;
        }
    }
    if (!a.loading() || !a.ok()) return;
    const std::uint32_t ipsr = value(CoreRegister::xpsr) & 0x1FFu;
    const bool psp = ipsr == 0 && (value(CoreRegister::control) & 2u) != 0;
    a.check((value(CoreRegister::xpsr) & (1u << 24)) != 0, "xPSR", "the T bit must be set");
    a.check(ipsr == static_cast<std::uint32_t>(nvic_.activeException()), "xPSR",
            "its exception number must be the NVIC's active exception");
    a.check(value(CoreRegister::sp) == value(psp ? CoreRegister::psp : CoreRegister::msp), "SP",
            "it must be the stack pointer CONTROL and the mode select");
    a.check(!resumeAtPass_ || (countsPasses() && value(CoreRegister::pc) == passAddress_), "PC",
            "a snapshot stopped at the pass function must be at it");
}

void Machine::runState(state::Archive& a) {
    std::uint64_t now = clock_.cycles;
    a.field(now, "the cycle count", std::uint64_t{0}, Scheduler::lastCycle);
    if (!a.ok()) return;
    // The models' times are checked against it.
    clock_.cycles = now;
    a.setNow(now);
    time_.state(a);
    a.field(passes_);
    a.field(systemResets_);
    a.field(resetNs_);
    a.flag(resetRequested_, "reset requested");
    a.field(maskedWakes_);
    // At the pass function with its pass counted: stopped there, or loaded there and not run since.
    bool atPass = (stoppedAtPass_ || resumeAtPass_) && reg(CoreRegister::pc) == passAddress_;
    a.flag(atPass, "stopped at the pass function");
    if (a.loading()) resumeAtPass_ = atPass;
    a.field(previousEnd_, "the previous block's end", BlockEnd::none, BlockEnd::call);
    a.field(previousEndAddress_);
    a.flag(buttons_.a, "button A");
    a.flag(buttons_.b, "button B");
    a.flag(buttons_.reset, "button RESET");
    a.flag(buttons_.flash, "button FLASH");
    a.text(serial_, "the serial output", static_cast<std::uint32_t>(2 * serialTail - 1));
    auto n = static_cast<std::uint32_t>(hardFaults_.size());
    if (a.count(n, 16, "number of HardFault records", static_cast<std::uint32_t>(keptHardFaults))) {
        if (a.loading()) hardFaults_.assign(n, HardFaultRecord{});
        for (HardFaultRecord& f : hardFaults_) {
            a.text(f.reason, "a HardFault's reason", static_cast<std::uint32_t>(maxFaultReason));
            a.field(f.pc);
            a.field(f.cycle, "a HardFault's cycle", std::uint64_t{0}, now);
        }
    }
    a.field(hardFaultCount_, "number of HardFaults", std::uint64_t{n}, ~std::uint64_t{0});
    if (a.ok()) a.check(resetNs_ <= timeNs(), "the time of the last reset", "it must not be after the time now");
    if (a.loading()) {
        resetsAtPassStart_ = systemResets_;
        faultsAtPassStart_ = hardFaultCount_;
    }
}

bool Machine::loadState(const StateSections& sections, std::string& error) {
    if (!setupError_.empty() || !cpu_) {
        error = setupError_;
        return false;
    }
    // Every value is checked on a scratch machine of the same image first: a
    // snapshot that does not fit leaves this machine as it was. (The checks
    // do not depend on the core, so the scratch machine has the own one.)
    MachineOptions quiet;
    quiet.lenient = options_.lenient;
    quiet.flashPenalty = options_.flashPenalty;
    quiet.flashModel = options_.flashModel;
    quiet.passFunction = options_.passFunction;
    quiet.traceOut = nullptr;
    quiet.logOut = [](const std::string&) {};
    Machine scratch(image_, quiet);
    if (!scratch.setupError_.empty()) {
        error = scratch.setupError_;
        return false;
    }
    return scratch.applyState(sections, error) && applyState(sections, error);
}

// What one model holds must agree with another.
bool Machine::modelsAgree(std::string& error) const {
    const std::uint64_t now = clock_.cycles;
    const auto agree = [&](bool fits, const char* tag, const char* field, const std::string& expected) {
        if (!fits) error = std::string("the snapshot's section '") + tag + "' does not fit this emulator: " + field +
                           " does not fit: " + expected;
        return fits;
    };
    if (!agree(syscon_.coreHz() == 0 || time_.hz() == syscon_.coreHz(), "RUN ", "the core clock of the time base",
               "it must be SYSCON's core clock"))
        return false;
    if (!agree(scheduler_.when(deadlineEvent_) == Scheduler::never || scheduler_.when(deadlineEvent_) >= now, "SCHD",
               "the run's deadline", "it must not be before the cycle count"))
        return false;
    for (int c = 0; c < Pint::channels; ++c) {
        int port = 0, pin = 0;
        Syscon::pinOf(syscon_.pinSelection(c), port, pin);
        if (!agree(pint_.port(c) == port && pint_.pin(c) == pin, "PINT", "the selected pin", "it must be SYSCON's PINTSEL"))
            return false;
    }
    for (int p = 0; p < Gpio::ports; ++p) {
        std::uint32_t driven = 0, levels = 0;
        buttonDrive(buttons_, p, driven, levels);
        if (!agree(gpio_.pulledUp(p) == iocon_.pulledUp(p) && gpio_.pulledDown(p) == (iocon_.pulledDown(p) & ~iocon_.pulledUp(p)),
                   "GPIO", "the pulls", "they must be IOCON's") ||
            !agree(gpio_.driven(p) == driven && gpio_.external(p) == levels, "GPIO", "the levels from outside",
                   "they must be the buttons'"))
            return false;
    }
    return true;
}

bool Machine::applyState(const StateSections& sections, std::string& error) {
    const auto section = [&](const char* tag) -> const std::vector<std::uint8_t>& { return sections.find(tag)->second; };
    // A section whose bytes do not fit, with the field and the reason when one is known.
    const auto bad = [&](const char* tag, const state::StateIn& in) {
        error = std::string("the snapshot's section '") + tag + "' does not fit this emulator";
        if (!in.error().empty()) error += ": " + in.error();
        return false;
    };
    const auto badSize = [&](const char* tag) {
        error = std::string("the snapshot's section '") + tag + "' does not fit this emulator: " +
                std::to_string(section(tag).size()) + " bytes";
        return false;
    };

    // Every section this emulator writes, and no other.
    std::vector<const char*> known = {"IMAG", "CORE", "RUN ", "RAM0", "RAM1", "USBR"};
    for (const Part& p : parts_)
        if (p.tag != nullptr) known.push_back(p.tag);
    for (const char* tag : known)
        if (sections.find(tag) == sections.end()) {
            error = std::string("the snapshot has no section '") + tag + "'";
            return false;
        }
    for (const auto& entry : sections)
        if (std::find_if(known.begin(), known.end(), [&](const char* t) { return entry.first == t; }) == known.end()) {
            error = "the snapshot has a section '" + printable(entry.first) + "' that this emulator does not know";
            return false;
        }
    // One section through its state(): all of it read, every value fitting.
    const auto load = [&](const char* tag, const auto& describe) {
        state::StateIn in(section(tag));
        state::Archive a(in, clock_.cycles);
        describe(a);
        return in.done() ? true : bad(tag, in);
    };
    {
        state::StateIn in(section("IMAG"));
        std::uint32_t crc = 0;
        in.get(crc);
        if (!in.done()) return bad("IMAG", in);
        if (crc != flashCrc(flash_)) {
            error = "the snapshot was taken with another firmware image";
            return false;
        }
    }
    if (section("RAM0").size() != ram_.size()) return badSize("RAM0");
    if (section("RAM1").size() != sram1_.size()) return badSize("RAM1");
    if (section("USBR").size() != usbRam_.size()) return badSize("USBR");

    // The run state first: it holds the cycle count the models' times are checked against.
    if (!load("RUN ", [&](state::Archive& a) { runState(a); })) return false;
    for (const Part& p : parts_)
        if (p.tag != nullptr && !load(p.tag, [&](state::Archive& a) { p.state(p.model, a); })) return false;

    if (!modelsAgree(error)) return false;

    std::array<std::uint32_t, coreRegisterCount> values{};
    if (!load("CORE", [&](state::Archive& a) { coreState(a, values); })) return false;
    const auto value = [&](CoreRegister r) { return values[static_cast<std::size_t>(r)]; };

    std::copy(section("RAM0").begin(), section("RAM0").end(), ram_.begin());
    std::copy(section("RAM1").begin(), section("RAM1").end(), sram1_.begin());
    std::copy(section("USBR").begin(), section("USBR").end(), usbRam_.begin());
    // Code decoded from RAM before is stale.
    cpu_->invalidateCode(map::ramBase, map::ramSize);
    cpu_->invalidateCode(map::sram1Base, map::sram1Size);
    cpu_->invalidateCode(map::usbRamBase, map::usbRamSize);

    // The banked stack pointers and the mode first: SP is one of them.
    for (CoreRegister r : {CoreRegister::control, CoreRegister::xpsr, CoreRegister::msp, CoreRegister::psp})
        cpu_->setReg(r, value(r));
    for (int r = 0; r <= static_cast<int>(CoreRegister::lr); ++r)
        if (static_cast<CoreRegister>(r) != CoreRegister::sp) cpu_->setReg(static_cast<CoreRegister>(r), values[static_cast<std::size_t>(r)]);
    cpu_->setReg(CoreRegister::primask, value(CoreRegister::primask));
    cpu_->setReg(CoreRegister::pc, value(CoreRegister::pc));
    // Whether the pass function's entry is run without counting a pass
    // is the snapshot's to say (resumeAtPass_), not the core's stop before.
    cpu_->forgetWatchStop();
    pending_.reset();
    resetPending_ = false;
    stopMessage_.clear();
    stoppedAtPass_ = false;
    flashTimingWaits_ = ~0u;
    updateFlashTiming();
    updateWatched();
    wake();
    return true;
}

}  // namespace emu
