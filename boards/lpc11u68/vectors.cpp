// The vector table at address 0. The linker script puts the initial stack
// pointer in front of it (word 0); this array is words 1 to 47. Word 7 is left
// 0 here: the build writes the valid-code checksum into it after linking.
#include "chip.hpp"

namespace {

using Handler = void (*)();

constexpr unsigned vectorWords = 48;

}  // namespace

extern "C" {
__attribute__((section(".vectors"), used)) constinit const Handler exceptionVectors[vectorWords - 1] = {
    resetHandler,       // 1  Reset
    unexpectedHandler,  // 2  NMI
    hardFaultHandler,   // 3  HardFault
    nullptr,            // 4  reserved
    nullptr,            // 5  reserved
    nullptr,            // 6  reserved
    nullptr,            // 7  valid-code checksum (patched after linking)
    nullptr,            // 8  reserved
    nullptr,            // 9  reserved
    nullptr,            // 10 reserved
    unexpectedHandler,  // 11 SVCall
    nullptr,            // 12 reserved
    nullptr,            // 13 reserved
    unexpectedHandler,  // 14 PendSV
    sysTickHandler,     // 15 SysTick
    pinInt0Handler,     // 16 IRQ 0: pin interrupt 0 (Flash)
    pinInt1Handler,     // 17 IRQ 1: pin interrupt 1 (Reset)
    // IRQ 2-31: nothing else is enabled.
    unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler,
    unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler,
    unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler,
    unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler,
    unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler,
    unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler, unexpectedHandler,
};
}
