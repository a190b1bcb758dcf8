#pragma once
// How the console is wired to the LPC11U68: the port and pin of every
// signal. The one home of these facts: the firmware drives and reads the
// pins with them, the emulator's LCD bus and button mapping (emu/) model
// them. Plain constants, so both the chip and the desktop compilers take it.
#include <cstdint>

namespace wiring {

struct Pin {
    unsigned port;
    unsigned pin;
    // The pin's bit in its port's registers.
    constexpr std::uint32_t bit() const { return 1u << pin; }
};

// The LCD controller's 16-bit parallel bus.
namespace lcd {
// D0-D15 on consecutive pins of one port, D0 on P2.3 (D15 on P2.18).
constexpr unsigned dataPort = 2;
constexpr unsigned dataShift = 3;
constexpr std::uint32_t dataPins = 0xFFFFu << dataShift;
constexpr Pin cd{0, 2};     // low: the word is a register index; high: data
constexpr Pin wr{1, 12};    // the controller takes the word on the rising edge
constexpr Pin rd{1, 24};    // must stay high while writing
constexpr Pin reset{1, 0};  // low resets the controller
}  // namespace lcd

// The buttons: a pressed button drives its pin high.
namespace button {
constexpr Pin a{1, 9};
constexpr Pin b{1, 4};
constexpr Pin reset{0, 0};
constexpr Pin flash{0, 1};
}  // namespace button

}  // namespace wiring
