// Rising-edge interrupts of two buttons: channel 0 = Flash (P0.1), which
// restarts the console, and channel 1 = Reset (P0.0), which opens the pause
// menu. Both go to the library, which decides what a press does.
#include "platform/board.hpp"
#include "chip.hpp"
#include "platform/interrupts.hpp"
#include "registers.hpp"

namespace chip {
namespace {

using lpc::reg;
namespace pint = lpc::pint;

constexpr unsigned flashChannel = 0;
constexpr unsigned resetChannel = 1;
// Pin numbers for PINTSEL: port 0 pin k is k.
constexpr std::uint32_t flashPin = 1;  // P0.1
constexpr std::uint32_t resetPin = 0;  // P0.0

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
