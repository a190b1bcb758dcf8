// The machine in a snapshot: core registers, RAM, the run state, time, every
// peripheral model, the scheduler's events and the LCD with its panel. A
// snapshot loads into a machine made from the same firmware image (checked
// by the flash's CRC-32); what it does not hold (the code translated by the
// core, the profiler and tracer) is rebuilt as the machine runs on.
#include <unicorn/unicorn.h>
#include <zlib.h>

#include "machine.hpp"
#include "state_stream.hpp"

namespace emu {

namespace {

constexpr int savedRegisters[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,     UC_ARM_REG_R4,
                                  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8,     UC_ARM_REG_R9,
                                  UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_LR,     UC_ARM_REG_PRIMASK,
                                  UC_ARM_REG_IPSR, UC_ARM_REG_APSR_NZCV};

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
    for (int r : savedRegisters) core.put(reg(r));
    core.put(reg(UC_ARM_REG_CONTROL));
    core.put(reg(UC_ARM_REG_MSP));
    core.put(reg(UC_ARM_REG_PSP));
    core.put(pc_);
    sections["CORE"] = core.take();

    state::StateOut run;
    run.put(cycles_);
    run.put(blockStartCycles_);
    run.put(passes_);
    run.put(systemResets_);
    run.put(nsAtClockChange_);
    run.put(cyclesAtClockChange_);
    run.put(hz_);
    run.put(resetNs_);
    run.put(resetRequested_);
    run.put(maskedWakes_);
    run.put(passSeen_);
    run.put(previousEnd_);
    run.put(previousEndAddress_);
    run.put(blockAddress_);
    run.put(blockSize_);
    run.put(blockFunction_);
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
    if (!setupError_.empty()) {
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
        in.get(cycles_);
        in.get(blockStartCycles_);
        in.get(passes_);
        in.get(systemResets_);
        in.get(nsAtClockChange_);
        in.get(cyclesAtClockChange_);
        in.get(hz_);
        in.get(resetNs_);
        in.get(resetRequested_);
        in.get(maskedWakes_);
        in.get(passSeen_);
        in.get(previousEnd_);
        in.get(previousEndAddress_);
        in.get(blockAddress_);
        in.get(blockSize_);
        in.get(blockFunction_);
        in.get(buttons_.a);
        in.get(buttons_.b);
        in.get(buttons_.reset);
        in.get(buttons_.flash);
        in.text(serial_);
        std::uint32_t n = 0;
        if (in.count(n, 16)) {
            hardFaults_.assign(n, HardFaultRecord{});
            for (HardFaultRecord& f : hardFaults_) {
                in.text(f.reason);
                in.get(f.pc);
                in.get(f.cycle);
            }
        }
        if (!in.done() || hz_ == 0) return bad("RUN ");
    }

    std::copy(section("RAM0")->begin(), section("RAM0")->end(), ram_.begin());
    std::copy(section("RAM1")->begin(), section("RAM1")->end(), sram1_.begin());
    std::copy(section("USBR")->begin(), section("USBR")->end(), usbRam_.begin());
    // Code translated from RAM before is stale.
    for (const auto& [base, size] : {std::pair{map::ramBase, map::ramSize}, std::pair{map::sram1Base, map::sram1Size},
                                     std::pair{map::usbRamBase, map::usbRamSize}})
        uc_ctl_remove_cache(uc_, base, static_cast<std::uint64_t>(base) + size);
    blocks_.clear();

    state::StateIn in(*section("CORE"));
    std::uint32_t values[std::size(savedRegisters)] = {};
    for (std::uint32_t& v : values) in.get(v);
    std::uint32_t control = 0, msp = 0, psp = 0, pc = 0;
    in.get(control);
    in.get(msp);
    in.get(psp);
    in.get(pc);
    if (!in.done()) return bad("CORE");
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &control);
    uc_reg_write(uc_, UC_ARM_REG_MSP, &msp);
    uc_reg_write(uc_, UC_ARM_REG_PSP, &psp);
    const std::uint32_t ipsr = values[std::size(savedRegisters) - 2];
    const std::uint32_t sp = (control & 2u) != 0 && ipsr == 0 ? psp : msp;
    uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
    for (std::size_t i = 0; i < std::size(savedRegisters); ++i) uc_reg_write(uc_, savedRegisters[i], &values[i]);
    // Writing the flags again makes the core rebuild its cached mode (see enterException).
    uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &values[std::size(savedRegisters) - 1]);
    writePc(pc);
    pending_ = Pending::none;
    memoryFault_ = {};
    stopMessage_.clear();
    return true;
}

}  // namespace emu
