// Pin set-up: the LCD bus and control lines as outputs, the buttons as
// inputs. A button is down while its pin reads high; the pins are pulled down
// so that an open button reads low.
#include "board.hpp"
#include "board_bus.hpp"
#include "chip.hpp"
#include "registers.hpp"
#include "wiring.hpp"

namespace chip {
namespace {

using lpc::reg;
namespace gpio = lpc::gpio;
namespace iocon = lpc::iocon;

namespace lcd = wiring::lcd;

// The LCD controller's reset: held low, then a wait before its first write.
constexpr std::uint32_t resetLowMs = 10;
constexpr std::uint32_t resetRecoveryMs = 50;

struct ButtonPin {
    unsigned port;
    unsigned pin;
    lpc::Address config;
    std::uint32_t configValue;
};

constexpr ButtonPin buttonPin(wiring::Pin p, std::uint32_t configValue) {
    return {p.port, p.pin, iocon::pio(p.port, p.pin), configValue};
}

// Indexed by board::Pin. P0.0 is the chip's reset input until FUNC 1 makes it
// a GPIO; P1.9 is analog-capable and needs its digital mode bit.
constexpr ButtonPin buttons[] = {
    buttonPin(wiring::button::a, iocon::func0 | iocon::pullDown | iocon::digital),
    buttonPin(wiring::button::b, iocon::func0 | iocon::pullDown),
    buttonPin(wiring::button::reset, iocon::func1 | iocon::pullDown),
    buttonPin(wiring::button::flash, iocon::func0 | iocon::pullDown),
};

constexpr const ButtonPin& buttonOf(board::Pin p) { return buttons[static_cast<unsigned>(p)]; }

}  // namespace

void startPins() {
    constexpr std::uint32_t plainOutput = iocon::func0 | iocon::pullNone;
    reg(iocon::pio(lcd::cd.port, lcd::cd.pin)) = plainOutput;
    reg(iocon::pio(lcd::wr.port, lcd::wr.pin)) = plainOutput;
    reg(iocon::pio(lcd::rd.port, lcd::rd.pin)) = plainOutput;
    reg(iocon::pio(lcd::reset.port, lcd::reset.pin)) = plainOutput;
    for (unsigned n = lcd::dataShift; n < lcd::dataShift + 16; ++n) reg(iocon::pio(lcd::dataPort, n)) = plainOutput;

    // Levels first, then directions, so no line glitches: CD, WR and RD high,
    // RESET low.
    reg(gpio::set(lcd::cd.port)) = lcd::cd.bit();
    reg(gpio::set(lcd::wr.port)) = lcd::wr.bit();
    reg(gpio::set(lcd::rd.port)) = lcd::rd.bit();
    reg(gpio::clr(lcd::reset.port)) = lcd::reset.bit();
    reg(gpio::dir(lcd::cd.port)) |= lcd::cd.bit();
    reg(gpio::dir(lcd::wr.port)) |= lcd::wr.bit();
    reg(gpio::dir(lcd::rd.port)) |= lcd::rd.bit();
    reg(gpio::dir(lcd::reset.port)) |= lcd::reset.bit();
    reg(gpio::mask(board::bus::dataPort)) = board::bus::dataMask;
    reg(gpio::dir(board::bus::dataPort)) |= board::bus::dataPins;

    for (const ButtonPin& b : buttons) {
        reg(b.config) = b.configValue;
        reg(gpio::dir(b.port)) &= ~(1u << b.pin);
    }

    delayMs(resetLowMs);
    reg(gpio::set(lcd::reset.port)) = lcd::reset.bit();
    delayMs(resetRecoveryMs);
}

}  // namespace chip

namespace board {

bool pinHigh(Pin p) {
    const chip::ButtonPin& b = chip::buttonOf(p);
    return (lpc::reg(lpc::gpio::pin(b.port)) & (1u << b.pin)) != 0;
}

}  // namespace board
