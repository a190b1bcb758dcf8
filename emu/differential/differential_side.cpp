/*
 * Sets up one core with its own memory, clock, GPIO and exception handling, so that the same
 * sequence can be run on either core and the outcomes compared. While the core runs it calls back
 * into the host: boundary() times the SysTick and the cycle limit, event() sorts exception returns
 * from events that end the run, and end() keeps the first ending and stops the core. take() and
 * restore() copy a state out and back in, so one start can be run again.
 */
#include "differential_side.hpp"

#include "emu/core/own/own_cpu.hpp"
#include "straight_runs.hpp"

#include <algorithm>
#include <cstring>

namespace emu::diff {

// The result is an index into the end names, 0 to 7; kinds without a number of their own share 7.
int endKindOf(CoreEventKind k) {
    switch (k) {
    case CoreEventKind::breakpoint: return 0;
    case CoreEventKind::svc: return 1;
    case CoreEventKind::sleep: return 2;
    case CoreEventKind::undefined: return 3;
    case CoreEventKind::unaligned: return 4;
    case CoreEventKind::busFault: return 5;
    case CoreEventKind::writeToFlash: return 6;
    default: return 7;
    }
}

Host::Host(CoreClock& clock, std::vector<std::uint8_t>& flash, std::vector<std::uint8_t>& ram, Gpio& gpio, Nvic& nvic)
    : exceptions(nvic, *this, [](std::uint32_t) { return std::string("the sequence"); }),
      clock_(clock),
      flash_(flash),
      ram_(ram),
      gpio_(gpio),
      nvic_(nvic) {}

// Resets what a run records, but leaves limit, deadline and everyBoundary as they were set. The
// coreError in first only fills the place until end() stores an event.
void Host::clearRun() {
    ended = timedOut = raised = lockedUp = false;
    first = CoreEvent{CoreEventKind::coreError};
    entries.clear();
    returns = 0;
}

BusResult Host::busRead(std::uint32_t address, unsigned size, std::uint32_t& value, std::uint64_t now) {
    value = 0;
    // The subtraction is unsigned, so an address below gpioBase wraps to a large offset and one
    // comparison checks both ends of the range. With clock bit 0 clear the access faults.
    if ((gpioClock & 1u) != 0 && address - gpioBase < gpioSize && gpio_.read(address - gpioBase, size, value, now))
        return BusResult::ok;
    return BusResult::busFault;
}

BusResult Host::busWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint64_t now) {
    if ((gpioClock & 1u) != 0 && address - gpioBase < gpioSize && gpio_.write(address - gpioBase, size, value, now))
        return BusResult::ok;
    return BusResult::busFault;
}

void Host::boundary(std::uint32_t pc) {
    // Reaching the limit stops the core without going through end(), so ended stays false and
    // timedOut alone tells this case.
    if (clock_.cycles >= limit) {
        timedOut = true;
        cpu->stop();
        return;
    }
    // raised lets SysTick be made pending only once a run, at the first boundary seen at or after
    // the deadline.
    if (!raised && clock_.cycles >= deadline) {
        raised = true;
        nvic_.setPending(map::exc::sysTick);
    }
    if (nvic_.attention()) {
        if (const int e = exceptions.preempting(*cpu); e != 0) {
            // Recorded before the entry is tried, with the cycle count before stacking, so an
            // entry that fails is in the list too.
            entries.push_back({pc, clock_.cycles});
            if (!exceptions.enter(*cpu, clock_, e, pc).ok) {
                lockedUp = true;
                end(CoreEvent{CoreEventKind::coreError});
                return;
            }
        }
    }
    // Sets the cycle count at which the host next wants control. With deadline 40 and limit 500 it
    // is 40 until SysTick has been raised, then 500; with everyBoundary it is 0, which is always
    // due.
    clock_.attention = everyBoundary ? 0 : !raised && deadline < limit ? deadline : limit;
}

// Only the first event is kept: a later one in the same run stops the core again but does not
// replace it.
void Host::end(const CoreEvent& e) {
    if (!ended) first = e;
    ended = true;
    cpu->stop();
}

void Host::event(const CoreEvent& e) {
    if (e.kind == CoreEventKind::exceptionReturn && !ended) {
        if (exceptions.exceptionReturn(*cpu, clock_, e.value).ok) {
            ++returns;
            // Already due, so that the next boundary looks again for pending exceptions and sets
            // the proper value.
            clock_.attention = 0;
            return;
        }
        // A failed return ends the run with the exceptionReturn event itself, whereas a failed
        // entry in boundary() ends it as coreError; lockedUp marks both.
        lockedUp = true;
    }
    end(e);
}

bool Host::writeStack(std::uint32_t address, const std::uint32_t* words, std::size_t count) {
    const std::uint32_t offset = address - ramBase;
    // Comparing with the room left avoids an overflow in address plus size. At offset ramSize - 8,
    // two words fit (8 > 8 is false) and three are refused.
    if (offset > ramSize || 4u * count > ramSize - offset) return false;
    std::memcpy(&ram_[offset], words, 4u * count);
    // Code in RAM is only ever placed from ramCodeBase on: a frame below it
    // needs no decoded code forgotten (which costs the Unicorn core much).
    if (cpu != nullptr && address + 4u * count > ramCodeBase)
        cpu->invalidateCode(address, static_cast<std::uint32_t>(4u * count));
    return true;
}

bool Host::readStack(std::uint32_t address, std::uint32_t* words, std::size_t count) const {
    const std::uint32_t offset = address - ramBase;
    if (offset > ramSize || 4u * count > ramSize - offset) return false;
    std::memcpy(words, &ram_[offset], 4u * count);
    return true;
}

std::uint32_t Host::readWord(std::uint32_t address) const {
    std::uint32_t w = 0;
    // The limit is the size less 4, so that all four bytes lie inside; an address outside both
    // memories reads as 0.
    if (address <= flashSize - 4u) std::memcpy(&w, &flash_[address], 4);
    else if (address - ramBase <= ramSize - 4u) std::memcpy(&w, &ram_[address - ramBase], 4);
    return w;
}

Side::Side(CoreKind kind) {
    CoreMemory m;
    // The core is given raw pointers into the vectors, so they must not be resized while it
    // exists.
    m.flash = {0, flashSize, flash.data(), false};
    m.ram = {{ramBase, ramSize, ram.data(), true}};
    m.devices = {{gpioBase, gpioSize}};
    m.ioPort = {gpioBase, gpioSize};
    m.wholePeripheralSpace = false;
    // The GPIO as the machine gives it to a core: its quiet stores (the LCD
    // bus's data lines and WR) and its own accesses, while its clock is on.
    CoreMemory::DirectDevice d;
    d.base = gpioBase;
    d.size = gpioSize;
    d.quietStore = &GpioPins::quietStore;
    d.quietContext = &gpio.pins();
    d.context = &gpio;
    d.read = [](void* c, std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) {
        return static_cast<Gpio*>(c)->read(offset, size, value, now);
    };
    d.write = [](void* c, std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) {
        return static_cast<Gpio*>(c)->write(offset, size, value, now);
    };
    // The core gets the address of the same clock word that busRead() and busWrite() test, so both
    // ways to the GPIO follow one gate.
    d.clockGate = &host.gpioClock;
    d.clockMask = 1u;
    m.direct.push_back(d);
    bus.record(&words);
    // Inputs read low: no level is left from an earlier run.
    for (int p = 0; p < Gpio::ports; ++p) gpio.setPulls(p, 0, ~0u);
    cpu = makeCpu(kind, host, clock, m);
    // The host calls the core through this pointer from its callbacks, so it must be set before
    // the first run.
    if (cpu) host.cpu = cpu.get();
    // The own core translates each block at its first run whole (where
    // translation is built), so that every run checked that is one goes
    // through the translated code.
    if (kind == CoreKind::own && cpu) static_cast<OwnCpu&>(*cpu).setNativeAfter(1);
}

Snapshot take(Side& s) {
    Snapshot snap;
    for (int i = 0; i < coreRegisterCount; ++i) snap.r[static_cast<std::size_t>(i)] = s.cpu->reg(static_cast<CoreRegister>(i));
    snap.ram = s.ram;
    snap.pins = s.gpio.pins();
    snap.words = s.words;
    snap.heard = s.listener.heard;
    snap.cycles = s.clock.cycles;
    return snap;
}

// The host's run flags and the flash are not in the snapshot; clearRun() resets the flags.
void restore(Side& s, const Snapshot& snap) {
    const auto at = [&](CoreRegister r) { return snap.r[static_cast<std::size_t>(r)]; };
    // Only what differs is copied and its code forgotten (the cores keep
    // pointers into the RAM, and forgetting costs the Unicorn core much).
    const auto [a, b] = std::mismatch(snap.ram.begin(), snap.ram.end(), s.ram.begin());
    // The range runs from the first differing byte to the last. If bytes 0x100 and 0x1FF differ,
    // from is 0x100 and to is 0x200, and the equal bytes between are copied too. The byte at from
    // differs, so the backward search ends above it.
    if (a != snap.ram.end()) {
        const auto from = static_cast<std::uint32_t>(a - snap.ram.begin());
        std::uint32_t to = ramSize;
        while (to > from && snap.ram[to - 1] == s.ram[to - 1]) --to;
        std::copy(snap.ram.begin() + from, snap.ram.begin() + to, s.ram.begin() + from);
        s.cpu->invalidateCode(ramBase + from, to - from);
    }
    s.gpio.pins() = snap.pins;
    s.words = snap.words;
    s.listener.heard = snap.heard;
    s.clock.cycles = snap.cycles;
    // SP is not written by itself: it is MSP or PSP, as CONTROL and the mode in xPSR select, so
    // restoring these four brings it back.
    s.cpu->setReg(CoreRegister::xpsr, at(CoreRegister::xpsr));
    s.cpu->setReg(CoreRegister::control, at(CoreRegister::control));
    s.cpu->setReg(CoreRegister::msp, at(CoreRegister::msp));
    s.cpu->setReg(CoreRegister::psp, at(CoreRegister::psp));
    for (int i = 0; i <= 12; ++i) s.cpu->setReg(static_cast<CoreRegister>(i), at(static_cast<CoreRegister>(i)));
    s.cpu->setReg(CoreRegister::lr, at(CoreRegister::lr));
    s.cpu->setReg(CoreRegister::primask, at(CoreRegister::primask));
    s.cpu->setReg(CoreRegister::pc, at(CoreRegister::pc));
}

}  // namespace emu::diff
