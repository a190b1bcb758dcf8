#pragma once
// The documents a debugger reads about the emulated LPC11U68: the register
// set of its Cortex-M0+ (target.xml) and its memory map.
#include <string>

namespace emu::debug {

// r0-r12, sp, lr, pc and xpsr (numbers 0-16) in the M-profile feature; msp,
// psp, primask and control (17-20) in the system feature.
std::string cortexM0PlusTargetXml();
// Flash read-only; SRAM0, SRAM1 and USB RAM; the peripheral blocks as RAM
// the debugger may read and write.
std::string lpc11u68MemoryMapXml();

}  // namespace emu::debug
