#pragma once
// The LPC11U68 registers the board uses: addresses and bit values, all in
// one place. Logic elsewhere names these constants and never spells out an
// address.
#include <cstdint>

namespace lpc {

using Address = std::uintptr_t;

// A 32-bit memory-mapped register.
inline volatile std::uint32_t& reg(Address address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
}

// System configuration: clocks, power, pin interrupt selection.
namespace syscon {
constexpr Address base = 0x4004'8000;
constexpr Address sysPllCtrl = base + 0x008;
constexpr Address sysPllStat = base + 0x00C;
constexpr Address sysPllClkSel = base + 0x040;
constexpr Address sysPllClkUen = base + 0x044;
constexpr Address mainClkSel = base + 0x070;
constexpr Address mainClkUen = base + 0x074;
constexpr Address sysAhbClkDiv = base + 0x078;
constexpr Address sysAhbClkCtrl = base + 0x080;
constexpr Address usart0ClkDiv = base + 0x098;
constexpr Address pdRunCfg = base + 0x238;
constexpr Address pintSel(unsigned channel) { return base + 0x178 + 4 * channel; }
// The PINTSEL number of a pin: port 0 pin k is k, port 1 pin k is 24 + k,
// port 2 pin k (P2.0-P2.7 only) is 56 + k.
constexpr std::uint32_t intPin(unsigned port, unsigned pin) { return port == 0 ? pin : port == 1 ? 24 + pin : 56 + pin; }

// SYSAHBCLKCTRL clock enables.
constexpr std::uint32_t clockGpio = 1u << 6;
constexpr std::uint32_t clockUsart0 = 1u << 12;
constexpr std::uint32_t clockIocon = 1u << 16;
constexpr std::uint32_t clockPint = 1u << 19;

// PDRUNCFG: a set bit powers the block down. Bits 11, 14 and 15 must be
// written as 1.
constexpr std::uint32_t powerIrcOut = 1u << 0;
constexpr std::uint32_t powerIrc = 1u << 1;
constexpr std::uint32_t powerSysPll = 1u << 7;
constexpr std::uint32_t powerMustBeOne = 0xC800;
constexpr std::uint32_t powerValidBits = 0x25FF;

// Clock sources.
constexpr std::uint32_t pllInputIrc = 0;
constexpr std::uint32_t mainClockPllOutput = 3;
constexpr std::uint32_t clockUpdate = 1u << 0;  // *CLKUEN: write 0 then 1
// SYSPLLCTRL for 48 MHz from the 12 MHz IRC: M = 4 (MSEL 3), P = 2 (PSEL 1),
// so the oscillator runs at 192 MHz.
constexpr std::uint32_t pll48MHzFromIrc = (1u << 5) | 3u;
constexpr std::uint32_t pllLocked = 1u << 0;
}  // namespace syscon

// Flash controller.
namespace fmc {
constexpr Address flashCfg = 0x4003'C010;
constexpr std::uint32_t flashTimMask = 3u;
constexpr std::uint32_t flashTim3Clocks = 2u;  // for 40-50 MHz
}  // namespace fmc

// Pin configuration: one register per pin.
namespace iocon {
constexpr Address base = 0x4004'4000;
constexpr Address pio0(unsigned pin) { return base + 4 * pin; }
constexpr Address pio1(unsigned pin) { return base + 0x060 + 4 * pin; }
// Port 2 has a hole after PIO2_1, so pins 2 and up sit one word further on.
constexpr Address pio2(unsigned pin) { return pin < 2 ? base + 0x0F0 + 4 * pin : base + 0x0F4 + 4 * pin; }
constexpr Address pio(unsigned port, unsigned pin) { return port == 0 ? pio0(pin) : port == 1 ? pio1(pin) : pio2(pin); }

constexpr std::uint32_t func0 = 0;
constexpr std::uint32_t func1 = 1;
constexpr std::uint32_t pullNone = 0u << 3;
constexpr std::uint32_t pullDown = 1u << 3;
constexpr std::uint32_t pullUp = 2u << 3;
constexpr std::uint32_t digital = 1u << 7;  // ADMODE on analog-capable pins
}  // namespace iocon

// GPIO ports 0-2, port-wide registers (bit n = pin n).
namespace gpio {
constexpr Address base = 0xA000'0000;
constexpr Address dir(unsigned port) { return base + 0x2000 + 4 * port; }
constexpr Address mask(unsigned port) { return base + 0x2080 + 4 * port; }
constexpr Address pin(unsigned port) { return base + 0x2100 + 4 * port; }
constexpr Address mpin(unsigned port) { return base + 0x2180 + 4 * port; }
constexpr Address set(unsigned port) { return base + 0x2200 + 4 * port; }
constexpr Address clr(unsigned port) { return base + 0x2280 + 4 * port; }
}  // namespace gpio

// Pin interrupts (bit n = channel n).
namespace pint {
constexpr Address base = 0xA000'4000;
constexpr Address isel = base + 0x00;
constexpr Address sienr = base + 0x08;
constexpr Address cienf = base + 0x18;
constexpr Address ist = base + 0x24;
}  // namespace pint

// USART0, a 16C550-style port.
namespace usart0 {
constexpr Address base = 0x4000'8000;
constexpr Address thr = base + 0x00;  // DLAB 0, write
constexpr Address dll = base + 0x00;  // DLAB 1
constexpr Address dlm = base + 0x04;  // DLAB 1
constexpr Address fcr = base + 0x08;
constexpr Address lcr = base + 0x0C;
constexpr Address lsr = base + 0x14;
constexpr Address fdr = base + 0x28;

constexpr std::uint32_t lcr8N1 = 3u;
constexpr std::uint32_t lcrDlab = 1u << 7;
constexpr std::uint32_t fcrEnableAndReset = 0x07;  // FIFOs on, both cleared
constexpr std::uint32_t fdrNoFraction = 0x10;      // MULVAL 1, DIVADDVAL 0
constexpr std::uint32_t lsrThre = 1u << 5;         // transmit holding register empty
}  // namespace usart0

// Cortex-M0+ system control space.
namespace scs {
constexpr Address systCsr = 0xE000'E010;
constexpr Address systRvr = 0xE000'E014;
constexpr Address systCvr = 0xE000'E018;
constexpr Address nvicIser = 0xE000'E100;
constexpr Address icsr = 0xE000'ED04;
constexpr Address aircr = 0xE000'ED0C;

constexpr std::uint32_t systEnable = 1u << 0;
constexpr std::uint32_t systTickInt = 1u << 1;
constexpr std::uint32_t systCoreClock = 1u << 2;
constexpr std::uint32_t icsrPendStSet = 1u << 26;
constexpr std::uint32_t aircrSysResetReq = (0x05FAu << 16) | (1u << 2);
}  // namespace scs

// NVIC interrupt numbers.
namespace irq {
constexpr unsigned pinInt0 = 0;
constexpr unsigned pinInt1 = 1;
}  // namespace irq

}  // namespace lpc
