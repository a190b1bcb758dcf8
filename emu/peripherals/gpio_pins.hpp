#pragma once
// The GPIO ports' pin state, with the one store a core may make without the
// bus (quietStore, for CoreMemory::DirectDevice): a byte pin or MPIN write that moves no watched pin
// (the LCD bus's data lines, and WR going low). Gpio owns the state and does
// everything else, through the same store when it can.
#include <array>
#include <cstdint>

namespace emu {

struct GpioPins {
    static constexpr int ports = 3;
    static constexpr std::array<std::uint32_t, ports> pinMask = {0x00FF'FFFFu, 0xFFFF'FFFFu, 0x00FF'FFFFu};
    static constexpr std::uint32_t mpinRegs = 0x2180;

    std::array<std::uint32_t, ports> out{}, dir{}, mask{}, level{};
    std::array<std::uint32_t, ports> watchedRise{}, watchedFall{};  // the pins some watcher hears
    std::array<std::uint32_t, ports> watched{};                     // watchedRise | watchedFall
    // One rising edge reported straight to its only listener, past the
    // watcher lists: the LCD bus's WR. latchPin 0: none. The report comes
    // from inside a core's store, without the clock brought up to date: a
    // listener that needs the time must not use the latch.
    unsigned latchPort = 0;
    std::uint32_t latchPin = 0;
    std::uint32_t latchOffset = ~0u;  // the latch pin's byte pin register (~0u: none)
    void (*latch)(void* context) = nullptr;
    void* latchContext = nullptr;
    // The latch's listener's words, for a run in which nothing moves pins
    // but bus writes (the data port's pins in `moved`, the latch pin low and
    // high): latchSteady says whether each rise then takes the data port's
    // levels as a plain word, the same as latch() would; latchWord takes it
    // (the data port's levels after the write). Null: latch() each time.
    // latchWords takes n such words at once, in order, as n calls of
    // latchWord would (a core may hold a run's words back and hand them over
    // together, the pins already as the last write left them: the listener
    // reads nothing but the levels it is given). Null: latchWord each time.
    bool (*latchSteady)(void* context, unsigned dataPort, std::uint32_t moved) = nullptr;
    void (*latchWord)(void* context, std::uint32_t dataLevel) = nullptr;
    void (*latchWords)(void* context, const std::uint32_t* dataLevels, std::uint32_t n) = nullptr;

    // Port p's level with outputs newOut: outputs drive their pins, inputs
    // keep the level they have.
    std::uint32_t levelWith(unsigned p, std::uint32_t newOut) const {
        return ((newOut & dir[p]) | (level[p] & ~dir[p])) & pinMask[p];
    }
    // The pins of port p that some watcher hears change from before to now.
    std::uint32_t heard(unsigned p, std::uint32_t before, std::uint32_t now) const {
        return ((now & ~before) & watchedRise[p]) | ((before & ~now) & watchedFall[p]);
    }

    // A store to a byte pin register (size 1) or MPIN (size 4) that moves
    // no watched pin, or only raises the latch pin: made (and the latch
    // reported), true. Anything else: false, nothing changed.
    bool storeQuiet(std::uint32_t offset, unsigned size, std::uint32_t value) {
        unsigned p;
        std::uint32_t newOut;
        if (size == 1 && offset == latchOffset) {
            // The latch pin by its byte register: nobody but the latch hears
            // it, and nobody its fall, so only the other pins need a look.
            p = latchPort;
            newOut = (value & 1u) != 0 ? out[p] | latchPin : out[p] & ~latchPin;
            const std::uint32_t before = level[p], now = levelWith(p, newOut);
            if (((before ^ now) & ~latchPin) == 0) {
                out[p] = newOut;
                level[p] = now;
                if ((now & ~before) != 0) latch(latchContext);
                return true;
            }
        }
        if (size == 1 && offset < 32u * ports) {
            p = offset >> 5;
            const std::uint32_t bit = 1u << (offset & 31u);
            if ((pinMask[p] & bit) == 0) return false;
            newOut = (value & 1u) != 0 ? out[p] | bit : out[p] & ~bit;
        } else if (size == 4 && offset - mpinRegs < 4u * ports && (offset & 3u) == 0) {
            p = (offset - mpinRegs) >> 2;
            newOut = ((out[p] & mask[p]) | (value & ~mask[p])) & pinMask[p];
        } else {
            return false;
        }
        const std::uint32_t before = level[p], now = levelWith(p, newOut);
        if (((before ^ now) & watched[p]) == 0) {  // no watched pin moved: nobody to tell
            out[p] = newOut;
            level[p] = now;
            return true;
        }
        const std::uint32_t changed = heard(p, before, now);
        if (changed != 0 && (changed != latchPin || p != latchPort || (now & latchPin) == 0)) return false;
        out[p] = newOut;
        level[p] = now;
        if (changed == 0) return true;
        latch(latchContext);
        return true;
    }
    // A bus write in one step: the store of size 4 at dataOffset, then the
    // latch pin's byte register written with low (bit 0 clear) and then
    // high (bit 0 set), each as storeQuiet() would make it, when the first
    // moves no watched pin and the other two move no pin but the latch pin:
    // made, the latch reported once (on its rise), true. Anything else:
    // false, nothing changed (the three stores one by one then tell).
    bool busWriteQuiet(std::uint32_t dataOffset, std::uint32_t data, std::uint32_t lowOffset, std::uint32_t low,
                       std::uint32_t highOffset, std::uint32_t high) {
        if (lowOffset != latchOffset || highOffset != latchOffset || (low & 1u) != 0 || (high & 1u) == 0) return false;
        if (dataOffset - mpinRegs >= 4u * ports || (dataOffset & 3u) != 0) return false;
        const unsigned pd = (dataOffset - mpinRegs) >> 2;
        const std::uint32_t dataOut = ((out[pd] & mask[pd]) | (data & ~mask[pd])) & pinMask[pd];
        const std::uint32_t dataLevel = levelWith(pd, dataOut);
        if (((level[pd] ^ dataLevel) & watched[pd]) != 0) return false;
        const unsigned p = latchPort;
        const std::uint32_t before = p == pd ? dataLevel : level[p];
        const std::uint32_t lowOut = (p == pd ? dataOut : out[p]) & ~latchPin;
        const std::uint32_t lowLevel = ((lowOut & dir[p]) | (before & ~dir[p])) & pinMask[p];
        if (((before ^ lowLevel) & ~latchPin) != 0) return false;
        // Taking the latch pin high again moves it alone.
        const std::uint32_t highOut = lowOut | latchPin;
        const std::uint32_t highLevel = ((highOut & dir[p]) | (lowLevel & ~dir[p])) & pinMask[p];
        out[pd] = dataOut;
        level[pd] = dataLevel;
        out[p] = highOut;
        level[p] = highLevel;
        if ((highLevel & ~lowLevel) != 0) latch(latchContext);
        return true;
    }
    // storeQuiet for a core (context: the GpioPins).
    static bool quietStore(void* pins, std::uint32_t offset, unsigned size, std::uint32_t value) {
        return static_cast<GpioPins*>(pins)->storeQuiet(offset, size, value);
    }
};

}  // namespace emu
