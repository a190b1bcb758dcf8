// Faults and exceptions the program does not expect: a message on the serial
// port, then a halt.
#include "platform/board.hpp"
#include "chip.hpp"

namespace chip {

void reportWord(const char* text, std::uint32_t value) {
    for (const char* p = text; *p != '\0'; ++p) board::serialWrite(*p);
    board::serialWrite('0');
    board::serialWrite('x');
    for (int shift = 28; shift >= 0; shift -= 4) {
        const std::uint32_t digit = (value >> shift) & 0xF;
        board::serialWrite(static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10));
    }
    board::serialWrite('\n');
}

}  // namespace chip

extern "C" {

[[noreturn]] __attribute__((used)) void hardFaultReport(std::uint32_t pc) {
    // A fault after the stack ran into its guard band is reported as the overflow.
    chip::checkStackGuard();
    chip::reportWord("HardFault at ", pc);
    board::halt();
}

// The faulting PC is the seventh word of the exception frame, on the stack
// that was in use: bit 2 of the return code in LR says which. Thumb-1 only
// (the M0+ has no IT blocks or conditional MRS).
__attribute__((naked)) void hardFaultHandler() {
    __asm__ volatile(
        ".syntax unified\n"
        "   movs r0, #4\n"
        "   mov  r1, lr\n"
        "   tst  r0, r1\n"
        "   bne  1f\n"
        "   mrs  r0, msp\n"
        "   b    2f\n"
        "1: mrs  r0, psp\n"
        "2: ldr  r0, [r0, #24]\n"
        "   bl   hardFaultReport\n"
        ".syntax divided\n");
}

void unexpectedHandler() {
    std::uint32_t exception;
    __asm__ volatile("mrs %0, ipsr" : "=r"(exception));
    chip::reportWord("Unexpected exception ", exception);
    board::halt();
}

}  // extern "C"
