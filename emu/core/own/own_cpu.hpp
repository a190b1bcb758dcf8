#pragma once
// The emulator's own ARMv6-M core: an interpreter over a cache of decoded
// instructions, one slot per halfword of flash and RAM (decoded on first
// execution, forgotten when a store or the host changes the code there),
// with threaded dispatch. Cycles are charged as each instruction executes,
// from the decode table and the flash timing; flash, RAM and the I/O port's
// fast devices are reached without virtual calls.
//
// The fast paths: each slot holds the address of its handler's code (direct
// threading) and its cycles; the loop keeps the clock, the running
// instruction's cycles and the next boundary in locals, so that an
// instruction that does not branch costs one comparison and one jump beyond
// its own work (past a region's end it finds an undecoded slot, which looks
// its address up); B, B<cond> and BL know their target's slot. Common pairs
// (a shift or load and the shift, add or store that uses its result; a byte
// store and an ADD of high registers) run as one handler that hands the
// value on in a host register and still stops between the two at a
// boundary. Stepping, observing and stopping lower that boundary to 0, so
// they cost nothing when off. A GPIO store that moves no watched pin is made
// here (gpio_pins.hpp); any other store to the first fast port is one direct
// call that needs no register state (while data is watched, neither: those
// accesses go through the host, which checks them); a store to RAM looks at
// the code it may overwrite only in lines that have held decoded code.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu.hpp"
#include "core/thumb_decode.hpp"
#include "gpio_pins.hpp"

namespace emu {

// A device on the single-cycle I/O port that the own core calls directly.
// The functions return false to send the access the slow way (through
// CpuHost), which then reports what went wrong.
struct FastPort {
    std::uint32_t base = 0, size = 0;
    bool (*read)(void* context, std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) = nullptr;
    bool (*write)(void* context, std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) = nullptr;
    void* context = nullptr;
};

class OwnCpu final : public Cpu {
public:
    OwnCpu(CpuHost& host, CoreClock& clock, const CoreMemory& memory);

    CoreKind kind() const override { return CoreKind::own; }
    const std::string& setupError() const override { return setupError_; }
    std::uint32_t reg(CoreRegister r) const override;
    void setReg(CoreRegister r, std::uint32_t value) override;
    void run() override;
    void step() override;
    void stop() override;
    std::uint32_t accessPc(std::uint32_t) const override { return pc_; }
    void invalidateCode(std::uint32_t address, std::uint32_t size) override;
    void setWatched(const std::vector<std::uint32_t>& addresses) override;
    void forgetWatchStop() override { resumeAt_ = noResume; }
    void watchData(bool on) override;
    void observe(bool on) override { observe_ = on; }
    void setFlashTiming(FlashTiming timing) override;

    // Devices reached without the host (the GPIO ports).
    void addFastPort(const FastPort& port) {
        fastPorts_.push_back(port);
        useFastPorts();
    }
    // The GPIO's pins at [base, base + size), whose quiet stores the core
    // makes itself while the clock bits in clockMask of *clockGate are on;
    // the other stores there go to the fast ports.
    void setGpioPins(GpioPins* pins, std::uint32_t base, std::uint32_t size, const std::uint32_t* clockGate,
                     std::uint32_t clockMask) {
        pins_ = pins;
        pinsBase_ = base;
        gpioPinsSize_ = size;
        pinsClock_ = clockGate;
        pinsClockMask_ = clockMask;
        useFastPorts();
    }

private:
    // A decoded instruction. An undecoded slot has the undecoding handler
    // and the costs 0 and 1, so that its handler can tell whether it was
    // reached in sequence or by a branch.
    struct Slot {
        const void* handler = nullptr;  // where execute() runs it
        Slot* target = nullptr;         // B, B<cond>, BL: the target's slot in flash or SRAM0
        Decoded d;                      // d.op is Op::undecoded until decoded
        std::uint32_t address = 0;
        std::uint8_t cost = 0;          // cycles with the flash waits when reached from the instruction before
        std::uint8_t branchCost = 1;    // ... when reached by a taken branch
        std::uint8_t exec = 0;          // the handler's index (a watched slot's own handler)
    };
    struct Region {
        std::uint32_t base, size;
        std::uint8_t* data;
        bool writable;
        std::vector<Slot> slots;  // one per halfword, and two past the end that stay undecoded
    };

    enum class Mode : std::uint8_t { run, step, publish };
    // publish: fills handlers_ (the addresses of the handlers' code) and returns.
    void execute(Mode mode);
    static inline const void* const* handlers_ = nullptr;
    void forget(Slot& s);
    Slot* slotAt(std::uint32_t address);
    // pairSecond: when s starts a pair, decode the second one too.
    void decodeSlot(Slot& s, Region& region, std::uint32_t address, bool pairSecond = true);
    void clearSlots(Region& r, std::uint32_t offset, std::uint32_t size);
    // The fast ports and the inline GPIO stores, in use unless a data
    // watcher listens: then every access to them goes through the host.
    void useFastPorts();

    // Memory: false after a fault (the event is raised) or a stop.
    bool loadSlow(std::uint32_t address, unsigned size, std::uint32_t& value);
    bool storeSlow(std::uint32_t address, unsigned size, std::uint32_t value);
    void fault(CoreEventKind kind, std::uint32_t address, unsigned size, bool write);
    void raise(const CoreEvent& e);
    std::uint64_t now() const { return clock_.cycles - charged_; }

    // Writes of the PC that may return from an exception or change state.
    void branchExchange(std::uint32_t target);
    bool usingPsp() const { return ipsr_ == 0 && (control_ & 2u) != 0; }
    void setSpecial(std::uint32_t newIpsr, std::uint32_t newControl);
    std::uint32_t readSpecial(std::uint32_t sysm) const;
    void writeSpecial(std::uint32_t sysm, std::uint32_t value);

    CpuHost& host_;
    CoreClock& clock_;
    std::string setupError_;
    std::vector<Region> regions_;  // flash first, then RAM (SRAM0 first)
    std::vector<FastPort> fastPorts_;
    FastPort port0_;  // the first of portsInUse_ (none: size 0)
    GpioPins* pins_ = nullptr;
    std::uint32_t pinsBase_ = 0, pinsSize_ = 0, pinsClockMask_ = 0;  // pinsSize_ 0: none (or data is watched)
    const std::uint32_t* pinsClock_ = nullptr;
    // Flash and SRAM0 (regions_[0] and [1]) for the fast paths.
    std::uint8_t* flashData_ = nullptr;
    std::uint32_t flashSize_ = 0;
    std::uint8_t* ramData_ = nullptr;
    std::uint32_t ramBase_ = 0, ramSize_ = 0;
    Slot* ramSlots_ = nullptr;
    // One per 32 bytes of SRAM0: set once code there was decoded.
    std::vector<std::uint8_t> ramCodeLines_;
    std::uint32_t ioPortBase_ = 0, ioPortEnd_ = 0;
    std::vector<std::uint32_t> watched_;
    FlashTiming flash_;
    std::uint32_t flashDataWait_ = 0;  // extra cycles per data read from flash

    // Architectural state.
    std::array<std::uint32_t, 16> r_{};  // r_[13]: the SP in use; r_[15]: unused while running (pc_)
    std::uint32_t otherSp_ = 0;          // the banked SP not in use
    std::uint32_t pc_ = 0;
    // N and Z in one word: N is bit 63, Z is set when the low 32 bits are 0
    // (so a result, sign-extended, is its own N and Z, and every pair of
    // the two has a value).
    std::uint64_t nz_ = 1;
    bool c_ = false, v_ = false;
    bool flagN() const { return (nz_ >> 63) != 0; }
    bool flagZ() const { return static_cast<std::uint32_t>(nz_) == 0; }
    void setNZ(bool n, bool z) { nz_ = (n ? 0xFFFF'FFFF'0000'0000u : 0u) | (z ? 0u : 1u); }
    std::uint32_t ipsr_ = 0, primask_ = 0, control_ = 0;

    // Run state.
    // Cycles the executing instruction has charged so far: it began at
    // clock_.cycles - charged_ (the cycle its accesses are made at).
    std::uint32_t charged_ = 0;
    bool branched_ = true;         // the next instruction is reached by a taken branch
    bool stop_ = false;
    bool pcWritten_ = false;       // the host moved the PC during a callback
    bool watchData_ = false;
    bool observe_ = false;
    // A watched address the run stopped at: it executes without asking when
    // the core gets there next (after an exception taken first, say).
    static constexpr std::uint32_t noResume = 1;
    std::uint32_t resumeAt_ = noResume;
    // (Apart from the members the fast paths use.)
    std::vector<FastPort> portsInUse_;  // fastPorts_, or none while data is watched
    std::uint32_t gpioPinsSize_ = 0;    // the GPIO pins' size as set
};

}  // namespace emu
