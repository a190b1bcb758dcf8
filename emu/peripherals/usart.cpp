/*
 * Models the registers of a serial port that sends and never receives. write() hands a byte stored
 * at offset 0 to transmit_ at once, which is why read() can report an empty transmitter in LSR
 * each time. dlab() decides whether offsets 0 and 4 reach the divisor latches or the data and
 * interrupt enable registers. baud() derives the rate from the divisors but plays no part in
 * sending. Registers without behaviour are kept in plain_, which state() saves after the others.
 */
#include "usart.hpp"

namespace emu {

namespace {
// Some offsets serve two registers: thr is also DLL, ier is also DLM, and fcr reads as the
// interrupt identification register.
enum UsartReg : std::uint32_t {
    thr = 0x00, ier = 0x04, fcr = 0x08, lcr = 0x0C, mcr = 0x10, lsr = 0x14, msr = 0x18, scr = 0x1C, acr = 0x20,
    icr = 0x24, fdr = 0x28, osr = 0x2C, ter = 0x30, hden = 0x40, scictrl = 0x48, rs485ctrl = 0x4C,
    rs485adrmatch = 0x50, rs485dly = 0x54, syncctrl = 0x58,
};
constexpr std::uint32_t lsrThre = 1u << 5, lsrTemt = 1u << 6;
constexpr std::uint32_t terTxEn = 1u << 7;
constexpr std::uint32_t iirNonePending = 0x01;
// write() stores only these bits, and state() gives the same masks to the archive; keep the two in
// step.
constexpr std::uint32_t byteBits = 0xFFu, ierBits = 0x307u, osrBits = 0x7FFEu;
// state() uses this as the upper limit for the saved count, so it has to grow with the switch in
// isPlain().
constexpr std::uint32_t plainCount = 10;  // the registers isPlain() names

bool isPlain(std::uint32_t offset) {
    switch (offset) {
    case mcr: case scr: case acr: case icr: case hden: case scictrl: case rs485ctrl: case rs485adrmatch:
    case rs485dly: case syncctrl: return true;
    default: return false;
    }
}
}  // namespace

void Usart0::reset() {
    // With these values baud() gives U_PCLK / 16: divisor 1, no fractional part (MUL 1, ADD 0) and
    // oversampling 15 + 1. LCR 0 means 5-bit characters until the firmware sets it.
    dll_ = 1;
    dlm_ = 0;
    ier_ = 0;
    lcr_ = 0;
    fdr_ = 0x10;
    osr_ = 0xF0;
    ter_ = terTxEn;
    plain_.clear();
}

std::uint32_t Usart0::baud() const {
    const std::uint32_t div = syscon_.usart0ClockDiv();
    if (div == 0 || !syscon_.clockEnabled(Syscon::usart0Clock)) return 0;
    const double pclk = static_cast<double>(syscon_.mainHz()) / div;
    // For example, U_PCLK 48 MHz, DLM 0, DLL 26, FDR 0x10 and OSR 0xF0 give 48000000 / (16 * 26) =
    // 115384.6, rounded to 115385.
    const std::uint32_t divisor = dlm_ * 256 + dll_;
    const std::uint32_t mul = fdr_ >> 4 & 0xFu, add = fdr_ & 0xFu;
    const double oversampling = ((osr_ >> 4) & 0xFu) + 1.0;
    // Both are divisors in the next line; 0 stands for no usable rate, as with a stopped clock
    // above.
    if (divisor == 0 || mul == 0) return 0;
    return static_cast<std::uint32_t>(pclk / (oversampling * divisor * (1.0 + static_cast<double>(add) / mul)) + 0.5);
}

bool Usart0::read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t) {
    // Words are accepted at each register, single bytes only up to SCR (0x1C): a byte access at
    // 0x20 is refused.
    if (size != 4 && !(size == 1 && offset <= scr)) return false;
    switch (offset) {
    case thr: value = dlab() ? dll_ : 0; return true;  // nothing is ever received
    case ier: value = dlab() ? dlm_ : ier_; return true;
    case fcr: value = iirNonePending; return true;
    case lcr: value = lcr_; return true;
    case lsr: value = lsrThre | lsrTemt; return true;
    case msr: value = 0; return true;
    case fdr: value = fdr_; return true;
    case osr: value = osr_; return true;
    case ter: value = ter_; return true;
    default: break;
    }
    if (!isPlain(offset)) return false;
    // A register not yet written reads 0, and the lookup adds its entry to plain_, so a read can
    // lengthen the snapshot too.
    value = plain_[offset];
    return true;
}

bool Usart0::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t) {
    if (size != 4 && !(size == 1 && offset <= scr)) return false;
    switch (offset) {
    case thr:
        if (dlab()) {
            dll_ = value & 0xFFu;
            return true;
        }
        // A dropped byte still returns true: the register exists, and false would report the
        // access as unmodelled.
        if ((ter_ & terTxEn) == 0) {
            log_.warn("USART0: a byte was written with the transmitter off (TER bit 7): dropped");
            return true;
        }
        if (!syscon_.clockEnabled(Syscon::usart0Clock) || syscon_.usart0ClockDiv() == 0) {
            log_.warn("USART0: a byte was written while U_PCLK is stopped (SYSAHBCLKCTRL bit 12 or USART0CLKDIV = 0): dropped");
            return true;
        }
        if ((lcr_ & 3u) != 3u) log_.warn("USART0: characters are not 8 bits long (LCR bits 1:0), the top bits are lost");
        // LCR bits 1:0 give a length of 5 to 8 bits. With the value 2 the mask is 0x7F, and 0xC1
        // goes out as 0x41.
        transmit_(static_cast<char>(value & ((1u << (5 + (lcr_ & 3u))) - 1u)));
        return true;
    case ier:
        if (dlab()) dlm_ = value & byteBits;
        else ier_ = value & ierBits;
        return true;
    case fcr: return true;  // FIFO control: nothing to model without a receiver
    case lcr: lcr_ = value & 0xFFu; return true;
    case lsr:
    case msr: return true;  // read-only
    case fdr: fdr_ = value & 0xFFu; return true;
    case osr: osr_ = value & osrBits; return true;
    case ter: ter_ = value & terTxEn; return true;
    default: break;
    }
    if (!isPlain(offset)) return false;
    plain_[offset] = value;
    return true;
}

// --- Snapshots -------------------------------------------------------------

void Usart0::state(state::Archive& a) {
    a.bits(dll_, "DLL", byteBits);
    a.bits(dlm_, "DLM", byteBits);
    a.bits(ier_, "IER", ierBits);
    a.bits(lcr_, "LCR", byteBits);
    a.bits(fdr_, "FDR", byteBits);
    a.bits(osr_, "OSR", osrBits);
    a.bits(ter_, "TER", terTxEn);
    std::uint32_t n = static_cast<std::uint32_t>(plain_.size());
    // When saving, n is the size of plain_; when loading, it is the count from the archive,
    // checked before the loop relies on it.
    if (!a.count(n, 8, "number of plain registers", plainCount)) return;
    if (!a.loading()) {
        for (const auto& [offset, value] : plain_) {
            std::uint32_t o = offset, v = value;
            a.field(o);
            a.field(v);
        }
        return;
    }
    plain_.clear();
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t offset = 0, value = 0;
        a.field(offset);
        a.field(value);
        // Saved in offset order, each once.
        if (!a.check(isPlain(offset) && (i == 0 || offset > previous), "plain register offset",
                     "a register kept as written, in increasing order"))
            return;
        plain_[offset] = value;
        previous = offset;
    }
}

}  // namespace emu
