#pragma once
// USART0, a 16C550-style UART; the model transmits only.
//
// Register map (offsets from 0x40008000; DLAB = LCR bit 7):
//   0x00 THR (write, DLAB 0) / RBR (read: 0) / DLL (DLAB 1)
//   0x04 IER (DLAB 0) / DLM (DLAB 1)     0x08 FCR (write) / IIR (read: 0x01, nothing pending)
//   0x0C LCR   bits 1:0 word length (5-8 bits), bit 7 DLAB
//   0x10 MCR   0x14 LSR (read: THRE and TEMT, the transmitter is always ready)
//   0x18 MSR   0x1C SCR   0x20 ACR   0x24 ICR   0x28 FDR   0x2C OSR   0x30 TER (bit 7 TXEN)
//   0x40 HDEN  0x48 SCICTRL  0x4C RS485CTRL  0x50 RS485ADRMATCH  0x54 RS485DLY  0x58 SYNCCTRL
// A byte written to THR leaves at once, cut to the word length, if TXEN is
// set and U_PCLK runs (SYSAHBCLKCTRL bit 12 and USART0CLKDIV); else it is
// dropped with a warning.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "log.hpp"
#include "peripheral.hpp"
#include "syscon.hpp"
#include "state_archive.hpp"

namespace emu {

class Usart0 final : public Peripheral {
public:
    Usart0(const Syscon& syscon, Log& log, std::function<void(char)> transmit)
        : syscon_(syscon), log_(log), transmit_(std::move(transmit)) {
        reset();
    }

    const char* name() const override { return "USART0"; }
    void reset() override;
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;

    // The baud rate the registers give with the current clocks (0 if stopped).
    std::uint32_t baud() const;

private:
    bool dlab() const { return (lcr_ & 0x80u) != 0; }
    const Syscon& syscon_;
    Log& log_;
    std::function<void(char)> transmit_;
    std::uint32_t dll_ = 1, dlm_ = 0, ier_ = 0, lcr_ = 0, fdr_ = 0x10, osr_ = 0xF0, ter_ = 0x80;
    std::map<std::uint32_t, std::uint32_t> plain_;  // registers kept as written
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu
