#pragma once
// The seam between the portable game library and the board it runs on.
//
// Every board (the desktop model, the LPC11U68 chip) implements these
// functions. The LCD bus writes are not here: they sit on the hot path of the
// renderer, so each board supplies them inline in its own <board_bus.hpp>
// (see lcd/bus.hpp).
#include <cstddef>
#include <cstdint>

namespace board {

// Pins that the library reads as buttons. A button is down while its pin
// reads high.
enum class Pin : std::uint8_t { A, B, Reset, Flash };

// Brings the board up: clocks, pins, timer, serial port, LCD reset line.
// Called once by the library's start-up, before any bus write.
void start();

// Level of a button pin: true while it reads high.
bool pinHigh(Pin pin);

// Milliseconds elapsed inside the current 100 ms system tick (0..99).
// The library adds this to its tick count for System::millis().
std::uint32_t msIntoTick();

// One byte out of the serial port (USART0 on the chip).
void serialWrite(char c);

// Restarts the console from its power-on state. Does not return.
[[noreturn]] void restart();

// Hands control to the console's program loader (outside this program).
[[noreturn]] void enterLoader();

// Stops after a fault the runtime cannot continue from. Does not return.
[[noreturn]] void halt();

// Memory the allocator manages, fixed for the run.
struct Region {
    std::uint8_t* base;
    std::size_t size;
};
Region heapRegion();

// The memory that holds the program's static variables (on the chip .data
// and .bss). The collector scans it word by word, so every static reference
// is a root without being registered. Fills out with up to max regions and
// returns how many there are.
std::size_t staticRegions(Region* out, std::size_t max);

// Highest address (exclusive) of the stack that runs the frame loop: the
// collector scans stack words from the current stack pointer up to here.
const void* stackBase();

#if defined(__wasm__)
// WebAssembly keeps locals in registers of its own, outside linear memory,
// where a scan of the stack cannot see them. The board makes them visible:
// it calls scan(from, to) on every range of memory that holds the words of
// the running frames (the linear stack and the registers it spilled), then
// returns.
void scanStack(void (*scan)(const void* from, const void* to));
#endif

}  // namespace board
