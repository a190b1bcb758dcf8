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
// they cost nothing when off. A store to the first direct device
// (CoreMemory::DirectDevice) is its quiet store if the device takes it that
// way (the GPIO's made inline), else the device's own write: direct calls
// that need no register state. Loads there, and the other direct devices,
// take the slow path to the device; while data is watched, every access
// there goes through the host, which checks it. A store to RAM looks at the
// code it may overwrite only in lines that have held decoded code.
//
// Blocks: a straight run of code that a branch lands on gets a copy of its
// slots (own_block.cpp), in which an instruction whose flags no later
// instruction of the run reads before the run may end runs without them,
// the rest skip the per-instruction check of the boundary, and a bus write
// (the data store, the byte store that takes a pin low, a one-cycle pause,
// the byte store that takes it high) is one handler, planned at the
// block's entry when the run keeps the registers it uses; loads, a load's
// pairs and plain ADD and MOV skip the checks of the boundary, of the pair's
// second and of a data watcher (a copy is not entered while data is watched),
// and leave any access but to SRAM0 or flash to their ordinary form. The copy is entered
// only when its whole run, at its most cycles, ends before the next
// boundary; otherwise, and for the rest of the run once an instruction
// calls the host or a store meets code, the core goes on in the ordinary
// slots, so that every boundary falls where it falls without blocks.
//
// Native translation (own/native/, where it is built: EMU_OWN_NATIVE): a
// block entered whole often enough, whose run is all of the set the
// translator knows, gets x86-64 code that does what its copy does; the
// copy is entered through it, and goes on in its slots where the code
// stops (the run's branch, its end, or an instruction that needs the
// interpreter's slow path). It is entered under the copy's own condition,
// so it changes no cycle, boundary or effect; its translation goes with
// the block.
//
// The instructions' meaning is in own_ops.hpp, the handlers' list in
// own_handlers.hpp, the loop that runs them in own_execute.cpp.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/core/cpu.hpp"
#include "emu/core/thumb_decode.hpp"
#include "native/native_code_buffer.hpp"
#include "native/native_translator.hpp"
#include "own_block_plan.hpp"
#include "own_handlers.hpp"
#include "own_ops.hpp"

namespace emu {

struct GpioPins;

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
    // Blocks on (the default) or off: the same cycles, boundaries and
    // effects either way, only the host time differs.
    void setBlocks(bool on);
    bool blocks() const { return blocksOn_; }
    // Runs of a block's copy so far (entered whole, before a boundary).
    std::uint64_t blockRuns() const { return blockRuns_; }
    // Native translation of blocks: on by default where it is built
    // (nativeBuilt), else always off. Like blocks, it changes only the host time.
    static constexpr bool nativeBuilt =
#if defined(EMU_OWN_NATIVE)
        true;
#else
        false;
#endif
    void setNative(bool on);
    bool native() const { return nativeOn_; }
    // A block is translated when it has been entered whole this many times (at least 1).
    void setNativeAfter(unsigned entries) { nativeAfter_ = entries == 0 ? 1u : entries; }
    // The size of the buffer translations run from (made at the next
    // translation; when it is full, every translation is dropped).
    void setNativeBuffer(std::size_t bytes);
    // A block starts at address (as where a branch lands) when its code is next decoded.
    void wantBlockAt(std::uint32_t address) {
        if (Slot* s = fastSlotOf(address)) markHead(*s);
    }
    // Runs of translated code so far, and translations made.
    std::uint64_t nativeRuns() const { return nativeRuns_; }
    std::uint64_t translations() const { return translations_; }

private:
    // Each slot's handler: the address of its code (threaded dispatch, by
    // the computed goto of GCC and Clang), or with EMU_OWN_SWITCH_DISPATCH
    // defined its index, for a switch (a compiler without computed goto).
#if defined(EMU_OWN_SWITCH_DISPATCH)
    using HandlerRef = own::Handler;
#else
    using HandlerRef = const void*;
#endif
    // A decoded instruction. An undecoded slot has the undecoding handler
    // and the costs 0 and 1, so that its handler can tell whether it was
    // reached in sequence or by a branch.
    struct Slot {
        HandlerRef handler{};           // what execute() runs: the pair's or the watch's, if any
        Slot* target = nullptr;         // B, B<cond>, BL: the target's slot in flash or SRAM0
        Decoded d;                      // d.op is Op::undecoded until decoded
        std::uint32_t address = 0;
        std::uint8_t cost = 0;          // cycles with the flash waits when reached from the instruction before
        std::uint8_t branchCost = 1;    // ... when reached by a taken branch
        own::Handler alone{};           // the handler of the instruction alone (a watched slot runs it)
        bool inCopy = false;            // a slot of a block's copy, not of a region
        bool headWanted = false;        // a branch lands here: make a block when decoded
        bool covered = false;           // some block's copy holds this instruction
        std::uint8_t fused = 0;         // in a copy, a bus write: the cycles of its other three, less the I/O port's
        std::uint32_t block = 0;        // the block that starts here (its index + 1), or 0
    };
    // A block: the copy of the slots from its head up to its end, then two
    // slots that go back to the region's slots after it.
    struct Block {
        std::uint32_t base = 0, end = 0;  // its instructions' addresses [base, end)
        std::uint32_t maxCycles = 0;      // the most cycles its run can take
        HandlerRef headHandler{};         // the head slot's handler without the block
        std::vector<Slot> slots;
        own::BusRegisters bus;            // its bus writes' registers: planned at entry, or not
        bool dead = false;
        // Its native code (own/native/), and after[k]: the cycles from its
        // first instruction's end to the start of the copy's slot k.
        const void* native = nullptr;
        std::vector<std::uint32_t> nativeAfter;
        std::uint32_t entries = 0;        // runs of it whole before it was translated
        bool nativeTried = false;         // translated, or found not translatable
        own::native::BusShape nativeShape;  // the plan its bus writes' code was made for
    };
    // The pins a block's planned bus writes reach, worked out at its entry
    // from the GPIO's registers (the same ones busWriteQuiet reads, folded
    // with the port's pins), while nothing but quiet stores moves them: a
    // store that goes to the GPIO's own write drops the plan, and any call
    // of the host leaves the copy. pins null: no plan, each bus write on
    // its own.
    // Steady (a run that stores nothing but its bus writes, on two ports):
    // nothing else moves the pins while the copy runs, so that the data
    // port's kept outputs and undriven levels, and the latch port's levels
    // after WR high, are worked out once too; word: the latch's listener
    // takes each write as a word (GpioPins::latchSteady), else latch().
    // Anything a steady write cannot make drops that part of the plan.
    struct BusPlan {
        GpioPins* pins = nullptr;
        unsigned dataPort = 0, latchPort = 0;
        bool samePort = false;
        std::uint32_t keep = 0, take = 0;            // the data port's pins the MPIN keeps, and takes from the value
        std::uint32_t dataDir = 0, dataUndriven = 0; // its outputs, and the other pins it has
        std::uint32_t dataWatched = 0;
        std::uint32_t latchPin = 0, latchDir = 0, latchUndriven = 0;
        bool steady = false;
        std::uint32_t keptOut = 0, undrivenLevel = 0;  // the data port's: out & keep, level & dataUndriven
        std::uint32_t highOut = 0, highLevel = 0;      // the latch port's after WR high
        void (*word)(void*, std::uint32_t) = nullptr;
        void drop() {
            pins = nullptr;
            steady = false;
        }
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
    static HandlerRef refOf(own::Handler h) {
#if defined(EMU_OWN_SWITCH_DISPATCH)
        return h;
#else
        return handlers_[static_cast<std::size_t>(h)];
#endif
    }
    // Where execute()'s state is while the host is called.
    enum class At : std::uint8_t { inside, between, before };
    void toMemory(At at, const Slot* s, std::uint64_t cycles, std::uint32_t cost, std::uint32_t nextPc, bool taken);
    void fromMemory(At at, std::uint64_t& cycles, std::uint32_t& cost, std::uint64_t& limit, std::uint32_t& nextPc, bool& taken,
                    bool single) const;
    // Where the fast path ends: the attention, or 0 to step, observe or stop.
    std::uint64_t limitOf(bool single) const { return single || observe_ || stop_ ? 0 : clock_.attention; }

    void forget(Slot& s);
    Slot* slotAt(std::uint32_t address);
    // pairSecond: when s starts a pair, decode the second one too.
    void decodeSlot(Slot& s, Region& region, std::uint32_t address, bool pairSecond = true);
    void clearSlots(Region& r, std::uint32_t offset, std::uint32_t size);
    // Blocks (own_block.cpp).
    void markHead(Slot& s);
    void buildBlock(Slot& head, Region& region);
    void buildPending();
    // The plan of b's bus writes for a run of its copy from now (busPlan_).
    void planBus(const Block& b);
    void killBlocksAt(std::uint32_t address);
    void killBlock(std::uint32_t index);
    void killAllBlocks();
    // Native translation (own/native/own_native.cpp): b's code run from its
    // start, the copy's slot where it stopped returned (0: the start, or
    // not run); b translated; every translation dropped.
    std::uint32_t enterNative(Block& b);
    void translateBlock(Block& b);
    void dropTranslations();
    own::native::BusShape busShape() const;  // the plan busPlan_ holds, as translations see it
    // The region's slot of a copy's slot (a region's slot is its own).
    Slot* homeOf(Slot* s);
    // The slot of address in flash or SRAM0, or null.
    Slot* fastSlotOf(std::uint32_t address);
    // The direct devices, in use unless a data watcher listens: then every
    // access to them goes through the host.
    void useDirect();

    // Memory: false after a fault (the event is raised) or a stop.
    bool loadSlow(std::uint32_t address, unsigned size, std::uint32_t& value);
    bool storeSlow(std::uint32_t address, unsigned size, std::uint32_t value);
    void fault(CoreEventKind kind, std::uint32_t address, unsigned size, bool write);
    void raise(const CoreEvent& e);
    // An access of the I/O port takes 1 cycle: the one of 2 charged is given back.
    void ioPortAccess(std::uint32_t address);
    // The direct device that answers at address now, or null.
    const CoreMemory::DirectDevice* directAt(std::uint32_t address) const;
    std::uint64_t now() const { return clock_.cycles - charged_; }

    // Writes of the PC that may return from an exception or change state.
    void branchExchange(std::uint32_t target);
    bool usingPsp() const { return st_.ipsr == 0 && (st_.control & 2u) != 0; }
    void setSpecial(std::uint32_t newIpsr, std::uint32_t newControl);
    std::uint32_t readSpecial(std::uint32_t sysm) const;
    void writeSpecial(std::uint32_t sysm, std::uint32_t value);
    // The undefined instruction's event (its halfwords from memory).
    CoreEvent undefinedAt(const Slot& s) const;

    CpuHost& host_;
    CoreClock& clock_;
    std::string setupError_;
    std::vector<Region> regions_;  // flash first, then RAM (SRAM0 first)
    std::vector<CoreMemory::DirectDevice> direct_;
    // The first direct device for the fast path (size 0: none, or data is watched).
    CoreMemory::DirectDevice direct0_;
    // Flash and SRAM0 (regions_[0] and [1]) for the fast paths.
    std::uint8_t* flashData_ = nullptr;
    std::uint32_t flashSize_ = 0;
    std::uint8_t* ramData_ = nullptr;
    std::uint32_t ramBase_ = 0, ramSize_ = 0;
    Slot* ramSlots_ = nullptr;
    // One per 32 bytes of SRAM0: set once code there was decoded.
    std::vector<std::uint8_t> ramCodeLines_;
    bool flashDecoded_ = false;  // a flash slot was decoded since all were last forgotten
    std::uint32_t ioPortBase_ = 0, ioPortEnd_ = 0;
    std::vector<std::uint32_t> watched_;
    FlashTiming flash_;
    std::uint32_t flashDataWait_ = 0;  // extra cycles per data read from flash

    // Architectural state (the PC apart: pc_).
    own::CoreState st_;
    std::uint32_t pc_ = 0;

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

    // Blocks. A dead block stays until execute() next starts, as the loop
    // may still stand in its copy.
    bool blocksOn_ = true;
    std::uint64_t blockRuns_ = 0;
    unsigned decoding_ = 0;            // decodeSlot() calls in progress, and a block being made
    std::vector<Slot*> pendingHeads_;  // heads to make blocks of once nothing is being decoded
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<std::unique_ptr<Block>> deadBlocks_;
    std::vector<std::uint32_t> freeBlocks_;  // places in blocks_ a dead block left
    BusPlan busPlan_;

    // Native translation.
    bool nativeOn_ = nativeBuilt;
    unsigned nativeAfter_ = 8;
    std::uint64_t nativeRuns_ = 0, translations_ = 0;
#if defined(EMU_OWN_NATIVE)
    std::unique_ptr<own::native::CodeBuffer> codeBuffer_;  // made at the first translation
#endif
    std::size_t codeBufferSize_ = std::size_t{8} << 20;
    own::native::Context nativeContext_;
};

}  // namespace emu
