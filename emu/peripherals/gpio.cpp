/*
 * Works out pin levels from outputs, directions, outside drive and pulls, and tells watchers about
 * the edges they asked for. Register accesses are decoded by locate(); output writes go through
 * setOutput(), which leaves inputs alone, while a change of direction, outside drive or pulls goes
 * through refresh(), which recomputes the whole port. Each watcher has its own masks, and their
 * union is kept in pins_ for the quiet store to test. updateLatch() reruns whenever the watchers
 * or the latch change, to decide whether the direct report may be used.
 */
#include "gpio.hpp"

#include <bit>
#include <string>

namespace emu {

namespace {
constexpr std::uint32_t wordPins = 0x1000, portRegs = 0x2000, end = 0x2380;
// In the order of the register blocks, 0x80 apart, so that locate()'s quotient is the enumerator:
// 0x2180 gives 0x180 / 0x80 = 3, mpin.
enum PortReg : std::uint32_t { dir, mask, pin, mpin, set, clr, toggle };
}  // namespace

// Outside drive, pulls, watchers and the latch survive. With DIR cleared all pins are inputs, so
// refresh() gives them their outside or pulled level, and watchers may hear edges from that.
void Gpio::reset() {
    pins_.out.fill(0);
    pins_.dir.fill(0);
    pins_.mask.fill(0);
    for (int p = 0; p < ports; ++p) refresh(p);
}

// What refresh() makes the level (kept out of its path, where it costs speed).
std::uint32_t Gpio::levelFrom(std::size_t p, std::uint32_t before) const {
    // Has to stay the same formula as refresh(), or state() would reject levels that refresh()
    // produced.
    const std::uint32_t pulled = pulledUp_[p] | pulledDown_[p];
    const std::uint32_t floating = before & ~pulled;
    const std::uint32_t input = (external_[p] & driven_[p]) | (((pulledUp_[p] & ~pulledDown_[p]) | floating) & ~driven_[p]);
    return ((pins_.out[p] & pins_.dir[p]) | (input & ~pins_.dir[p])) & pinMask[p];
}

void Gpio::refresh(int port) {
    const auto p = static_cast<std::size_t>(port);
    const std::uint32_t before = pins_.level[p];
    const std::uint32_t pulled = pulledUp_[p] | pulledDown_[p];
    // Four input pins as an example: before 1000, driven 0001 with external 0001, pulled up 0010,
    // pulled down 0100. Floating is 1000 and input becomes 1011: driven high, pulled up, pulled
    // down, and the last pin keeping its old 1.
    const std::uint32_t floating = before & ~pulled;
    const std::uint32_t input = (external_[p] & driven_[p]) | (((pulledUp_[p] & ~pulledDown_[p]) | floating) & ~driven_[p]);
    const std::uint32_t now = ((pins_.out[p] & pins_.dir[p]) | (input & ~pins_.dir[p])) & pinMask[p];
    // Stored before notify(), so a watcher that reads level() sees the new state.
    pins_.level[p] = now;
    notify(port, before, now);
}

// A watcher gets one call per port change, however many of its pins moved. pinsChanged() must not
// add or remove watchers, since that would alter watches_ under this loop.
void Gpio::notify(int port, std::uint32_t before, std::uint32_t now) const {
    const auto p = static_cast<std::size_t>(port);
    const std::uint32_t rise = now & ~before, fall = before & ~now;
    for (const Watch& w : watches_)
        if (((rise & w.rise[p]) | (fall & w.fall[p])) != 0) w.watcher->pinsChanged(port, before, now);
}

void Gpio::setDirection(int port, std::uint32_t value) {
    pins_.dir[static_cast<std::size_t>(port)] = value & pinMask[static_cast<std::size_t>(port)];
    refresh(port);
}

void Gpio::setExternal(int port, std::uint32_t driven, std::uint32_t levels) {
    driven_[static_cast<std::size_t>(port)] = driven;
    external_[static_cast<std::size_t>(port)] = levels;
    refresh(port);
}

void Gpio::setPulls(int port, std::uint32_t up, std::uint32_t down) {
    pulledUp_[static_cast<std::size_t>(port)] = up;
    // Pull-up wins where both are asked for, which keeps the two masks disjoint as state()
    // demands.
    pulledDown_[static_cast<std::size_t>(port)] = down & ~up;
    refresh(port);
}

void Gpio::watch(PinWatcher* watcher, int port, std::uint32_t m, Edge edge) {
    Watch* found = nullptr;
    for (Watch& w : watches_)
        if (w.watcher == watcher) found = &w;
    if (found == nullptr) {
        watches_.push_back({watcher, {}, {}});
        // Taken after the push, which may move the vector's elements.
        found = &watches_.back();
    }
    const auto p = static_cast<std::size_t>(port);
    // Edge::any passes both this test and the next, so it sets both masks.
    if (edge != Edge::falling) {
        found->rise[p] |= m;
        pins_.watchedRise[p] |= m;
    }
    if (edge != Edge::rising) {
        found->fall[p] |= m;
        pins_.watchedFall[p] |= m;
    }
    pins_.watched[p] = pins_.watchedRise[p] | pins_.watchedFall[p];
    updateLatch();
}

void Gpio::setLatch(PinWatcher* watcher, int port, std::uint32_t pin, void (*report)(void*), void* context,
                    bool (*steady)(void*, unsigned, std::uint32_t), void (*word)(void*, std::uint32_t),
                    void (*words)(void*, const std::uint32_t*, std::uint32_t)) {
    latchWatcher_ = watcher;
    latchPort_ = port;
    latchPin_ = pin;
    pins_.latch = report;
    pins_.latchContext = context;
    // steady and word work only as a pair, and words only on top of them: if either of the pair is
    // null, all three are.
    pins_.latchSteady = word != nullptr ? steady : nullptr;
    pins_.latchWord = steady != nullptr ? word : nullptr;
    pins_.latchWords = pins_.latchWord != nullptr ? words : nullptr;
    updateLatch();
}

void Gpio::updateLatch() {
    // Active while the latch's watcher hears the pin rise and nobody else hears it at all.
    // (The byte register's short path also needs the watcher not to hear the fall.)
    const auto p = static_cast<std::size_t>(latchPort_);
    bool own = false, ownFall = false, others = false;
    for (const Watch& w : watches_) {
        const bool hears = ((w.rise[p] | w.fall[p]) & latchPin_) != 0;
        if (w.watcher == latchWatcher_) {
            own = (w.rise[p] & latchPin_) != 0;
            ownFall = (w.fall[p] & latchPin_) != 0;
        } else {
            others = others || hears;
        }
    }
    // A single bit is required because the pin's number is taken from the mask below and the quiet
    // store compares whole masks with it.
    const bool active = latchWatcher_ != nullptr && std::has_single_bit(latchPin_) && own && !others && pins_.latch != nullptr;
    pins_.latchPort = static_cast<unsigned>(latchPort_);
    pins_.latchPin = active ? latchPin_ : 0;
    // Port 1, pin 5 gives 32 + 5 = 37, its byte register's offset. If the watcher also hears the
    // fall, the offset is ~0u, which matches no register, because the short path would lose that
    // fall.
    pins_.latchOffset = active && !ownFall ? 32u * static_cast<unsigned>(latchPort_) + static_cast<unsigned>(std::countr_zero(latchPin_)) : ~0u;
}

// watches_ holds bare pointers, so a watcher has to be removed here before it is destroyed.
void Gpio::unwatchAll(PinWatcher* watcher) {
    std::erase_if(watches_, [watcher](const Watch& w) { return w.watcher == watcher; });
    // Rebuilt from the remaining watchers, since clearing the removed one's bits could silence a
    // pin that another still watches.
    pins_.watchedRise.fill(0);
    pins_.watchedFall.fill(0);
    for (const Watch& w : watches_) {
        for (std::size_t p = 0; p < ports; ++p) {
            pins_.watchedRise[p] |= w.rise[p];
            pins_.watchedFall[p] |= w.fall[p];
        }
    }
    for (std::size_t p = 0; p < ports; ++p) pins_.watched[p] = pins_.watchedRise[p] | pins_.watchedFall[p];
    if (watcher == latchWatcher_) {
        latchWatcher_ = nullptr;
        pins_.latch = nullptr;
    }
    updateLatch();
}

namespace {

// Where an access lands: one pin through its byte or word register, or a
// port register. `valid` is false for an address or width the block does
// not have.
struct Target {
    enum Kind : std::uint8_t { bytePin, wordPin, portReg } kind;
    int port;
    int pin;           // for the pin registers
    std::uint32_t reg; // for the port registers
    bool valid;
};

// Callers must test valid before using port as an index, as it can be out of range otherwise.
// Offset 0x2184 with size 4 gives port (0x184 % 0x80) / 4 = 1 and register 3, MPIN of port 1.
Target locate(std::uint32_t offset, unsigned size) {
    if (offset < wordPins) {
        const int port = static_cast<int>(offset / 32), n = static_cast<int>(offset % 32);
        const bool ok = size == 1 && port < Gpio::ports && (Gpio::pinMask[static_cast<std::size_t>(port)] >> n & 1u) != 0;
        return {Target::bytePin, port, n, 0, ok};
    }
    if (offset < portRegs) {
        const std::uint32_t o = offset - wordPins;
        const int port = static_cast<int>(o / 128), n = static_cast<int>((o % 128) / 4);
        const bool ok = size == 4 && (o & 3u) == 0 && port < Gpio::ports &&
                        (Gpio::pinMask[static_cast<std::size_t>(port)] >> n & 1u) != 0;
        return {Target::wordPin, port, n, 0, ok};
    }
    const int port = static_cast<int>(((offset - portRegs) % 0x80) / 4);
    const bool ok = offset < end && size == 4 && (offset & 3u) == 0 && port < Gpio::ports;
    return {Target::portReg, port, 0, (offset - portRegs) / 0x80, ok};
}

}  // namespace

bool Gpio::read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t) {
    const Target t = locate(offset, size);
    if (!t.valid) return false;
    const auto p = static_cast<std::size_t>(t.port);
    switch (t.kind) {
    case Target::bytePin: value = level(t.port) >> t.pin & 1u; return true;
    case Target::wordPin: value = (level(t.port) >> t.pin & 1u) != 0 ? 0xFFFF'FFFFu : 0u; return true;
    case Target::portReg: break;
    }
    switch (t.reg) {
    case dir: value = pins_.dir[p]; return true;
    case mask: value = pins_.mask[p]; return true;
    case pin: value = pins_.level[p]; return true;
    case mpin: value = pins_.level[p] & ~pins_.mask[p]; return true;
    case set: value = pins_.out[p]; return true;
    case clr:
    case toggle: value = 0; return true;  // write-only
    default: return false;
    }
}

bool Gpio::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t) {
    const Target t = locate(offset, size);
    if (!t.valid) return false;
    const auto p = static_cast<std::size_t>(t.port);
    if (t.kind != Target::portReg) {
        const std::uint32_t bit = 1u << t.pin;
        // Writing 2 therefore drives the pin low through its byte register but high through its
        // word register.
        const bool high = t.kind == Target::bytePin ? (value & 1u) != 0 : value != 0;
        // Starts from the output latch, not the levels, so input levels do not leak into other
        // pins' outputs. An input pin's new bit waits in the latch until DIR makes it an output.
        setOutput(t.port, high ? (output(t.port) | bit) : (output(t.port) & ~bit));
        return true;
    }
    switch (t.reg) {
    case dir: setDirection(t.port, value); return true;
    case mask: pins_.mask[p] = value; return true;
    case pin: setOutput(t.port, value); return true;
    // With out 1010, mask 0011 and value 0101, the masked pins keep 0010 and the others take 0100,
    // giving 0110.
    case mpin: setOutput(t.port, (pins_.out[p] & pins_.mask[p]) | (value & ~pins_.mask[p])); return true;
    case set: setOutput(t.port, pins_.out[p] | value); return true;
    case clr: setOutput(t.port, pins_.out[p] & ~value); return true;
    case toggle: setOutput(t.port, pins_.out[p] ^ value); return true;
    default: return false;
    }
}

// --- Snapshots -------------------------------------------------------------

void Gpio::state(state::Archive& a) {
    // Only the pins a port has; a level is what the outputs, the outside and
    // the pulls give (a floating pin keeps its own).
    const auto pinBits = [&](std::array<std::uint32_t, ports>& v, const char* field) {
        for (std::size_t p = 0; p < ports; ++p) a.bits(v[p], field, pinMask[p]);
    };
    pinBits(pins_.out, "output latch");
    pinBits(pins_.dir, "DIR");
    // Saved without a pin filter, because write() stores MASK whole, including bits for pins the
    // port lacks.
    a.field(pins_.mask);
    pinBits(driven_, "pins driven from outside");
    pinBits(external_, "levels from outside");
    pinBits(pulledUp_, "pulled-up pins");
    pinBits(pulledDown_, "pulled-down pins");
    pinBits(pins_.level, "pin levels");
    if (!a.loading()) return;
    // Levels are checked, not refreshed, so loading notifies no watcher.
    for (std::size_t p = 0; p < ports && a.ok(); ++p) {
        a.check((pulledUp_[p] & pulledDown_[p]) == 0, "pulled-down pins", "a pin is pulled up and down");
        a.check((external_[p] & ~driven_[p]) == 0, "levels from outside", "a level for a pin not driven from outside");
        // Feeding the loaded level back in as the earlier one lets a floating pin pass at either
        // value, while driven, pulled and output pins must match.
        a.check(levelFrom(p, pins_.level[p]) == pins_.level[p], "pin levels",
                "port " + std::to_string(p) + "'s levels are not what its outputs, inputs and pulls give");
    }
}

}  // namespace emu
