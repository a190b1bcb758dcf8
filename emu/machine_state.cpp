// The machine in a snapshot: core registers, RAM, the run state, time, every
// peripheral model, the scheduler's events and the LCD with its panel. A
// snapshot loads into a machine made from the same firmware image (checked
// by the flash's CRC-32); what it does not hold (the code decoded or
// translated by the core, the profiler and tracer) is rebuilt as the machine
// runs on. The core's registers go through the CPU interface, so a snapshot
// is the same on every core.
#include <zlib.h>

#include "machine.hpp"
#include "state_stream.hpp"

namespace emu {

namespace {

std::uint32_t flashCrc(const std::vector<std::uint8_t>& flash) {
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), flash.data(), static_cast<uInt>(flash.size())));
}

template <typename T>
std::vector<std::uint8_t> saved(const T& model) {
    state::StateOut out;
    model.saveState(out);
    return out.take();
}

}  // namespace

void Machine::saveState(StateSections& sections) const {
    state::StateOut image;
    image.put(flashCrc(flash_));
    sections["IMAG"] = image.take();

    state::StateOut core;
    for (int r = 0; r < coreRegisterCount; ++r) core.put(reg(static_cast<CoreRegister>(r)));
    sections["CORE"] = core.take();

    state::StateOut run;
    run.put(clock_.cycles);
    time_.saveState(run);
    run.put(passes_);
    run.put(systemResets_);
    run.put(resetNs_);
    run.put(resetRequested_);
    run.put(maskedWakes_);
    run.put(stoppedAtPass_ && reg(CoreRegister::pc) == passAddress_);
    run.put(previousEnd_);
    run.put(previousEndAddress_);
    run.put(buttons_.a);
    run.put(buttons_.b);
    run.put(buttons_.reset);
    run.put(buttons_.flash);
    run.text(serial_);
    run.put(static_cast<std::uint32_t>(hardFaults_.size()));
    for (const HardFaultRecord& f : hardFaults_) {
        run.text(f.reason);
        run.put(f.pc);
        run.put(f.cycle);
    }
    sections["RUN "] = run.take();

    sections["RAM0"] = ram_;
    sections["RAM1"] = sram1_;
    sections["USBR"] = usbRam_;
    sections["SCHD"] = saved(scheduler_);
    sections["NVIC"] = saved(nvic_);
    sections["SYST"] = saved(sysTick_);
    sections["SCB "] = saved(scb_);
    sections["SYSC"] = saved(syscon_);
    sections["FLCT"] = saved(flashCtrl_);
    sections["IOCN"] = saved(iocon_);
    sections["GPIO"] = saved(gpio_);
    sections["PINT"] = saved(pint_);
    sections["USRT"] = saved(usart0_);
    sections["LCDB"] = saved(lcdBus_);
    sections["LCDC"] = saved(lcd_);
}

bool Machine::loadState(const StateSections& sections, std::string& error) {
    const auto section = [&](const char* tag) -> const std::vector<std::uint8_t>* {
        const auto it = sections.find(tag);
        if (it == sections.end()) error = std::string("the snapshot has no section '") + tag + "'";
        return it == sections.end() ? nullptr : &it->second;
    };
    const auto bad = [&](const char* tag) {
        error = std::string("the snapshot's section '") + tag + "' does not fit this emulator";
        return false;
    };
    if (!setupError_.empty() || !cpu_) {
        error = setupError_;
        return false;
    }
    // The sections and the image are checked first. A section that is there
    // but does not fit leaves the machine part loaded: the caller drops it.
    static const char* required[] = {"IMAG", "CORE", "RUN ", "RAM0", "RAM1", "USBR", "SCHD", "NVIC", "SYST",
                                     "SCB ", "SYSC", "FLCT", "IOCN", "GPIO", "PINT", "USRT", "LCDB", "LCDC"};
    for (const char* tag : required)
        if (section(tag) == nullptr) return false;
    {
        state::StateIn in(*section("IMAG"));
        std::uint32_t crc = 0;
        in.get(crc);
        if (!in.done()) return bad("IMAG");
        if (crc != flashCrc(flash_)) {
            error = "the snapshot was taken with another firmware image";
            return false;
        }
    }
    if (section("RAM0")->size() != ram_.size()) return bad("RAM0");
    if (section("RAM1")->size() != sram1_.size()) return bad("RAM1");
    if (section("USBR")->size() != usbRam_.size()) return bad("USBR");

    const auto load = [&](const char* tag, auto& model) {
        state::StateIn in(*section(tag));
        model.loadState(in);
        return in.done() ? true : bad(tag);
    };
    if (!load("SCHD", scheduler_) || !load("NVIC", nvic_) || !load("SYST", sysTick_) || !load("SCB ", scb_) ||
        !load("SYSC", syscon_) || !load("FLCT", flashCtrl_) || !load("IOCN", iocon_) || !load("GPIO", gpio_) ||
        !load("PINT", pint_) || !load("USRT", usart0_) || !load("LCDB", lcdBus_) || !load("LCDC", lcd_))
        return false;

    {
        state::StateIn in(*section("RUN "));
        in.get(clock_.cycles);
        time_.loadState(in);
        in.get(passes_);
        in.get(systemResets_);
        in.get(resetNs_);
        in.get(resetRequested_);
        in.get(maskedWakes_);
        in.get(resumeAtPass_);
        in.get(previousEnd_);
        in.get(previousEndAddress_);
        in.get(buttons_.a);
        in.get(buttons_.b);
        in.get(buttons_.reset);
        in.get(buttons_.flash);
        in.text(serial_);
        std::uint32_t n = 0;
        if (in.count(n, 16)) {
            hardFaults_.assign(n, HardFaultRecord{});
            hardFaultCount_ = n;
            for (HardFaultRecord& f : hardFaults_) {
                in.text(f.reason);
                in.get(f.pc);
                in.get(f.cycle);
            }
        }
        if (!in.done()) return bad("RUN ");
        resetsAtPassStart_ = systemResets_;
        faultsAtPassStart_ = hardFaultCount_;
    }

    std::copy(section("RAM0")->begin(), section("RAM0")->end(), ram_.begin());
    std::copy(section("RAM1")->begin(), section("RAM1")->end(), sram1_.begin());
    std::copy(section("USBR")->begin(), section("USBR")->end(), usbRam_.begin());
    // Code decoded from RAM before is stale.
    cpu_->invalidateCode(map::ramBase, map::ramSize);
    cpu_->invalidateCode(map::sram1Base, map::sram1Size);
    cpu_->invalidateCode(map::usbRamBase, map::usbRamSize);

    state::StateIn in(*section("CORE"));
    std::array<std::uint32_t, coreRegisterCount> values{};
    in.get(values);
    if (!in.done()) return bad("CORE");
    // The banked stack pointers and the mode first: SP is one of them.
    for (CoreRegister r : {CoreRegister::control, CoreRegister::xpsr, CoreRegister::msp, CoreRegister::psp})
        cpu_->setReg(r, values[static_cast<std::size_t>(r)]);
    for (int r = 0; r <= static_cast<int>(CoreRegister::lr); ++r)
        if (static_cast<CoreRegister>(r) != CoreRegister::sp) cpu_->setReg(static_cast<CoreRegister>(r), values[static_cast<std::size_t>(r)]);
    cpu_->setReg(CoreRegister::primask, values[static_cast<std::size_t>(CoreRegister::primask)]);
    cpu_->setReg(CoreRegister::pc, values[static_cast<std::size_t>(CoreRegister::pc)]);
    pending_ = Pending::none;
    stopMessage_.clear();
    flashTimingWaits_ = ~0u;
    updateFlashTiming();
    updateWatched();
    wake();
    return true;
}

}  // namespace emu
