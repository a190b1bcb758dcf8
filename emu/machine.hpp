#pragma once
// The emulated console: a Cortex-M0+ core (Unicorn, Thumb, the M0 model),
// flash and RAM, the peripheral models on the bus, the LCD on GPIO pins, and
// the cycle count that drives the peripherals and the device clock.
//
// The core runs in slices until the end of a pass of the frame loop (entry
// of the firmware's board::endOfPass), a cycle deadline, a halt or a fault.
// Exceptions are taken between translated blocks the way the M0+ takes them:
// an 8-word frame on the stack, EXC_RETURN in LR, the handler from the vector
// table; their return unstacks the frame.
//
// Time is the count of estimated core cycles (cycle_cost.hpp) at the clock
// the firmware set up. Flash wait states are a penalty of extra cycles per
// taken branch into flash (and per exception entry and return), the refill
// after which the core waits for flash; straight-line fetches are taken as
// hidden by the flash's prefetch. By default the penalty is FLASHTIM of
// FLASHCFG, the wait states the firmware chose: 2 at reset and at 48 MHz.
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block_cache.hpp"
#include "console.hpp"
#include "firmware_image.hpp"
#include "flash_model.hpp"
#include "flash_ctrl.hpp"
#include "gpio.hpp"
#include "iocon.hpp"
#include "lcd_bus.hpp"
#include "lcd_controller.hpp"
#include "log.hpp"
#include "nvic.hpp"
#include "pint.hpp"
#include "profiler.hpp"
#include "scb.hpp"
#include "scheduler.hpp"
#include "syscon.hpp"
#include "systick.hpp"
#include "tracer.hpp"
#include "usart.hpp"

struct uc_struct;

namespace emu {

struct MachineOptions {
    // Unmodelled peripheral addresses read as zero (logged) instead of stopping the run.
    bool lenient = false;
    // Extra cycles per taken branch into flash (and exception entry and
    // return); negative: the wait states set in FLASHCFG (FLASHTIM).
    int flashPenalty = -1;
    // How flash wait states are charged (flash_model.hpp).
    FlashModel flashModel = FlashModel::prefetch;
    bool profile = false;
    std::uint64_t traceInstructions = 0;
    std::FILE* traceOut = stderr;
    // The function whose entry ends a pass of the frame loop.
    std::string passFunction = "board::endOfPass()";
    std::function<void(char)> serialOut;                 // each byte sent on USART0
    std::function<void(const std::string&)> logOut;      // warnings and fault reports
};

enum class StopReason : std::uint8_t {
    passEnd,   // the firmware entered its end-of-pass function
    deadline,  // the cycle limit of run()
    halted,    // the core can no longer make progress (message in stopMessage())
    fault,     // an access the emulator does not model, or an internal error
    debug,     // a breakpoint, watchpoint, single step or HardFault stop for a debugger (debugStop())
};

// Why run() returned StopReason::debug.
struct DebugStop {
    enum class Kind : std::uint8_t { none, step, breakpoint, watchpoint, hardFault };
    Kind kind = Kind::none;
    std::uint32_t pc = 0;           // the instruction the core stopped before (the faulting one for a HardFault)
    std::uint32_t dataAddress = 0;  // watchpoint: the first watched byte the access covers
    bool write = false;             // watchpoint: the access is a store
    std::string message;            // HardFault: its reason
};

struct HardFaultRecord {
    std::string reason;
    std::uint32_t pc;
    std::uint64_t cycle;
};

class Machine {
public:
    static constexpr std::uint32_t ramPattern = 0xDEAD'BEEF;
    static constexpr std::uint32_t exceptionEntryCycles = 15;
    static constexpr std::uint32_t exceptionReturnCycles = 10;  // estimate: the core's table gives none
    static constexpr std::uint32_t ioPortRefund = 1;            // I/O port accesses take 1 cycle, not 2

    Machine(const FirmwareImage& image, MachineOptions options);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Empty when the machine was set up; else why not.
    const std::string& setupError() const { return setupError_; }

    // Runs until a pass ends, cycles() reaches untilCycle, or the core halts or faults.
    StopReason run(std::uint64_t untilCycle);
    // A reason the run stopped other than a pass end or deadline.
    const std::string& stopMessage() const { return stopMessage_; }

    void setButtons(const sim::Buttons& buttons);

    std::uint64_t cycles() const { return cycles_; }
    std::uint32_t coreHz() const { return syscon_.coreHz(); }
    // Device time since power-on and since the last reset, in nanoseconds.
    std::uint64_t timeNs() const;
    std::uint64_t timeNsSinceReset() const { return timeNs() - resetNs_; }
    std::uint64_t passes() const { return passes_; }
    std::uint64_t systemResets() const { return systemResets_; }
    bool countsPasses() const { return passAddress_ != noAddress; }

    const model::LcdController& lcd() const { return lcd_; }
    const LcdBus& lcdBus() const { return lcdBus_; }
    const std::string& serial() const { return serial_; }
    const std::vector<HardFaultRecord>& hardFaults() const { return hardFaults_; }
    Log& log() { return log_; }
    Profiler* profiler() { return profiler_.get(); }
    const FirmwareImage& image() const { return image_; }
    // The flash penalty in force now.
    std::uint32_t flashPenalty() const;

    // Host view of memory (flash and RAM only; 0 elsewhere) and registers, for tests and tools.
    std::uint32_t readWord(std::uint32_t address) const;
    std::uint32_t reg(int unicornRegister) const;

    // Debugging (machine_debug.cpp). Breakpoints, watchpoints and single
    // steps stop run() with StopReason::debug before the instruction; with
    // stopOnHardFault, a HardFault stops it at the handler, the frame stacked.
    // Registers by number: r0-r15, xPSR, MSP, PSP, PRIMASK, CONTROL.
    static constexpr int debugRegisters = 21;
    std::uint32_t debugRegister(int number) const;
    bool setDebugRegister(int number, std::uint32_t value);
    // Reads memory and peripheral registers without running the core; false
    // if some byte has nothing behind it.
    bool debugRead(std::uint32_t address, std::uint8_t* bytes, std::uint32_t count);
    bool debugWrite(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count);
    bool setBreakpoint(std::uint32_t address, bool on);
    // kind: 1 stores, 2 loads, 3 both.
    bool setWatchpoint(std::uint32_t address, std::uint32_t length, int kind, bool on);
    void setStepping(bool on);
    void setStopOnHardFault(bool on);
    // The next run() does not stop before the instruction at the PC (the one
    // it stopped before).
    void resumeFromDebugStop();
    const DebugStop& debugStop() const;
    // A system reset as the reset pin gives it (RAM refilled, the core at its vector).
    void debugReset();

    // Snapshots (machine_state.cpp): the whole machine as named sections, and
    // back into a machine made from the same image (false with a message
    // when they do not fit; the machine is then not to be run).
    using StateSections = std::map<std::string, std::vector<std::uint8_t>>;
    void saveState(StateSections& sections) const;
    bool loadState(const StateSections& sections, std::string& error);

    // Callbacks from the core (public for the C trampolines).
    void onDebugInstruction(std::uint32_t address);
    void onBlock(std::uint32_t address, std::uint32_t size);
    void onInterrupt(std::uint32_t number);
    bool onUnmapped(int type, std::uint32_t address, int size, std::int64_t value);
    std::uint64_t onRead(int window, std::uint32_t offset, unsigned size);
    void onWrite(int window, std::uint32_t offset, unsigned size, std::uint32_t value);
    std::uint64_t onLenientRead(std::uint32_t address, unsigned size);
    void onLenientWrite(std::uint32_t address, unsigned size, std::uint32_t value);

private:
    static constexpr std::uint32_t noAddress = 0xFFFF'FFFFu;
    enum class Pending : std::uint8_t { none, passEnd, deadline, halt, fault, reset, debug };
    struct Window {
        std::uint32_t base;
        std::uint32_t size;
        Peripheral* device;
        int clockBit;  // SYSAHBCLKCTRL bit the block needs, or -1
        bool ioPort;
    };
    struct MemoryFault {
        bool pending = false;
        bool hardFault = false;  // true: a bus fault the firmware gets; false: stop the run
        std::uint32_t pc = 0;
        std::string message;
    };

    void setUp();
    void mapMemory();
    void powerOn();
    void systemReset();
    void resetCore();
    void fillRam();

    void requestStop(Pending why, const std::string& message = {});
    void wake();
    void resetPeripherals();
    void decode(BlockInfo& b, std::uint32_t address, std::uint32_t size);
    void writePc(std::uint32_t address);
    bool tryTakeException(std::uint32_t address);
    bool enterException(int exception, std::uint32_t returnAddress);
    void returnFromException();
    void hardFault(std::uint32_t pc, const std::string& reason);
    void idle(std::uint32_t address);
    void stopBefore(std::uint32_t address);
    bool sleep();
    void coreClockChanged(std::uint32_t hz);
    void ioPortAccess();

    std::array<std::uint32_t, 16> coreRegisters() const;
    std::uint32_t faultingPc(std::uint32_t address) const;
    std::string where(std::uint32_t pc) const;
    void unmodelled(const Window* w, std::uint32_t address, unsigned size, bool write, std::uint32_t value);
    const std::uint8_t* hostCode(std::uint32_t address, std::uint32_t size) const;
    std::uint8_t* hostRam(std::uint32_t address, std::uint32_t size);
    bool writeStack(std::uint32_t address, const std::uint32_t* words, std::size_t count);
    bool readStack(std::uint32_t address, std::uint32_t* words, std::size_t count) const;
    std::uint32_t branchPenalty(std::uint32_t target) const { return target < map::flashSize ? flashPenalty() : 0u; }
    struct DebugState;
    void updateDebugHook();
    void debugStopped();
    void debugHardFault(std::uint32_t pc, const std::string& reason);

    FirmwareImage image_;
    MachineOptions options_;
    std::string setupError_;
    uc_struct* uc_ = nullptr;

    // Memories, owned by the host (mapped into the core).
    std::vector<std::uint8_t> flash_, ram_, sram1_, usbRam_;

    std::uint64_t cycles_ = 0;
    // The cycle count when the executing block began. Devices read time from
    // here, so that an event due inside a block (taken at the next block) is
    // never seen by a read before it.
    std::uint64_t blockStartCycles_ = 0;
    Log log_;
    Scheduler scheduler_;
    int deadlineEvent_ = -1, attentionEvent_ = -1;
    model::LcdController lcd_;
    Nvic nvic_;
    SysTick sysTick_;
    Scb scb_;
    Syscon syscon_;
    FlashCtrl flashCtrl_;
    Iocon iocon_;
    Gpio gpio_;
    LcdBus lcdBus_;
    Pint pint_;
    Usart0 usart0_;
    std::unique_ptr<Peripheral> scs_;
    std::vector<Window> windows_;
    struct CallbackData {
        Machine* machine;
        std::uint32_t value;  // window index, or base of a lenient page
    };
    std::deque<CallbackData> callbackData_;  // stable addresses for the core's callbacks

    BlockCache blocks_;
    std::unique_ptr<Profiler> profiler_;
    std::unique_ptr<Tracer> tracer_;

    // Run state.
    std::uint32_t pc_ = 0;
    Pending pending_ = Pending::none;
    std::string stopMessage_;
    MemoryFault memoryFault_;
    bool resetRequested_ = false;
    std::uint32_t maskedWakes_ = 0;  // WFI returning at once with PRIMASK set and an interrupt pending
    std::uint32_t passAddress_ = noAddress;
    bool passSeen_ = false;        // the pass end at passAddress_ is counted; the block has not run yet
    std::uint32_t blockAddress_ = 0, blockSize_ = 0;  // the block executing now
    std::int32_t blockFunction_ = -1;
    BlockEnd previousEnd_ = BlockEnd::none;
    std::uint32_t previousEndAddress_ = 0;
    std::uint64_t passes_ = 0;
    std::uint64_t systemResets_ = 0;
    std::string serial_;
    std::vector<HardFaultRecord> hardFaults_;
    sim::Buttons buttons_;

    // Device time: nanoseconds up to the last clock change, and the cycle count then.
    std::uint64_t nsAtClockChange_ = 0;
    std::uint64_t cyclesAtClockChange_ = 0;
    std::uint32_t hz_ = Syscon::ircHz;
    std::uint64_t resetNs_ = 0;

    // Debugging: what the block now executing was charged, and the block end
    // before it, to take back when a debugger stops the core inside it.
    std::shared_ptr<DebugState> debug_;  // shared: the type is complete only in machine_debug.cpp
    std::uint32_t blockCharge_ = 0;
    BlockEnd endBeforeBlock_ = BlockEnd::none;
    std::uint32_t endAddressBeforeBlock_ = 0;
    bool pcRedirected_ = false;  // the PC was written since the block began
    bool stoppedBeforeBlock_ = false;  // the core stopped before running the block at blockStopPc_
    std::uint32_t blockStopPc_ = 0;
};

}  // namespace emu
