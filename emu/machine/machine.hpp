#pragma once
// The emulated console: a Cortex-M0+ core (core/cpu.hpp: the own
// interpreter or Unicorn), flash and RAM, the peripheral models on the bus,
// the LCD on GPIO pins, and the cycle count that drives the peripherals and
// the device clock.
//
// The core runs until the end of a pass of the frame loop (entry of the
// firmware's pass function), a cycle deadline, a halt or a fault. The
// exception unit (core/exception_unit.hpp) takes exceptions at instruction
// boundaries (between translated blocks on Unicorn). Peripherals get the
// cycle of each access and each event its due cycle.
//
// Time is the count of core cycles (core/thumb_decode.hpp) at the clock the
// firmware set up, with flash wait states charged by the flash model
// (flash_model.hpp). By default the wait states are FLASHTIM of FLASHCFG,
// the ones the firmware chose: 2 at reset and at 48 MHz.
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus.hpp"
#include "emu/core/cpu.hpp"
#include "emu/core/exception_unit.hpp"
#include "debug_run.hpp"
#include "boards/common/console.hpp"
#include "emu/image/firmware_image.hpp"
#include "flash_model.hpp"
#include "emu/peripherals/flash_ctrl.hpp"
#include "emu/peripherals/gpio.hpp"
#include "emu/peripherals/iocon.hpp"
#include "emu/peripherals/lcd_bus.hpp"
#include "models/lcd/lcd_controller.hpp"
#include "log.hpp"
#include "emu/peripherals/nvic.hpp"
#include "emu/peripherals/pint.hpp"
#include "emu/profile/profiler.hpp"
#include "emu/peripherals/scb.hpp"
#include "scheduler.hpp"
#include "stop_reason.hpp"
#include "models/state_archive.hpp"
#include "emu/peripherals/syscon.hpp"
#include "emu/peripherals/systick.hpp"
#include "time_base.hpp"
#include "emu/profile/tracer.hpp"
#include "emu/peripherals/usart.hpp"

namespace emu {

struct MachineOptions {
    // Unmodelled peripheral addresses read as zero (logged) instead of stopping the run.
    bool lenient = false;
    // The CPU core that runs the firmware.
    CoreKind core = CoreKind::own;
    // The own core runs straight runs of code as blocks (the same cycles and
    // effects without; only the host time differs).
    bool ownBlocks = true;
    // ... and translates blocks into host code where that is built
    // (OwnCpu::nativeBuilt; again the same cycles and effects), each one
    // once it has been entered whole ownNativeAfter times.
    bool ownNative = true;
    unsigned ownNativeAfter = 8;
    // Flash wait states W of the flash model; negative: the ones set in
    // FLASHCFG (FLASHTIM).
    int flashPenalty = -1;
    // How flash wait states are charged (flash_model.hpp).
    FlashModel flashModel = FlashModel::prefetch;
    bool profile = false;
    std::uint64_t traceInstructions = 0;
    std::FILE* traceOut = stderr;
    // The function whose entry ends a pass of the frame loop.
    std::string passFunction = "crossfade_pass_end";
    std::function<void(char)> serialOut;                 // each byte sent on USART0
    std::function<void(const std::string&)> logOut;      // warnings and fault reports
};

struct HardFaultRecord {
    std::string reason;
    std::uint32_t pc;
    std::uint64_t cycle;
};

class DebugAccess;

class Machine final : private CpuHost, private StackMemory {
public:
    static constexpr std::uint32_t ramPattern = 0xDEAD'BEEF;
    static constexpr std::uint32_t exceptionEntryCycles = ExceptionUnit::entryCycles;
    static constexpr std::uint32_t exceptionReturnCycles = ExceptionUnit::returnCycles;
    static constexpr std::uint32_t ioPortRefund = 1;  // I/O port accesses take 1 cycle, not 2
    // The PC of a locked-up ARMv6-M core: it fetches from here (never-execute
    // space) until a reset.
    static constexpr std::uint32_t lockupAddress = 0xFFFF'FFFEu;

    Machine(const FirmwareImage& image, MachineOptions options);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Empty when the machine was set up; else why not.
    const std::string& setupError() const { return setupError_; }

    // Runs until a pass ends, cycles() reaches untilCycle, or the core halts
    // or faults (passEnd, deadline, halted, fault; a locked-up core is
    // halted). A debugger's run (debug_access.hpp) stops for its own reasons too.
    StopReason run(std::uint64_t untilCycle);
    // A reason the run stopped other than a pass end or deadline.
    const std::string& stopMessage() const { return stopMessage_; }

    void setButtons(const sim::Buttons& buttons);

    std::uint64_t cycles() const { return clock_.cycles; }
    std::uint32_t coreHz() const { return syscon_.coreHz(); }
    // Device time since power-on and since the last reset, in nanoseconds.
    std::uint64_t timeNs() const { return time_.ns(clock_.cycles); }
    std::uint64_t timeNsSinceReset() const { return timeNs() - resetNs_; }
    std::uint64_t passes() const { return passes_; }
    std::uint64_t systemResets() const { return systemResets_; }
    bool countsPasses() const { return passAddress_ != noAddress; }

    const model::LcdController& lcd() const { return lcd_; }
    const LcdBus& lcdBus() const { return lcdBus_; }
    LcdBus& lcdBus() { return lcdBus_; }
    // The last serialTail bytes sent on USART0 (all of them go to serialOut as they are sent).
    static constexpr std::size_t serialTail = 64 * 1024;
    const std::string& serial() const { return serial_; }
    // The first HardFaults and the latest one (back()); hardFaultCount() counts them all.
    static constexpr std::size_t keptHardFaults = 64;
    static constexpr std::size_t maxFaultReason = 4096;  // bytes of a reason a snapshot may hold
    const std::vector<HardFaultRecord>& hardFaults() const { return hardFaults_; }
    std::uint64_t hardFaultCount() const { return hardFaultCount_; }
    Log& log() { return log_; }
    Profiler* profiler() { return profiler_.get(); }
    const FirmwareImage& image() const { return image_; }
    CoreKind coreKind() const { return options_.core; }
    // The core (null when the machine was not set up).
    const Cpu* cpu() const { return cpu_.get(); }
    Cpu* cpu() { return cpu_.get(); }
    FlashModel flashModel() const { return options_.flashModel; }
    // The flash wait states in force now.
    std::uint32_t flashPenalty() const;

    // Snapshots (machine_state.cpp): the whole machine as named sections, and
    // back into a machine made from the same image (false with a message
    // when they do not fit; the machine is then not to be run).
    using StateSections = std::map<std::string, std::vector<std::uint8_t>>;
    // A snapshot that does not fit (a section missing, unknown or damaged, a
    // value the models cannot hold) leaves the machine as it was.
    void saveState(StateSections& sections) const;
    bool loadState(const StateSections& sections, std::string& error);

    // Host view of memory (flash and RAM only; 0 elsewhere) and registers, for tests and tools.
    std::uint32_t readWord(std::uint32_t address) const override;
    std::uint32_t reg(CoreRegister r) const;

private:
    friend class DebugAccess;
    static constexpr std::uint32_t noAddress = 0xFFFF'FFFFu;

    // CpuHost.
    BusResult busRead(std::uint32_t address, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    BusResult busWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint64_t now) override;
    void boundary(std::uint32_t pc) override;
    bool watched(std::uint32_t pc) override;
    void event(const CoreEvent& e) override;
    void dataAccess(std::uint32_t address, unsigned size, bool write, std::uint32_t pc) override;
    void executed(std::uint32_t pc, std::uint32_t size, std::uint32_t cycles, BlockEnd end, bool taken) override;
    // StackMemory.
    bool writeStack(std::uint32_t address, const std::uint32_t* words, std::size_t count) override;
    bool readStack(std::uint32_t address, std::uint32_t* words, std::size_t count) const override;

    // A model of the machine: its snapshot section, the block a reset
    // resets, and the bus window that block answers.
    struct Part {
        const char* tag = nullptr;  // snapshot section, or none
        void* model = nullptr;
        void (*state)(void* model, state::Archive& a) = nullptr;
        Peripheral* device = nullptr;  // reset at a reset; on the bus when size is not 0
        std::uint32_t base = 0, size = 0;
        int clockBit = -1;  // SYSAHBCLKCTRL bit it needs, or -1
        bool ioPort = false;
    };
    // A part with a snapshot section: the model's state(Archive&).
    template <typename Model>
    static Part saved(const char* tag, Model& model, Peripheral* device = nullptr) {
        return {tag, &model, [](void* m, state::Archive& a) { static_cast<Model*>(m)->state(a); }, device};
    }
    static Part onBus(Part p, std::uint32_t base, std::uint32_t size, int clockBit, bool ioPort = false) {
        p.base = base;
        p.size = size;
        p.clockBit = clockBit;
        p.ioPort = ioPort;
        return p;
    }

    void setUp();
    bool applyState(const StateSections& sections, std::string& error);
    // The core's registers and the run state as snapshot sections (machine_state.cpp).
    void coreState(state::Archive& a, std::array<std::uint32_t, coreRegisterCount>& values);
    void runState(state::Archive& a);
    // The loaded models agree with one another; else why not.
    bool modelsAgree(std::string& error) const;
    // The pins of port the buttons drive, and their levels.
    static void buttonDrive(const sim::Buttons& b, int port, std::uint32_t& driven, std::uint32_t& levels);
    void powerOn();
    void systemReset();
    void resetCore();
    void fillRam();
    void resetPeripherals();
    void updateFlashTiming();
    void updateWatched();
    // What happened in the pass that ends now (for the profiler), and starts the next.
    std::string passEvents();

    // The run stops for why (a later reason of a higher rank replaces it), or
    // resets the system and goes on.
    void requestStop(StopReason why, const std::string& message = {});
    void requestReset();
    // The rank of what the run will do at its next stop: -1 nothing.
    int pendingRank() const;
    bool stopPending() const { return pending_.has_value() || resetPending_; }
    void wake();
    void runDueEvents();
    bool takeException(int exception, std::uint32_t returnAddress);
    void noteEntry(const ExceptionUnit::Result& r, std::uint32_t returnAddress);
    void hardFault(std::uint32_t pc, const std::string& reason);
    // The core locks up: PC at lockupAddress, the run stops and every later
    // run stops at once with the same message, until a reset.
    void lockUp(const std::string& message);
    void idle(std::uint32_t pc);
    bool sleep(std::uint32_t pc);
    void coreClockChanged(std::uint32_t hz);
    BusResult deviceAccess(bool write, std::uint32_t address, unsigned size, std::uint32_t& value, std::uint64_t now);

    std::string where(std::uint32_t pc) const;
    void unmodelled(const Bus::Window* w, std::uint32_t address, unsigned size, bool write, std::uint32_t value);
    const std::uint8_t* hostCode(std::uint32_t address, std::uint32_t size) const;
    std::uint8_t* hostMemory(std::uint32_t address, std::uint32_t size);
    std::uint8_t* hostRam(std::uint32_t address, std::uint32_t size);

    FirmwareImage image_;
    MachineOptions options_;
    std::string setupError_;

    // Memories, owned by the host (the core reads and writes them directly).
    std::vector<std::uint8_t> flash_, ram_, sram1_, usbRam_;

    CoreClock clock_;
    TimeBase time_{Syscon::ircHz};
    Log log_;
    Scheduler scheduler_;
    int deadlineEvent_ = -1;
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
    // Every model but the core, in the order a snapshot loads them and a reset resets them.
    std::vector<Part> parts_;
    Bus bus_{syscon_};
    ExceptionUnit exceptions_;
    std::unique_ptr<Cpu> cpu_;

    std::unique_ptr<Profiler> profiler_;
    std::unique_ptr<Tracer> tracer_;

    // Run state.
    std::optional<StopReason> pending_;
    bool resetPending_ = false;
    std::string stopMessage_;
    std::string lockup_;  // why the core is locked up (empty: it is not)
    bool resetRequested_ = false;
    std::uint32_t maskedWakes_ = 0;  // WFI returning at once with PRIMASK set and an interrupt pending
    std::uint32_t passAddress_ = noAddress;
    std::uint32_t flashTimingWaits_ = ~0u;
    BlockEnd previousEnd_ = BlockEnd::none;
    std::uint32_t previousEndAddress_ = 0;
    std::uint64_t passes_ = 0;
    std::uint64_t systemResets_ = 0;
    std::string serial_;
    std::vector<HardFaultRecord> hardFaults_;
    std::uint64_t hardFaultCount_ = 0;
    sim::Buttons buttons_;
    // For the profiler's passes: buttons pressed (not held before) in the
    // pass, and the resets and HardFaults when it began.
    sim::Buttons pressedInPass_;
    std::uint64_t resetsAtPassStart_ = 0, faultsAtPassStart_ = 0;
    std::uint64_t resetNs_ = 0;
    // Snapshots: the last run stopped at the pass function, its pass counted;
    // a machine loaded from there runs it without counting it again.
    bool stoppedAtPass_ = false;
    bool resumeAtPass_ = false;

    // The debugger's run while one runs the machine (debug_access.hpp).
    DebugRun* debugRun_ = nullptr;
};

}  // namespace emu
