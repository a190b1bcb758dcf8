/*
 * Turns pin changes into interrupt requests to the NVIC. pinsChanged() latches edges in rise_ and
 * fall_, interruptStatus() derives the requests from those latches or, in level mode, from the
 * pin's present level, and updateLines() passes them on. The requests themselves are not stored,
 * so code that changes a register, a latch or a pin choice has to end in updateLines(), or the
 * NVIC keeps old lines.
 */
#include "pint.hpp"

namespace emu {

namespace {
enum Reg : std::uint32_t {
    isel = 0x00, ienr = 0x04, sienr = 0x08, cienr = 0x0C, ienf = 0x10, sienf = 0x14, cienf = 0x18,
    rise = 0x1C, fall = 0x20, ist = 0x24, pmctrl = 0x28, pmsrc = 0x2C, pmcfg = 0x30,
};
constexpr std::uint32_t channelMask = 0xFF;
}  // namespace

Pint::Pint(Gpio& gpio, Nvic& nvic, Log& log) : gpio_(gpio), nvic_(nvic), log_(log) {
    // Puts each channel on port 0 pin 0 and, through select(), registers the watches. With the
    // registers at 0 no line is raised.
    for (int c = 0; c < channels; ++c) select(c, 0, 0);
}

Pint::~Pint() { gpio_.unwatchAll(this); }

void Pint::reset() {
    // port_ and pin_ keep their values: the pin choice comes from select(), not from a register of
    // this block.
    isel_ = ienr_ = ienf_ = rise_ = fall_ = 0;
    pmctrl_ = pmsrc_ = pmcfg_ = 0;
    updateLines();
}

void Pint::select(int channel, int port, int pin) {
    port_[static_cast<std::size_t>(channel)] = port;
    pin_[static_cast<std::size_t>(channel)] = pin;
    watchPins();
}

void Pint::watchPins() {
    // The whole set is rebuilt because two channels may watch the same pin, and moving one must
    // not cost the other its watch. The lines are updated afterwards, as a level channel's request
    // can change with its new pin.
    gpio_.unwatchAll(this);
    for (int c = 0; c < channels; ++c)
        gpio_.watch(this, port_[static_cast<std::size_t>(c)], 1u << pin_[static_cast<std::size_t>(c)]);
    updateLines();
}

bool Pint::level(int channel) const {
    const auto c = static_cast<std::size_t>(channel);
    return (gpio_.level(port_[c]) >> pin_[c] & 1u) != 0;
}

std::uint32_t Pint::interruptStatus() const {
    std::uint32_t status = 0;
    for (int c = 0; c < channels; ++c) {
        const std::uint32_t bit = 1u << c;
        // Edge mode: a latched edge requests only while its own enable is set, so enabling IENR
        // later raises a request for a rise already seen. Level mode: IENR enables and IENF is the
        // level waited for; with IENR 1 and IENF 0 the channel requests while the pin is low.
        if ((isel_ & bit) == 0) {
            if (((rise_ & ienr_) | (fall_ & ienf_)) & bit) status |= bit;
        } else if ((ienr_ & bit) != 0 && level(c) == ((ienf_ & bit) != 0)) {
            status |= bit;
        }
    }
    return status;
}

void Pint::updateLines() {
    const std::uint32_t status = interruptStatus();
    // Clear bits are passed on as well, which is how a line drops once its cause is gone.
    for (int c = 0; c < channels; ++c) nvic_.setLine(map::irq::pin0 + c, (status >> c & 1u) != 0);
}

void Pint::pinsChanged(int port, std::uint32_t before, std::uint32_t after) {
    const std::uint32_t changed = before ^ after;
    for (int c = 0; c < channels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        // Edges are latched whatever ISEL and the enables say, and for each channel on that pin. A
        // fall of pin 5 (before 0x20, after 0) sets the bit in fall_ of the channels that chose
        // it.
        if (port_[i] != port || (changed >> pin_[i] & 1u) == 0) continue;
        if ((after >> pin_[i] & 1u) != 0) rise_ |= 1u << c;
        else fall_ |= 1u << c;
    }
    updateLines();
}

bool Pint::read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t) {
    if (size != 4) return false;
    switch (offset) {
    case isel: value = isel_; return true;
    case ienr: value = ienr_; return true;
    case ienf: value = ienf_; return true;
    case rise: value = rise_; return true;
    case fall: value = fall_; return true;
    case ist: value = interruptStatus(); return true;
    case pmctrl: value = pmctrl_; return true;
    case pmsrc: value = pmsrc_; return true;
    case pmcfg: value = pmcfg_; return true;
    case sienr:
    case cienr:
    case sienf:
    case cienf: value = 0; return true;  // write-only
    default: return false;
    }
}

bool Pint::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t) {
    if (size != 4) return false;
    const std::uint32_t bits = value & channelMask;
    switch (offset) {
    case isel: isel_ = bits; break;
    case ienr: ienr_ = bits; break;
    case sienr: ienr_ |= bits; break;
    case cienr: ienr_ &= ~bits; break;
    case ienf: ienf_ = bits; break;
    case sienf: ienf_ |= bits; break;
    case cienf: ienf_ &= ~bits; break;
    case rise: rise_ &= ~bits; break;
    case fall: fall_ &= ~bits; break;
    case ist:
        // With ISEL 0x02, writing 0x03 clears both latches of channel 0 (edge) and flips the
        // active level of channel 1 (level).
        rise_ &= ~(bits & ~isel_);
        fall_ &= ~(bits & ~isel_);
        ienf_ ^= bits & isel_;
        break;
    case pmctrl:
        pmctrl_ = value;
        if ((value & 1u) != 0) log_.warn("PINT: pattern-match mode is not modelled");
        break;
    case pmsrc: pmsrc_ = value; break;
    case pmcfg: pmcfg_ = value; break;
    default: return false;
    }
    // A change of mode, enable or latch can raise or drop a request without a pin moving.
    updateLines();
    return true;
}

// --- Snapshots -------------------------------------------------------------

void Pint::state(state::Archive& a) {
    // The ports come before the pins because the pin check indexes pinMask by port; a.ok() keeps a
    // rejected port from being used as that index.
    for (int& port : port_) a.field(port, "selected port", 0, Gpio::ports - 1);
    for (std::size_t c = 0; c < channels; ++c) {
        a.field(pin_[c], "selected pin", 0, 31);
        if (a.ok()) a.check((Gpio::pinMask[static_cast<std::size_t>(port_[c])] >> pin_[c] & 1u) != 0, "selected pin", "a pin of the port");
    }
    a.bits(isel_, "ISEL", channelMask);
    a.bits(ienr_, "IENR", channelMask);
    a.bits(ienf_, "IENF", channelMask);
    a.bits(rise_, "RISE", channelMask);
    a.bits(fall_, "FALL", channelMask);
    a.field(pmctrl_);
    a.field(pmsrc_);
    a.field(pmcfg_);
    // The interrupt lines (the NVIC is loaded first) follow from the state.
    a.check((nvic_.lines() >> map::irq::pin0 & channelMask) == interruptStatus(), "IST",
            "the NVIC's pin interrupt lines must be the channels' requests");
    // The watches are registrations in the GPIO and are not saved, so a load makes them anew, and
    // only from ports and pins that passed the checks.
    if (a.loading() && a.ok()) watchPins();
}

}  // namespace emu
