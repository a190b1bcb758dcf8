// USART0: 115200 baud, 8 data bits, no parity, one stop bit, transmit only,
// on P0.19. The runtime writes its fault messages here.
#include "platform/board.hpp"
#include "chip.hpp"
#include "registers.hpp"

namespace chip {
namespace {

using lpc::reg;
namespace usart0 = lpc::usart0;

constexpr std::uint32_t baud = 115'200;
// USART clock = core clock / 1; baud = clock / (16 * divisor):
// 48 MHz / (16 * 26) = 115,385 baud, 0.16 % fast.
constexpr std::uint32_t divisor = (coreHz + 8 * baud) / (16 * baud);
static_assert(divisor == 26);

}  // namespace

void startSerial() {
    reg(lpc::syscon::sysAhbClkCtrl) |= lpc::syscon::clockUsart0;
    reg(lpc::syscon::usart0ClkDiv) = 1;
    reg(lpc::iocon::pio0(19)) = lpc::iocon::func1 | lpc::iocon::pullUp;  // TXD

    reg(usart0::lcr) = usart0::lcr8N1 | usart0::lcrDlab;
    reg(usart0::dll) = divisor & 0xFF;
    reg(usart0::dlm) = divisor >> 8;
    reg(usart0::fdr) = usart0::fdrNoFraction;
    reg(usart0::lcr) = usart0::lcr8N1;
    reg(usart0::fcr) = usart0::fcrEnableAndReset;
}

}  // namespace chip

namespace board {

void serialWrite(char c) {
    while ((lpc::reg(lpc::usart0::lsr) & lpc::usart0::lsrThre) == 0) {
    }
    lpc::reg(lpc::usart0::thr) = static_cast<unsigned char>(c);
}

}  // namespace board
