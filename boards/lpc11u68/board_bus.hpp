#pragma once
// The chip board's inline parts (see board.hpp): the LCD bus on the chip's
// pins (wiring.hpp), the data lines D0-D15 through their port's masked-pin
// register (the board sets MASK so that only those pins change), CD and WR;
// the controller takes the word on WR's rising edge. The repeated data write
// and the glyph are the chip's own; its stack is plain memory.
#include <cstdint>

#include "registers.hpp"
#include "wiring.hpp"

namespace board {
namespace bus {
constexpr unsigned cdPort = wiring::lcd::cd.port;
constexpr std::uint32_t cdBit = wiring::lcd::cd.bit();
constexpr unsigned wrPort = wiring::lcd::wr.port;
constexpr std::uint32_t wrBit = wiring::lcd::wr.bit();
constexpr unsigned dataPort = wiring::lcd::dataPort;
constexpr unsigned dataShift = wiring::lcd::dataShift;
// MASK: 0 opens a pin to MPIN, so only the data pins are open.
constexpr std::uint32_t dataPins = wiring::lcd::dataPins;
constexpr std::uint32_t dataMask = ~dataPins;

inline void strobe(std::uint32_t word) {
    lpc::reg(lpc::gpio::mpin(dataPort)) = word << dataShift;
    lpc::reg(lpc::gpio::clr(wrPort)) = wrBit;
    __asm__ volatile("nop");
    lpc::reg(lpc::gpio::set(wrPort)) = wrBit;
}
}  // namespace bus

// CD low: the word names a controller register.
inline void busIndex(std::uint32_t word) {
    lpc::reg(lpc::gpio::clr(bus::cdPort)) = bus::cdBit;
    bus::strobe(word);
}

// CD high: the word is the value of the register last named.
inline void busData(std::uint32_t word) {
    lpc::reg(lpc::gpio::set(bus::cdPort)) = bus::cdBit;
    bus::strobe(word);
}

namespace has {
constexpr bool busDataRepeated = true;
constexpr bool busGlyph = true;
constexpr bool stackScan = false;
}  // namespace has

// count data writes of one word: CD and the data lines set once, then a WR
// pulse per write.
inline void busDataRepeated(std::uint32_t word, std::int32_t count) {
    if (count <= 0) return;
    lpc::reg(lpc::gpio::set(bus::cdPort)) = bus::cdBit;
    lpc::reg(lpc::gpio::mpin(bus::dataPort)) = word << bus::dataShift;
    volatile std::uint32_t& clr = lpc::reg(lpc::gpio::clr(bus::wrPort));
    volatile std::uint32_t& set = lpc::reg(lpc::gpio::set(bus::wrPort));
    do {
        clr = bus::wrBit;
        __asm__ volatile("nop");
        set = bus::wrBit;
    } while (--count != 0);
}

// One glyph of text (glyph.S, in RAM): bit c of rows[r] is the pixel at
// (x + c, y + r), clipped to the screen; per drawn row the row address, then
// per visible run its column, index 0x22 and the colour once per pixel.
extern "C" void crossfadeGlyph(std::int32_t x, std::int32_t y, const std::uint8_t* rows, std::int32_t height,
                               std::uint32_t colour);
inline void busGlyph(std::int32_t x, std::int32_t y, const std::uint8_t* rows, std::int32_t height,
                     std::uint32_t colour) {
    crossfadeGlyph(x, y, rows, height, colour);
}

}  // namespace board

// Code the board runs from RAM, out of reach of the flash wait states (the
// start-up code copies it there).
#define BOARD_RAM_CODE __attribute__((section(".ramfunc.text"), noinline))
