// Rising-edge interrupts of two buttons: channel 0 = Flash, which restarts
// the console, and channel 1 = Reset, which opens the pause menu (pins in
// wiring.hpp). Both go to the library, which decides what a press does.
#include "board.hpp"
#include "chip.hpp"
#include "interrupts.hpp"
#include "registers.hpp"
#include "wiring.hpp"

namespace chip {
namespace {

using lpc::reg;
namespace pint = lpc::pint;

constexpr unsigned flashChannel = 0;
constexpr unsigned resetChannel = 1;
// The pins' PINTSEL numbers.
constexpr std::uint32_t flashPin = lpc::syscon::intPin(wiring::button::flash.port, wiring::button::flash.pin);
constexpr std::uint32_t resetPin = lpc::syscon::intPin(wiring::button::reset.port, wiring::button::reset.pin);

constexpr std::uint32_t bit(unsigned channel) { return 1u << channel; }

}  // namespace

void startPinInterrupts() {
    constexpr std::uint32_t both = bit(flashChannel) | bit(resetChannel);
    reg(lpc::syscon::pintSel(flashChannel)) = flashPin;
    reg(lpc::syscon::pintSel(resetChannel)) = resetPin;
    reg(pint::isel) &= ~both;  // edge-triggered
    reg(pint::sienr) = both;   // rising edges on
    reg(pint::cienf) = both;   // falling edges off
    reg(pint::ist) = both;     // forget edges seen before now
    reg(lpc::scs::nvicIser) = (1u << lpc::irq::pinInt0) | (1u << lpc::irq::pinInt1);
}

}  // namespace chip

extern "C" void pinInt0Handler() {
    lpc::reg(lpc::pint::ist) = chip::bit(chip::flashChannel);
    platform::onPinRise(board::Pin::Flash);
}

extern "C" void pinInt1Handler() {
    lpc::reg(lpc::pint::ist) = chip::bit(chip::resetChannel);
    platform::onPinRise(board::Pin::Reset);
}
