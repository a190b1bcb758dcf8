/*
 * Holds a fixed table of peripheral registers and finds an entry by name without regard to case.
 * It reads no hardware: a caller takes the address from an entry and does the access itself. The
 * whole table is also given out as a span, for listing.
 */
#include "peripheral_registers.hpp"

#include <array>
#include <cctype>

namespace emu::debug {

namespace {

// The order here is the order of the listing, grouped by peripheral block; lookup does not depend
// on it. The monitor's listing pads names to 14 columns, so a longer name would push its row out
// of line. A new entry needs a name that differs from the others by more than case, because the
// first match wins.
constexpr std::array registers = {
    NamedRegister{"SYSMEMREMAP", 0x4004'8000, "SYSCON: memory remap"},
    NamedRegister{"SYSPLLCTRL", 0x4004'8008, "SYSCON: PLL MSEL and PSEL"},
    NamedRegister{"SYSPLLSTAT", 0x4004'800C, "SYSCON: PLL lock"},
    NamedRegister{"SYSRSTSTAT", 0x4004'8030, "SYSCON: reset source"},
    NamedRegister{"SYSPLLCLKSEL", 0x4004'8040, "SYSCON: PLL input"},
    NamedRegister{"MAINCLKSEL", 0x4004'8070, "SYSCON: main clock source"},
    NamedRegister{"SYSAHBCLKDIV", 0x4004'8078, "SYSCON: core clock divider"},
    NamedRegister{"SYSAHBCLKCTRL", 0x4004'8080, "SYSCON: clock enables"},
    NamedRegister{"USART0CLKDIV", 0x4004'8098, "SYSCON: USART0 clock divider"},
    NamedRegister{"PDRUNCFG", 0x4004'8238, "SYSCON: power-down configuration"},
    NamedRegister{"FLASHCFG", 0x4003'C010, "flash controller: wait states"},
    NamedRegister{"U0LCR", 0x4000'800C, "USART0: line control"},
    NamedRegister{"U0LSR", 0x4000'8014, "USART0: line status"},
    NamedRegister{"U0TER", 0x4000'8030, "USART0: transmit enable"},
    NamedRegister{"DIR0", 0xA000'2000, "GPIO: port 0 direction"},
    NamedRegister{"DIR1", 0xA000'2004, "GPIO: port 1 direction"},
    NamedRegister{"DIR2", 0xA000'2008, "GPIO: port 2 direction"},
    NamedRegister{"PIN0", 0xA000'2100, "GPIO: port 0 levels"},
    NamedRegister{"PIN1", 0xA000'2104, "GPIO: port 1 levels"},
    NamedRegister{"PIN2", 0xA000'2108, "GPIO: port 2 levels"},
    NamedRegister{"SET0", 0xA000'2200, "GPIO: port 0 output latch"},
    NamedRegister{"SET1", 0xA000'2204, "GPIO: port 1 output latch"},
    NamedRegister{"SET2", 0xA000'2208, "GPIO: port 2 output latch"},
    NamedRegister{"ISEL", 0xA000'4000, "PINT: edge or level"},
    NamedRegister{"IENR", 0xA000'4004, "PINT: rising edge or level enable"},
    NamedRegister{"IENF", 0xA000'4010, "PINT: falling edge or active level"},
    NamedRegister{"RISE", 0xA000'401C, "PINT: rising edges seen"},
    NamedRegister{"FALL", 0xA000'4020, "PINT: falling edges seen"},
    NamedRegister{"IST", 0xA000'4024, "PINT: interrupt status"},
    NamedRegister{"SYST_CSR", 0xE000'E010, "SysTick: control and status (reading clears COUNTFLAG)"},
    NamedRegister{"SYST_RVR", 0xE000'E014, "SysTick: reload value"},
    NamedRegister{"SYST_CVR", 0xE000'E018, "SysTick: current value"},
    NamedRegister{"NVIC_ISER", 0xE000'E100, "NVIC: interrupt enables"},
    NamedRegister{"NVIC_ISPR", 0xE000'E200, "NVIC: interrupts pending"},
    NamedRegister{"CPUID", 0xE000'ED00, "SCB: core identification"},
    NamedRegister{"ICSR", 0xE000'ED04, "SCB: interrupt control and state"},
    NamedRegister{"VTOR", 0xE000'ED08, "SCB: vector table offset"},
    NamedRegister{"AIRCR", 0xE000'ED0C, "SCB: application interrupt and reset control"},
    NamedRegister{"SCR", 0xE000'ED10, "SCB: system control"},
    NamedRegister{"SHPR2", 0xE000'ED1C, "SCB: SVCall priority"},
    NamedRegister{"SHPR3", 0xE000'ED20, "SCB: SysTick and PendSV priorities"},
};

// Lengths must agree first, so a prefix does not match: "pin0" finds PIN0, but "U0L" finds neither
// U0LCR nor U0LSR. The length check also keeps the index within both strings.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // toupper is undefined for negative values other than EOF, so each char goes through unsigned
    // char in case plain char is signed and the typed name has bytes above 127.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const NamedRegister> peripheralRegisters() { return registers; }

// A linear search, which is enough for a table this small and a command typed by hand. The result
// is a copy of the entry, but its text pointers refer to string literals and do not expire.
std::optional<NamedRegister> findPeripheralRegister(std::string_view name) {
    for (const NamedRegister& r : registers)
        if (sameName(r.name, name)) return r;
    return std::nullopt;
}

}  // namespace emu::debug
