/*
 * Builds two XML documents for GDB as strings: the register set of the core and the memory map of
 * the chip. Neither depends on the state of the machine, so each call gives the same text.
 */
#include "target_description.hpp"

#include <cstdio>

#include "emu/machine/memory_map.hpp"

namespace emu::debug {

std::string cortexM0PlusTargetXml() {
    std::string x =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
        "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
    // The register numbers are part of the protocol with the debugger: r0 to r12 take 0 to 12 and
    // the fixed entries below go on from 13, so they must agree with the numbers the front-end
    // uses.
    for (int n = 0; n <= 12; ++n)
        x += "<reg name=\"r" + std::to_string(n) + "\" bitsize=\"32\" regnum=\"" + std::to_string(n) + "\" type=\"uint32\" group=\"general\"/>\n";
    x += "<reg name=\"sp\" bitsize=\"32\" regnum=\"13\" type=\"data_ptr\" group=\"general\"/>\n"
         "<reg name=\"lr\" bitsize=\"32\" regnum=\"14\" type=\"uint32\" group=\"general\"/>\n"
         "<reg name=\"pc\" bitsize=\"32\" regnum=\"15\" type=\"code_ptr\" group=\"general\"/>\n"
         "<reg name=\"xpsr\" bitsize=\"32\" regnum=\"16\" type=\"uint32\" group=\"general\"/>\n"
         "</feature>\n<feature name=\"org.gnu.gdb.arm.m-system\">\n"
         "<reg name=\"msp\" bitsize=\"32\" regnum=\"17\" type=\"data_ptr\" group=\"system\"/>\n"
         "<reg name=\"psp\" bitsize=\"32\" regnum=\"18\" type=\"data_ptr\" group=\"system\"/>\n"
         "<reg name=\"primask\" bitsize=\"32\" regnum=\"19\" type=\"uint32\" group=\"system\"/>\n"
         "<reg name=\"control\" bitsize=\"32\" regnum=\"20\" type=\"uint32\" group=\"system\"/>\n"
         "</feature>\n</target>\n";
    return x;
}

std::string lpc11u68MemoryMapXml() {
    std::string x = "<?xml version=\"1.0\"?>\n<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
                    "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n<memory-map>\n";
    // The map format wants a start and a length, not an end address.
    const auto region = [&](const char* type, std::uint32_t start, std::uint32_t length) {
        char t[96];
        std::snprintf(t, sizeof t, "<memory type=\"%s\" start=\"0x%x\" length=\"0x%x\"/>\n", type, start, length);
        x += t;
    };
    // GDB treats rom as read-only and by default picks hardware breakpoints there.
    region("rom", map::flashBase, map::flashSize);
    region("ram", map::ramBase, map::ramSize);
    region("ram", map::sram1Base, map::sram1Size);
    region("ram", map::usbRamBase, map::usbRamSize);
    // Ends just below 0x40080000. Registers have to be listed because GDB by default refuses
    // addresses outside a map it was given.
    region("ram", 0x4000'0000u, 0x0008'0000u);             // APB peripherals
    region("ram", map::ioPortBase, map::ioPortEnd - map::ioPortBase);  // GPIO and pin interrupts
    region("ram", map::scsBase, map::scsSize);             // SysTick, NVIC, SCB
    x += "</memory-map>\n";
    return x;
}

}  // namespace emu::debug
