#pragma once
// The CPU core seen by the machine: an ARMv6-M (Cortex-M0+) register file
// that runs Thumb code against the machine's bus, counting cycles.
//
// Two cores implement it: the interpreter in own/ (the default) and an
// adapter over the Unicorn library in unicorn/ (built when the library is
// installed). The machine, the exception unit and every peripheral model
// talk to a core only through this header, so the core is swappable.
//
// Time: the core adds each instruction's cycles (thumb_decode.hpp, plus
// flash wait states by the machine's flash model) to CoreClock::cycles. At
// an instruction boundary where cycles >= attention, it calls
// CpuHost::boundary(), where the machine runs due events, takes pending
// exceptions and may stop the run. Anything that could make an exception
// pending or a stop due (a peripheral access, PRIMASK cleared) sets
// attention to 0, so it takes effect before the next instruction.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/thumb_decode.hpp"
#include "flash_model.hpp"

namespace emu {

enum class CoreRegister : std::uint8_t {
    r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12,
    sp,  // the stack pointer in use (MSP or PSP by CONTROL.SPSEL and the mode)
    lr,
    pc,
    xpsr,  // N Z C V in 31:28, T in 24, the exception number in 8:0
    msp,
    psp,
    primask,
    control,
    count,
};

constexpr int coreRegisterCount = static_cast<int>(CoreRegister::count);
const char* nameOf(CoreRegister r);

enum class CoreKind : std::uint8_t { own, unicorn };
const char* nameOf(CoreKind k);

// The cycle counter both the core and the machine see.
struct CoreClock {
    std::uint64_t cycles = 0;     // core cycles since power-on
    std::uint64_t attention = 0;  // call CpuHost::boundary() at the first boundary with cycles >= attention
};

// The fixed memories, owned by the machine. The core reads and writes them
// directly; everything else goes through CpuHost.
struct CoreMemory {
    struct Region {
        std::uint32_t base = 0;
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        bool writable = false;
    };
    Region flash;
    std::vector<Region> ram;  // SRAM0 first
    struct Range {
        std::uint32_t base = 0;
        std::uint32_t size = 0;
    };
    // Where peripheral models answer (a core may map these ahead); every
    // other address outside the memories also goes to the host.
    std::vector<Range> devices;
    // The single-cycle I/O port: loads and stores there take 1 cycle, not 2.
    Range ioPort;
    // Devices a core may reach without the host. quietStore makes a store
    // that nobody has to hear of at that cycle (or whose one listener the
    // device tells itself, needing no time) and returns true; for any other
    // store it changes nothing and returns false. read and write are the
    // device's own accesses, as the host would make them; they may make an
    // interrupt pending (and then set the clock's attention). Each returns
    // false to send the access to the host, which makes it or reports it.
    // Only while the clock bits clockMask of *clockGate are on (null: always).
    struct DirectDevice {
        std::uint32_t base = 0;
        std::uint32_t size = 0;
        bool (*quietStore)(void* context, std::uint32_t offset, unsigned size, std::uint32_t value) = nullptr;
        void* quietContext = nullptr;
        bool (*read)(void* context, std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) = nullptr;
        bool (*write)(void* context, std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) = nullptr;
        void* context = nullptr;
        const std::uint32_t* clockGate = nullptr;
        std::uint32_t clockMask = 0;
    };
    std::vector<DirectDevice> direct;
    // Peripheral space outside `devices` still goes to the host (false: it
    // is a bus fault, as everywhere else outside the memories).
    bool wholePeripheralSpace = true;
};

// What the core reports to the machine besides memory accesses.
enum class CoreEventKind : std::uint8_t {
    svc,              // SVC executed; pc: the address after it
    breakpoint,       // BKPT; pc: at it
    undefined,        // an UNDEFINED encoding; pc: at it; value: the halfword(s)
    unaligned,        // an unaligned load or store; pc: at it; address, size, write
    busFault,         // a load, store or fetch with no memory or device behind it; pc at the instruction
    writeToFlash,     // a store to flash; pc at it
    invalidState,     // a branch to an address with bit 0 clear (leaves Thumb state); pc: the target
    invalidReturn,    // a branch to an EXC_RETURN value this core cannot return to; value: it
    exceptionReturn,  // a branch to EXC_RETURN (value) in handler mode: the machine unstacks
    sleep,            // WFI (value 0) or WFE (value 1) executed; pc: the address after it
    idleLoop,         // a branch to itself ("b ."); pc: at it
    coreError,        // the core library failed (value: its code); pc: where
};

struct CoreEvent {
    CoreEventKind kind;
    std::uint32_t pc = 0;
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    std::uint8_t size = 0;
    bool write = false;
    bool fetch = false;
};

// Result of a device access through the host.
enum class BusResult : std::uint8_t {
    ok,
    busFault,  // nothing answers there: the core takes a HardFault
    stop,      // the machine stops the run (an unmodelled register); the access has no effect
};

class CpuHost {
public:
    virtual ~CpuHost() = default;
    // An access outside the fixed memories, of size 1, 2 or 4, at cycle now
    // (Cpu::accessPc() names the instruction, for messages).
    virtual BusResult busRead(std::uint32_t address, unsigned size, std::uint32_t& value, std::uint64_t now) = 0;
    virtual BusResult busWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint64_t now) = 0;
    // Called at an instruction boundary (pc: the next instruction) once the
    // clock reaches attention. The host may change registers (take an
    // exception) and stop the core.
    virtual void boundary(std::uint32_t pc) = 0;
    // Before executing the instruction at a watched address (watch()).
    // Returns true to stop before it; the core then runs it without asking
    // again when it resumes there.
    virtual bool watched(std::uint32_t pc) = 0;
    virtual void event(const CoreEvent& e) = 0;
    // With watchData(true): each load or store of the fixed memories (the
    // host sees the others anyway), after it is made.
    virtual void dataAccess(std::uint32_t address, unsigned size, bool write, std::uint32_t pc) = 0;
    // With observe(true): after each instruction (the own core) or at the
    // start of each translated block (Unicorn), the code at pc of size bytes,
    // the cycles charged for it, and how it ended (taken: a conditional
    // branch or call that was taken).
    virtual void executed(std::uint32_t pc, std::uint32_t size, std::uint32_t cycles, BlockEnd end, bool taken) = 0;
};

// How the machine charges flash wait states (flash_model.hpp).
struct FlashTiming {
    FlashModel model = FlashModel::prefetch;
    std::uint32_t waitStates = 0;
};

class Cpu {
public:
    virtual ~Cpu() = default;
    virtual CoreKind kind() const = 0;
    // Empty when the core is ready; else why not.
    virtual const std::string& setupError() const = 0;

    virtual std::uint32_t reg(CoreRegister r) const = 0;
    virtual void setReg(CoreRegister r, std::uint32_t value) = 0;

    // Runs until stop() is called from a host callback.
    virtual void run() = 0;
    // Executes one instruction (or none when the host stops before it), then
    // returns. The boundary callback is made first, as in run().
    virtual void step() = 0;
    // Ends run() or step() at the next boundary (call from host callbacks).
    virtual void stop() = 0;

    // The instruction making the access to address that is in progress (for
    // the host's messages from busRead/busWrite).
    virtual std::uint32_t accessPc(std::uint32_t address) const = 0;

    // Forgets decoded code in [address, address + size) (the host changed it).
    virtual void invalidateCode(std::uint32_t address, std::uint32_t size) = 0;
    // Addresses at which the core asks CpuHost::watched() before executing
    // (this also forgets a stop at one unless the core still stands there:
    // the next visit asks again).
    virtual void setWatched(const std::vector<std::uint32_t>& addresses) = 0;
    // Forgets a stop at a watched address even where the core stands: the
    // next visit asks again (the host has put another state in place).
    virtual void forgetWatchStop() = 0;
    // Reports each instruction (or block) to CpuHost::executed (slower).
    virtual void observe(bool on) = 0;
    // Reports loads and stores of the fixed memories to CpuHost::dataAccess (slower).
    virtual void watchData(bool on) = 0;
    // Flash wait states charged from now on.
    virtual void setFlashTiming(FlashTiming timing) = 0;
};

// The cores this build has; unicorn is absent when the library was not found.
bool coreAvailable(CoreKind kind);
// A core of the kind, or nullptr when this build has none.
std::unique_ptr<Cpu> makeCpu(CoreKind kind, CpuHost& host, CoreClock& clock, const CoreMemory& memory);

}  // namespace emu
