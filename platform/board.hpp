#pragma once
// The seam between the portable game library and the board it runs on: every
// part a board supplies, and all the library sees of a board.
//
// A board is a folder of sources and one header, <board_bus.hpp>, which the
// board's build target (board_headers) puts on the include path. That header
// holds what has to be inline or known at compile time:
//   - the two LCD bus writes, busIndex and busData (every pixel goes through
//     them, so a call would cost too much);
//   - a constexpr bool in board::has for each optional part below, true when
//     the board supplies that part; the library tests it with if constexpr
//     and does the portable thing otherwise;
//   - BOARD_RAM_CODE, the attribute that places a function in RAM on a board
//     whose flash is slow to fetch from (empty elsewhere). It is a macro
//     because an attribute cannot be chosen by a constant.
// Everything else is an ordinary function declared here and defined in the
// board's sources, found by the linker.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <board_bus.hpp>

#ifndef BOARD_RAM_CODE
#error "<board_bus.hpp> must define BOARD_RAM_CODE (empty where code needs no placement)"
#endif

class State;

namespace board {

// ---------------------------------------------------------------- required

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

// The LCD's 16-bit bus, inline in <board_bus.hpp>; only the low 16 bits of a
// word reach the controller:
//   void busIndex(std::uint32_t word)   CD low: the word names a register
//   void busData(std::uint32_t word)    CD high: the word is that register's value

// ---------------------------------------------------------------- optional

// count data writes of one word (count <= 0: none), faster than count calls
// of busData. board::has::busDataRepeated.
void busDataRepeated(std::uint32_t word, std::int32_t count);

// One glyph of text as the library's Direct screen mode draws it: bit c of
// rows[r] is the pixel at (x + c, y + r), clipped to the screen, each drawn
// row's address set first, the address left wherever the last run ends.
// board::has::busGlyph.
void busGlyph(std::int32_t x, std::int32_t y, const std::uint8_t* rows, std::int32_t height, std::uint32_t colour);

// For a board whose stack the collector cannot read word by word (WebAssembly
// keeps locals in registers of its own, outside linear memory): calls
// scan(from, to) on every range of memory that holds the words of the running
// frames (the linear stack and the registers it spilled), then returns.
// board::has::stackScan; without it the collector scans from its own frame up
// to stackBase().
void scanStack(void (*scan)(const void* from, const void* to));

// Each board says, for every optional part, whether it supplies it: a board
// header that leaves one out stops here ("is not a member of board::has").
namespace has {}
static_assert(std::is_same_v<decltype(has::busDataRepeated), const bool> &&
                  std::is_same_v<decltype(has::busGlyph), const bool> &&
                  std::is_same_v<decltype(has::stackScan), const bool>,
              "<board_bus.hpp>: board::has holds one constexpr bool per optional part");

}  // namespace board

// ---------------------------------------------------------------- front-end moments
// Required as well: the frame loop's moments that a front-end watches. The
// desktop board hands them to the console that runs it; the chip has no
// front-end and keeps them empty.

// Called by the frame loop after each pass. On the chip this is an empty
// function of its own section, kept by the linker, at a symbol the emulator
// counts passes by: it is never inlined, renamed or dropped.
extern "C" void crossfade_pass_end();

namespace frontend {

// Called by the frame loop right after a state's init().
void stateStarted(State& state);

}  // namespace frontend
