// Pin set-up: the LCD bus and control lines as outputs, the buttons as
// inputs. A button is down while its pin reads high; the pins are pulled down
// so that an open button reads low.
#include "platform/board.hpp"
#include "board_bus.hpp"
#include "chip.hpp"
#include "registers.hpp"

namespace chip {
namespace {

using lpc::reg;
namespace gpio = lpc::gpio;
namespace iocon = lpc::iocon;

// LCD lines other than the bus (CD, WR) and the data pins.
constexpr unsigned rdPort = 1;
constexpr std::uint32_t rdBit = 1u << 24;
constexpr unsigned resetPort = 1;
constexpr std::uint32_t resetBit = 1u << 0;
constexpr unsigned firstDataPin = 3;
constexpr unsigned lastDataPin = 18;

// The LCD controller's reset: held low, then a wait before its first write.
constexpr std::uint32_t resetLowMs = 10;
constexpr std::uint32_t resetRecoveryMs = 50;

struct ButtonPin {
    unsigned port;
    unsigned pin;
    lpc::Address config;
    std::uint32_t configValue;
};

// Indexed by board::Pin. P0.0 is the chip's reset input until FUNC 1 makes it
// a GPIO; P1.9 is analog-capable and needs its digital mode bit.
constexpr ButtonPin buttons[] = {
    {1, 9, iocon::pio1(9), iocon::func0 | iocon::pullDown | iocon::digital},  // A
    {1, 4, iocon::pio1(4), iocon::func0 | iocon::pullDown},                   // B
    {0, 0, iocon::pio0(0), iocon::func1 | iocon::pullDown},                   // Reset
    {0, 1, iocon::pio0(1), iocon::func0 | iocon::pullDown},                   // Flash
};

constexpr const ButtonPin& buttonPin(board::Pin p) { return buttons[static_cast<unsigned>(p)]; }

}  // namespace

void startPins() {
    constexpr std::uint32_t plainOutput = iocon::func0 | iocon::pullNone;
    reg(iocon::pio0(2)) = plainOutput;   // CD
    reg(iocon::pio1(12)) = plainOutput;  // WR
    reg(iocon::pio1(24)) = plainOutput;  // RD
    reg(iocon::pio1(0)) = plainOutput;   // RESET
    for (unsigned n = firstDataPin; n <= lastDataPin; ++n) reg(iocon::pio2(n)) = plainOutput;

    // Levels first, then directions, so no line glitches: CD, WR and RD high,
    // RESET low.
    reg(gpio::set(board::bus::cdPort)) = board::bus::cdBit;
    reg(gpio::set(board::bus::wrPort)) = board::bus::wrBit;
    reg(gpio::set(rdPort)) = rdBit;
    reg(gpio::clr(resetPort)) = resetBit;
    reg(gpio::dir(board::bus::cdPort)) |= board::bus::cdBit;
    reg(gpio::dir(board::bus::wrPort)) |= board::bus::wrBit;
    reg(gpio::dir(rdPort)) |= rdBit;
    reg(gpio::dir(resetPort)) |= resetBit;
    reg(gpio::mask(board::bus::dataPort)) = board::bus::dataMask;
    reg(gpio::dir(board::bus::dataPort)) |= board::bus::dataPins;

    for (const ButtonPin& b : buttons) {
        reg(b.config) = b.configValue;
        reg(gpio::dir(b.port)) &= ~(1u << b.pin);
    }

    delayMs(resetLowMs);
    reg(gpio::set(resetPort)) = resetBit;
    delayMs(resetRecoveryMs);
}

}  // namespace chip

namespace board {

bool pinHigh(Pin p) {
    const chip::ButtonPin& b = chip::buttonPin(p);
    return (lpc::reg(lpc::gpio::pin(b.port)) & (1u << b.pin)) != 0;
}

}  // namespace board
