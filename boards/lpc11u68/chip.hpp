#pragma once
// The parts of the chip board's bring-up, in the order board::start() runs
// them, and the handlers the vector table names.
#include <cstdint>

namespace chip {

// The word start-up paints over the free stack (from __stack_limit up to its
// own frame): the lowest word that differs marks the deepest stack use.
constexpr std::uint32_t stackPaint = 0x57AC'57ACu;

// The lowest bytes of the stack, kept as a guard band (stack_guard.cpp).
constexpr std::uint32_t stackGuardBytes = 256;
// True when the stack pointer is in the guard band or the band lost its paint.
bool stackGuardBreached();
// If so: reports "Stack overflow" on the serial port and halts with interrupts masked.
void checkStackGuard();

// Core clock after startClock().
constexpr std::uint32_t coreHz = 48'000'000;

// 48 MHz from the internal oscillator through the PLL.
void startClock();
// LCD bus pins and button pins; pulses the LCD's reset line.
void startPins();
// USART0 at 115200 8N1 on P0.19.
void startSerial();
// The 100 ms system tick.
void startTick();
// Rising-edge interrupts of the Flash and Reset buttons.
void startPinInterrupts();

// Waits at least ms milliseconds at the 48 MHz core clock (longer if the
// loop runs slower than one instruction per cycle).
void delayMs(std::uint32_t ms);

// Writes text, then value as "0x" and eight hex digits, then a newline to
// the serial port.
void reportWord(const char* text, std::uint32_t value);

}  // namespace chip

// Exception and interrupt handlers named by the vector table.
extern "C" {
[[noreturn]] void resetHandler();
void hardFaultHandler();
void unexpectedHandler();
void sysTickHandler();
void pinInt0Handler();
void pinInt1Handler();
}
