/*
 * Stores one configuration register per pin and works out from the MODE fields which pins are
 * pulled up or down. Accesses arrive as offsets; locate finds the pin by trying offsetOf, so the
 * register layout is written down once. reset and write end by calling pullsChanged_, so that its
 * target can fetch the two pull masks again.
 */
#include "iocon.hpp"

namespace emu {

namespace {
// Bits 4:3 of 0x90 hold 2, so each pin starts out pulled up.
constexpr std::uint32_t resetValue = 0x90;
constexpr std::uint32_t registerBits = 0xFFFFu;
constexpr std::uint32_t modeShift = 3, modeMask = 3u << modeShift;
constexpr std::uint32_t modePullDown = 1, modePullUp = 2;
}  // namespace

// Port 2 is irregular: its first two pins have fixed offsets, then 0xF4 + 4 * pin skips the hole
// at 0xF8, so pin 2 is at 0xFC.
int Iocon::offsetOf(int port, int pin) {
    if (port < 0 || port >= ports || pin < 0 || pin >= pinCount[static_cast<std::size_t>(port)]) return -1;
    if (port == 0) return 4 * pin;
    if (port == 1) return 0x60 + 4 * pin;
    if (pin == 0) return 0xF0;
    if (pin == 1) return 0xF4;
    return 0xF4 + 4 * pin;
}

// port and pin are the loop variables themselves, so they are meaningful only when the result is
// true.
bool Iocon::locate(std::uint32_t offset, int& port, int& pin) const {
    if ((offset & 3u) != 0) return false;
    for (port = 0; port < ports; ++port)
        for (pin = 0; pin < pinCount[static_cast<std::size_t>(port)]; ++pin)
            if (offsetOf(port, pin) == static_cast<int>(offset)) return true;
    return false;
}

void Iocon::reset() {
    for (auto& port : regs_) port.fill(resetValue);
    if (pullsChanged_) pullsChanged_();
}

// Bit n of the mask stands for pin n; pins that the port lacks stay 0.
std::uint32_t Iocon::pulledUp(int port) const {
    std::uint32_t mask = 0;
    for (int pin = 0; pin < pinCount[static_cast<std::size_t>(port)]; ++pin)
        if (((config(port, pin) & modeMask) >> modeShift) == modePullUp) mask |= 1u << pin;
    return mask;
}

std::uint32_t Iocon::pulledDown(int port) const {
    std::uint32_t mask = 0;
    for (int pin = 0; pin < pinCount[static_cast<std::size_t>(port)]; ++pin)
        if (((config(port, pin) & modeMask) >> modeShift) == modePullDown) mask |= 1u << pin;
    return mask;
}

// Registers answer to whole-word accesses alone; for others the result is false and value is left
// alone.
bool Iocon::read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t) {
    int port = 0, pin = 0;
    if (size != 4 || !locate(offset, port, pin)) return false;
    value = config(port, pin);
    return true;
}

bool Iocon::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t) {
    int port = 0, pin = 0;
    if (size != 4 || !locate(offset, port, pin)) return false;
    // Stored before the hook runs, because the hook's target reads the masks back from regs_.
    regs_[static_cast<std::size_t>(port)][static_cast<std::size_t>(pin)] = value & registerBits;
    if (pullsChanged_) pullsChanged_();
    return true;
}

// --- Snapshots -------------------------------------------------------------

void Iocon::state(state::Archive& a) {
    // The pins a port does not have keep the reset value.
    for (int port = 0; port < ports; ++port)
        for (int pin = 0; pin < 32; ++pin) {
            std::uint32_t& r = regs_[static_cast<std::size_t>(port)][static_cast<std::size_t>(pin)];
            if (pin < pinCount[static_cast<std::size_t>(port)]) a.bits(r, "pin configuration", registerBits);
            else a.field(r, "configuration of a missing pin", resetValue, resetValue);
        }
}

}  // namespace emu
