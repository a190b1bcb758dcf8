#pragma once
// The core's system control block.
//
// Register map (offsets from 0xE000ED00):
//   0x00 CPUID  read-only: Cortex-M0+ r0p1
//   0x04 ICSR   VECTACTIVE, VECTPENDING, ISRPENDING; PENDSTSET/CLR (26/25),
//               PENDSVSET/CLR (28/27), NMIPENDSET (31)
//   0x08 VTOR   vector table offset (bits 31:7)
//   0x0C AIRCR  write 0x05FA0004 (key and SYSRESETREQ) for a system reset
//   0x10 SCR    SLEEPONEXIT, SLEEPDEEP, SEVONPEND (stored)
//   0x14 CCR    read-only: STKALIGN, UNALIGN_TRP
//   0x1C SHPR2  SVCall priority in bits 31:30
//   0x20 SHPR3  SysTick priority in bits 31:30, PendSV in 23:22
#include <cstdint>
#include <functional>

#include "log.hpp"
#include "nvic.hpp"
#include "peripheral.hpp"
#include "state_archive.hpp"

namespace emu {

class Scb final : public Peripheral {
public:
    Scb(Nvic& nvic, Log& log, std::function<void()> resetRequest);

    const char* name() const override { return "SCB"; }
    void reset() override;
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;

    std::uint32_t vectorTable() const { return vtor_; }

private:
    Nvic& nvic_;
    Log& log_;
    std::function<void()> resetRequest_;
    std::uint32_t vtor_ = 0;
    std::uint32_t scr_ = 0;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu
