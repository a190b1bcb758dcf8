/*
 * Runs a firmware image on the Unicorn CPU core and supplies what surrounds it: memory,
 * peripherals, time, exceptions and reset. run starts the core, and callbacks bring control back:
 * onBlock charges cycles, runs due events and takes interrupts, onInterrupt handles what the core
 * raises, and onRead and onWrite serve the peripherals. A callback records why to stop through
 * requestStop; run acts on that reason once the core has returned. cycles_ is the clock that they
 * share, and it moves ahead by a block's whole cost before the block executes.
 */
#include "machine.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>

#include "access_locator.hpp"

namespace emu {

namespace {

// An address that no block starts at: uc_emu_start runs until we stop it.
constexpr std::uint64_t noUntil = 0xFFFF'FFFEu;
// Values for LR on exception entry; a branch to one of them is the exception return. Both name the
// main stack.
constexpr std::uint32_t excReturnThread = 0xFFFF'FFF9u;
constexpr std::uint32_t excReturnHandler = 0xFFFF'FFF1u;
constexpr std::uint32_t xpsrThumb = 1u << 24;
// Bit 9 of the stacked status word records that 4 bytes were skipped to align the frame.
constexpr std::uint32_t xpsrStackPadded = 1u << 9;
constexpr std::uint32_t flagsMask = 0xF000'0000u;
// run looks for these two encodings to tell a sleeping core from one that stopped unexpectedly.
constexpr std::uint16_t wfiInstruction = 0xBF30, wfeInstruction = 0xBF20;
constexpr std::uint32_t lenientPageSize = 0x400;  // the core's page size with the M0 model
// The number of wakes in a row with interrupts masked that sleep accepts before it calls the
// firmware stuck.
constexpr std::uint32_t maskedWakeLimit = 1000;

// Interrupt numbers the core raises.
constexpr std::uint32_t intSvc = 2, intUnaligned = 4, intBreakpoint = 7, intExceptionExit = 8;

std::string hex(std::uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", v);
    return t;
}

// SysTick, NVIC and SCB share one window of the system control space.
class SystemControlSpace final : public Peripheral {
public:
    // The cycle counter is held by reference, so an access uses its value at that moment.
    SystemControlSpace(SysTick& sysTick, Nvic& nvic, Scb& scb, const std::uint64_t& cycles)
        : sysTick_(sysTick), nvic_(nvic), scb_(scb), cycles_(cycles) {}
    const char* name() const override { return "system control space"; }
    // Empty because Machine::resetPeripherals resets the three devices behind this window itself.
    void reset() override {}
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override {
        // Brings the timer up to the present before the access, whichever device it goes to, so
        // that no register is used against an old count.
        sysTick_.advance(cycles_);
        // SysTick and SCB get offsets from their own start, the NVIC gets the window's: 0xD04
        // reaches the SCB as 0x04, while 0x180 reaches the NVIC unchanged.
        if (offset >= 0x010 && offset < 0x020) return sysTick_.read(offset - 0x010, size, value);
        if (offset >= 0x100 && offset < 0x500) return nvic_.read(offset, size, value);
        if (offset >= 0xD00 && offset < 0xD40) return scb_.read(offset - 0xD00, size, value);
        return false;
    }
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value) override {
        sysTick_.advance(cycles_);
        if (offset >= 0x010 && offset < 0x020) return sysTick_.write(offset - 0x010, size, value);
        if (offset >= 0x100 && offset < 0x500) return nvic_.write(offset, size, value);
        if (offset >= 0xD00 && offset < 0xD40) return scb_.write(offset - 0xD00, size, value);
        return false;
    }

private:
    SysTick& sysTick_;
    Nvic& nvic_;
    Scb& scb_;
    const std::uint64_t& cycles_;
};

// What the memory callbacks get back as their user pointer. value is an index into windows_ for a
// peripheral window and the page's address for a lenient page. The layout must match the entries
// of callbackData_, whose addresses are cast to this type.
struct Data {
    Machine* machine;
    std::uint32_t value;
};

// A plain function, since the core library takes C callbacks; user is the Machine that was given
// to uc_hook_add.
void blockHook(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
    static_cast<Machine*>(user)->onBlock(static_cast<std::uint32_t>(address), size);
}
void interruptHook(uc_engine*, std::uint32_t number, void* user) { static_cast<Machine*>(user)->onInterrupt(number); }
bool unmappedHook(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t value, void* user) {
    return static_cast<Machine*>(user)->onUnmapped(static_cast<int>(type), static_cast<std::uint32_t>(address), size, value);
}
// offset counts from the start of the mapped window; the index in value leads onRead to its base.
std::uint64_t windowRead(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
    const auto* d = static_cast<const Data*>(user);
    return d->machine->onRead(static_cast<int>(d->value), static_cast<std::uint32_t>(offset), size);
}
void windowWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
    const auto* d = static_cast<const Data*>(user);
    d->machine->onWrite(static_cast<int>(d->value), static_cast<std::uint32_t>(offset), size, static_cast<std::uint32_t>(value));
}
// Here value is the page address, so page 0x40010000 and offset 0x24 give 0x40010024.
std::uint64_t lenientRead(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
    const auto* d = static_cast<const Data*>(user);
    return d->machine->onLenientRead(d->value + static_cast<std::uint32_t>(offset), size);
}
void lenientWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
    const auto* d = static_cast<const Data*>(user);
    d->machine->onLenientWrite(d->value + static_cast<std::uint32_t>(offset), size, static_cast<std::uint32_t>(value));
}

}  // namespace

// The lambdas are the peripherals' ways back into the machine. setUp comes last because its resets
// already call some of them, and the members they use must exist by then.
Machine::Machine(const FirmwareImage& image, MachineOptions options)
    : image_(image),
      options_(std::move(options)),
      sysTick_(blockStartCycles_, scheduler_, nvic_, log_),
      scb_(nvic_, log_,
           [this] {
               // The reset is just noted here, since this runs inside a register write of the
               // firmware. wake makes onBlock look at the flag before the next block.
               resetRequested_ = true;
               wake();
           }),
      syscon_(cycles_, log_,
              {[this](std::uint32_t hz) { coreClockChanged(hz); },
               [this](int channel, int port, int pin) { pint_.select(channel, port, pin); }, {}}),
      flashCtrl_(log_),
      iocon_([this] {
          for (int p = 0; p < Gpio::ports; ++p) gpio_.setPulls(p, iocon_.pulledUp(p), iocon_.pulledDown(p));
      }),
      lcdBus_(gpio_, lcd_),
      pint_(gpio_, nvic_, log_),
      usart0_(syscon_, log_, [this](char c) {
          serial_ += c;
          if (options_.serialOut) options_.serialOut(c);
      }) {
    log_.setSink(options_.logOut);
    deadlineEvent_ = scheduler_.add([this](std::uint64_t) { requestStop(Pending::deadline); });
    // Does nothing when it runs. Scheduling it at cycle 0 makes the scheduler due, which is how
    // wake gets onBlock to look for pending work.
    attentionEvent_ = scheduler_.add([](std::uint64_t) {});
    setUp();
}

Machine::~Machine() {
    // debug_ goes first, while the core is still open. The memory vectors go after this body, so
    // the core is closed before the memory it was mapped to is freed.
    debug_.reset();
    if (uc_ != nullptr) uc_close(uc_);
}

// A failure leaves its text in setupError_ and skips the rest; run then reports it as a fault
// without touching the core.
void Machine::setUp() {
    // These four vectors must not be resized later, because the core works directly on their
    // storage. Flash beyond the image reads as erased, and the image must not be larger than the
    // flash.
    flash_.assign(map::flashSize, 0xFF);
    std::copy(image_.flash.begin(), image_.flash.end(), flash_.begin());
    ram_.assign(map::ramSize, 0);
    sram1_.assign(map::sram1Size, 0);
    usbRam_.assign(map::usbRamSize, 0);

    uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_);
    if (err != UC_ERR_OK) {
        uc_ = nullptr;
        setupError_ = std::string("cannot start the CPU core: ") + uc_strerror(err);
        return;
    }
    // The M0 model gives ARMv6-M; the MCLASS mode flag would give an M33.
    err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0);
    if (err != UC_ERR_OK) {
        setupError_ = std::string("cannot select the Cortex-M0 model: ") + uc_strerror(err);
        return;
    }
    // Comes after the choice of model, which the library accepts only before other work on the
    // engine.
    mapMemory();
    if (!setupError_.empty()) return;

    uc_hook h;
    // A begin of 1 above an end of 0 tells the library to call the hook for every address.
    err = uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(blockHook), this, 1, 0);
    if (err == UC_ERR_OK) err = uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(interruptHook), this, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(uc_, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_WRITE_PROT | UC_HOOK_MEM_FETCH_PROT,
                          reinterpret_cast<void*>(unmappedHook), this, 1, 0);
    if (err != UC_ERR_OK) {
        setupError_ = std::string("cannot hook the CPU core: ") + uc_strerror(err);
        return;
    }

    blocks_.addRegion(map::flashBase, map::flashSize);
    blocks_.addRegion(map::ramBase, map::ramSize);
    if (auto a = image_.symbols.findDemangled(options_.passFunction)) passAddress_ = *a;
    if (options_.profile) profiler_ = std::make_unique<Profiler>(image_.symbols);
    if (options_.traceInstructions > 0)
        tracer_ = std::make_unique<Tracer>(image_.symbols, options_.traceInstructions, options_.traceOut);
    // Has to be last: it writes core registers and reads the first stack pointer and PC from the
    // flash prepared above.
    powerOn();
}

void Machine::mapMemory() {
    const auto mapHost = [&](std::uint32_t base, std::vector<std::uint8_t>& buffer, std::uint32_t perms) {
        // The first failure sticks: later calls do nothing, so its message is kept.
        if (!setupError_.empty()) return;
        const uc_err err = uc_mem_map_ptr(uc_, base, buffer.size(), perms, buffer.data());
        if (err != UC_ERR_OK) setupError_ = std::string("cannot map memory at ") + hex(base) + ": " + uc_strerror(err);
    };
    // Mapped without write permission, so a store to flash ends up in onUnmapped as a protection
    // fault.
    mapHost(map::flashBase, flash_, UC_PROT_READ | UC_PROT_EXEC);
    mapHost(map::ramBase, ram_, UC_PROT_ALL);
    mapHost(map::sram1Base, sram1_, UC_PROT_ALL);
    mapHost(map::usbRamBase, usbRam_, UC_PROT_ALL);

    // Made before windows_, which takes its raw pointer. It is given blockStartCycles_, because
    // cycles_ already includes the block that is running.
    scs_ = std::make_unique<SystemControlSpace>(sysTick_, nvic_, scb_, blockStartCycles_);
    // The number after the device is its clock bit, -1 where no clock is checked; the last flag
    // marks devices on the I/O port, whose accesses are cheaper. The callbacks keep indices into
    // this list, so its order must not change once mapped.
    windows_ = {
        {map::usart0Base, map::apbBlockSize, &usart0_, Syscon::usart0Clock, false},
        {map::flashCtrlBase, map::apbBlockSize, &flashCtrl_, -1, false},
        {map::ioconBase, map::apbBlockSize, &iocon_, Syscon::ioconClock, false},
        {map::sysconBase, map::apbBlockSize, &syscon_, -1, false},
        {map::gpioBase, map::gpioSize, &gpio_, Syscon::gpioClock, true},
        {map::pintBase, map::pintSize, &pint_, Syscon::pintClock, true},
        {map::scsBase, map::scsSize, scs_.get(), -1, false},
    };
    for (std::size_t i = 0; i < windows_.size() && setupError_.empty(); ++i) {
        callbackData_.push_back({this, static_cast<std::uint32_t>(i)});
        // The core keeps this pointer for as long as the window is mapped. callbackData_ must
        // therefore leave its elements in place when it grows, as it also does in onUnmapped.
        void* data = &callbackData_.back();
        const uc_err err = uc_mmio_map(uc_, windows_[i].base, windows_[i].size, windowRead, data, windowWrite, data);
        if (err != UC_ERR_OK)
            setupError_ = std::string("cannot map ") + windows_[i].device->name() + ": " + uc_strerror(err);
    }
}

// --- Power and reset --------------------------------------------------------

void Machine::fillRam() {
    // RAM gets a pattern rather than zeros, so firmware that relies on cleared memory without
    // clearing it behaves visibly wrong.
    for (auto* memory : {&ram_, &sram1_, &usbRam_})
        for (std::size_t i = 0; i + 4 <= memory->size(); i += 4) std::memcpy(memory->data() + i, &ramPattern, 4);
}

void Machine::resetPeripherals() {
    nvic_.reset();
    sysTick_.reset();
    scb_.reset();
    syscon_.reset();
    flashCtrl_.reset();
    iocon_.reset();
    gpio_.reset();
    pint_.reset();
    usart0_.reset();
    // The pins have just been reset, so buttons that are held down must be applied again.
    setButtons(buttons_);
}

void Machine::powerOn() {
    fillRam();
    // The display bus is deaf while the pins take their reset levels, so those changes do not
    // reach the display as bus traffic. systemReset leaves it listening.
    lcdBus_.setDeaf(true);
    resetPeripherals();
    lcdBus_.setDeaf(false);
    resetCore();
}

// Runs from run, with the core stopped. cycles_ goes on counting across the reset, and flash keeps
// its contents and its decoded blocks.
void Machine::systemReset() {
    ++systemResets_;
    if (tracer_) tracer_->onEvent(cycles_, "system reset");
    fillRam();
    // Code translated from RAM is gone with its contents.
    for (const auto& [base, size] : {std::pair{map::ramBase, map::ramSize}, std::pair{map::sram1Base, map::sram1Size},
                                     std::pair{map::usbRamBase, map::usbRamSize}})
        uc_ctl_remove_cache(uc_, base, static_cast<std::uint64_t>(base) + size);
    // Costs decoded from RAM code belong to contents that fillRam has overwritten.
    blocks_.clearRegion(map::ramBase);
    resetPeripherals();
    // Follows the reset of the peripherals, so that the note is made on the state the reset has
    // left.
    syscon_.noteSystemReset();
    // Marks the moment of the reset, as the running time itself does not start over.
    resetNs_ = timeNs();
    resetCore();
}

void Machine::resetCore() {
    const int general[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                           UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                           UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12};
    // The firmware gets recognisable junk in R0 to R12, not zeros that it might come to depend on.
    for (int r : general) uc_reg_write(uc_, r, &ramPattern);
    const std::uint32_t lr = 0xFFFF'FFFFu, zero = 0;
    uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
    uc_reg_write(uc_, UC_ARM_REG_CONTROL, &zero);
    uc_reg_write(uc_, UC_ARM_REG_PRIMASK, &zero);
    uc_reg_write(uc_, UC_ARM_REG_IPSR, &zero);
    uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &zero);
    // A Cortex-M starts with its stack pointer from word 0 and its PC from word 4. Bit 0 of the
    // latter is the Thumb mark; pc_ is kept even, and run sets the bit again.
    const std::uint32_t sp = readWord(0);
    uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
    pc_ = readWord(4) & ~1u;
    // Nothing branched to the first block, so it is charged no branch cost.
    previousEnd_ = BlockEnd::none;
    passSeen_ = false;
    blockAddress_ = pc_;
    blockSize_ = 0;
    maskedWakes_ = 0;
    if (profiler_) profiler_->onReset();
}

void Machine::setButtons(const sim::Buttons& b) {
    buttons_ = b;
    namespace button = map::button;
    // The code below groups the pins by fixed port numbers, so the build fails if a button moves
    // to another port.
    static_assert(button::aPort == 1 && button::bPort == 1 && button::resetPort == 0 && button::flashPort == 0);
    const std::uint32_t a = 1u << button::aPin, bb = 1u << button::bPin;
    const std::uint32_t reset = 1u << button::resetPin, flash = 1u << button::flashPin;
    gpio_.setExternal(1, a | bb, (b.a ? a : 0u) | (b.b ? bb : 0u));
    gpio_.setExternal(0, reset | flash, (b.reset ? reset : 0u) | (b.flash ? flash : 0u));
}

// --- Time -------------------------------------------------------------------

std::uint64_t Machine::timeNs() const {
    // 128 bits are needed: cycles times 10^9 passes 2^64 after about 1.8 * 10^10 cycles, some six
    // minutes at 50 MHz. At that clock 500 cycles give 10000 ns.
    const unsigned __int128 elapsed = static_cast<unsigned __int128>(cycles_ - cyclesAtClockChange_) * 1'000'000'000u;
    return nsAtClockChange_ + static_cast<std::uint64_t>(elapsed / hz_);
}

void Machine::coreClockChanged(std::uint32_t hz) {
    // Closes the stretch at the old clock. timeNs needs the old hz_ and the old
    // cyclesAtClockChange_, so both change after this line.
    nsAtClockChange_ = timeNs();
    cyclesAtClockChange_ = cycles_;
    // hz_ keeps its last value, so timeNs does not divide by zero after the halt.
    if (hz == 0) {
        requestStop(Pending::halt, "halted: the core clock was stopped (SYSAHBCLKDIV = 0)");
        return;
    }
    hz_ = hz;
    if (tracer_) tracer_->onEvent(cycles_, "core clock " + std::to_string(hz) + " Hz");
}

std::uint32_t Machine::flashPenalty() const {
    // A negative option means that the flash controller's own setting counts; zero or more
    // replaces it.
    return options_.flashPenalty >= 0 ? static_cast<std::uint32_t>(options_.flashPenalty) : flashCtrl_.waitStates();
}

// --- Running ----------------------------------------------------------------

void Machine::wake() { scheduler_.at(attentionEvent_, 0); }

// Records the reason and wakes the scheduler, so the core stops when onBlock is next entered. The
// rest of the current block still runs unless the caller also calls uc_emu_stop.
void Machine::requestStop(Pending why, const std::string& message) {
    // A fault or halt outranks a pass end or deadline that came with it.
    const auto rank = [](Pending p) {
        switch (p) {
        case Pending::fault: return 4;
        case Pending::halt: return 3;
        case Pending::reset:
        case Pending::debug: return 2;
        case Pending::passEnd: return 1;
        default: return 0;
        }
    };
    // On equal rank the earlier reason stays, so the message tells of the first fault and not of
    // one that followed from it.
    if (pending_ == Pending::none || rank(why) > rank(pending_)) {
        pending_ = why;
        if (!message.empty()) stopMessage_ = message;
    }
    wake();
}

// untilCycle is a point on the cycle counter, not a length. The loop goes on until a pending
// reason maps to a StopReason, and a system reset is dealt with inside it. pc_ keeps the position,
// so a later call carries on from there.
StopReason Machine::run(std::uint64_t untilCycle) {
    if (!setupError_.empty()) {
        stopMessage_ = setupError_;
        return StopReason::fault;
    }
    stopMessage_.clear();
    scheduler_.at(deadlineEvent_, untilCycle);
    for (;;) {
        if (pending_ == Pending::none && cycles_ >= untilCycle) pending_ = Pending::deadline;
        if (pending_ != Pending::none) {
            const Pending p = pending_;
            // Cleared before it is acted on, so the next run, or the next turn after a reset,
            // starts with no reason left over.
            pending_ = Pending::none;
            switch (p) {
            case Pending::reset: systemReset(); continue;
            case Pending::passEnd: return StopReason::passEnd;
            case Pending::deadline: return StopReason::deadline;
            case Pending::halt: return StopReason::halted;
            case Pending::fault: return StopReason::fault;
            case Pending::debug: return StopReason::debug;
            case Pending::none: break;
            }
        }
        memoryFault_ = {};
        stoppedBeforeBlock_ = false;
        // Bit 0 selects Thumb state. The two zeros set no limit on time or instruction count, so
        // the core runs until it is stopped or fails.
        const uc_err err = uc_emu_start(uc_, pc_ | 1u, noUntil, 0, 0);
        // Stopped before a block, the core's PC may still show the last instruction run.
        pc_ = stoppedBeforeBlock_ ? blockStopPc_ : reg(UC_ARM_REG_PC);
        if (pending_ == Pending::debug) debugStopped();
        // Goes ahead of the error code: the callback that asked for the stop has already given the
        // better reason.
        if (pending_ != Pending::none) continue;  // a stop that we asked for
        switch (err) {
        case UC_ERR_OK: {
            // The core stops by itself just after WFI or WFE, so the halfword before pc_ tells
            // why. With pc_ at 0x104 that is 0x102: the word at 0x100 is read and shifted right by
            // 16.
            const std::uint32_t previous = readWord((pc_ - 2) & ~3u) >> (((pc_ - 2) & 2u) * 8);
            const auto halfword = static_cast<std::uint16_t>(previous);
            if (halfword == wfiInstruction || halfword == wfeInstruction) {
                // After a successful sleep the loop restarts the core behind the WFI, and onBlock
                // takes the interrupt that woke it.
                if (!sleep()) requestStop(Pending::halt, "halted: sleeping at " + where(pc_ - 2) + " with nothing left to wake the core");
            } else {
                requestStop(Pending::fault, "the CPU core stopped unexpectedly at " + where(pc_));
            }
            break;
        }
        case UC_ERR_INSN_INVALID: {
            const std::uint32_t w = readWord(pc_ & ~3u) >> ((pc_ & 2u) * 8);
            // Just the halfword is shown: 0xDE00 is formatted as 0x0000DE00, and dropping six
            // characters leaves DE00.
            hardFault(pc_, "undefined instruction " + hex(w & 0xFFFFu).substr(6));
            break;
        }
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_WRITE_PROT:
        case UC_ERR_FETCH_PROT:
            // onUnmapped has noted what kind of failure it was. One that the chip would answer
            // with a HardFault goes to the firmware's handler; the rest end the run.
            if (memoryFault_.pending && memoryFault_.hardFault) hardFault(memoryFault_.pc, memoryFault_.message);
            else requestStop(Pending::fault, std::string(uc_strerror(err)) + " at " + where(pc_));
            break;
        default: requestStop(Pending::fault, std::string("CPU core error: ") + uc_strerror(err) + " at " + where(pc_)); break;
        }
    }
}

// Fills in what depends on the block alone. The cost of arriving by a branch depends on the block
// before, so onBlock adds it.
void Machine::decode(BlockInfo& b, std::uint32_t address, std::uint32_t size) {
    const std::uint8_t* code = hostCode(address, size);
    BlockCost c;
    if (code != nullptr) c = costOfBlock(code, size);
    else c.cycles = c.instructions = size / 2;
    b.cycles = c.cycles;
    b.instructions = c.instructions;
    b.size = size;
    b.function = image_.symbols.functionAt(address);
    b.end = c.end;
    b.idleLoop = c.idleLoop;
}

// Called before a block executes. The order is fixed: pass end, due events, exceptions, then the
// charge. The early returns leave the block uncharged, so it is counted once, when it really runs.
void Machine::onBlock(std::uint32_t address, std::uint32_t size) {
    pcRedirected_ = false;
    // The end of a pass: stop before the block runs. The core calls this hook
    // again for the same block when it resumes; that call lets it run.
    if (address == passAddress_ && !passSeen_) {
        passSeen_ = true;
        ++passes_;
        if (profiler_) profiler_->onPassEnd(cycles_);
        requestStop(Pending::passEnd);
        stopBefore(address);
        return;
    }
    if (cycles_ >= scheduler_.next()) {
        // Events run ahead of the exception test, so an interrupt that one of them raises is taken
        // before this block.
        scheduler_.runDue(cycles_);
        if (resetRequested_) {
            resetRequested_ = false;
            requestStop(Pending::reset);
        }
        if (pending_ != Pending::none) {
            stopBefore(address);
            return;
        }
    }
    // The block's address becomes the return address, so the block runs after the handler and is
    // charged then.
    if (nvic_.attention() && tryTakeException(address)) return;

    BlockInfo& b = blocks_.at(address);
    // A block cut at another length than last time, as well as one not yet decoded, differs in
    // size.
    if (b.size != size) decode(b, address, size);
    std::uint32_t cost = b.cycles;
    // A conditional branch that was not taken continues at previousEndAddress_ and costs nothing
    // more. If the last block ended at 0x120, going on at 0x120 is free, while going to 0x100 adds
    // 1 plus the penalty there.
    if (previousEnd_ == BlockEnd::conditional) {
        if (address != previousEndAddress_) cost += 1 + branchPenalty(address);
    } else if (previousEnd_ != BlockEnd::none) {
        cost += branchPenalty(address);
    }
    if (profiler_) profiler_->onBlock(address, b.function, cost, previousEnd_ == BlockEnd::call, previousEndAddress_);
    // These three keep this block's charge and how the block before it ended, before the fields
    // are overwritten below.
    blockCharge_ = cost;
    endBeforeBlock_ = previousEnd_;
    endAddressBeforeBlock_ = previousEndAddress_;
    if (tracer_ && tracer_->active()) tracer_->onBlock(cycles_, address, hostCode(address, size), size);
    // Taken before the charge: while the block executes, cycles_ already stands at its end, and
    // the system control space needs a time that the core has reached.
    blockStartCycles_ = cycles_;
    cycles_ += cost;
    previousEnd_ = b.end;
    previousEndAddress_ = address + size;
    blockAddress_ = address;
    blockSize_ = size;
    blockFunction_ = b.function;
    // The block is going to run now, so the next arrival at this address counts as a new pass.
    if (address == passAddress_) passSeen_ = false;
    if (b.idleLoop) idle(address);
}

// Keeps the address itself because the core's PC may lag behind at a block's start; run continues
// from blockStopPc_.
void Machine::stopBefore(std::uint32_t address) {
    stoppedBeforeBlock_ = true;
    blockStopPc_ = address;
    uc_emu_stop(uc_);
}

void Machine::idle(std::uint32_t address) {
    const bool primask = reg(UC_ARM_REG_PRIMASK) != 0;
    // PRIMASK holds back interrupts but not the NMI. With no NMI pending, nothing can end the
    // loop, and the run halts instead of spinning up to its deadline.
    if (primask && !nvic_.isPending(map::exc::nmi)) {
        requestStop(Pending::halt, "halted: the core spins at " + where(address) + " with interrupts masked (PRIMASK set)");
        uc_emu_stop(uc_);
        return;
    }
    // Only an exception can leave the loop: skip to the next event.
    if (nvic_.next(primask) == 0) {
        const std::uint64_t next = scheduler_.next();
        // Time just moves forward. With cycles_ at 1000 and the next event at 48000 it jumps to
        // 48000, and the next turn of the loop runs the event. The run's deadline is an event too,
        // so the jump does not pass it.
        if (next != Scheduler::never && next > cycles_) cycles_ = next;
    }
}

// True means that run should go on, either awake or with a stop pending; false means that nothing
// is left that could wake the core.
bool Machine::sleep() {
    const bool primask = reg(UC_ARM_REG_PRIMASK) != 0;
    // Asks for a pending exception regardless of PRIMASK, since WFI also wakes for an interrupt
    // that is masked and not taken.
    if (nvic_.highestPending() != 0) {
        // Wakes at once. With interrupts masked that repeats forever in a
        // loop around WFI unless the firmware takes the interrupt.
        if (primask && ++maskedWakes_ > maskedWakeLimit) {
            requestStop(Pending::halt, "halted: sleeping at " + where(pc_ - 2) + " with interrupts masked (PRIMASK set)");
        }
        return true;
    }
    // A real sleep breaks the row of immediate wakes, so the count starts again. An enabled
    // interrupt is enough to keep sleeping, even when the deadline is the sole event left.
    maskedWakes_ = 0;
    // The run's own deadline wakes nothing on the chip.
    if (scheduler_.nextExcept(deadlineEvent_) == Scheduler::never && !nvic_.anyIrqEnabled()) return false;
    // No block runs during sleep, so this loop does what onBlock would: it moves time from event
    // to event until an exception is pending or a stop is requested.
    while (nvic_.highestPending() == 0 && pending_ == Pending::none) {
        const std::uint64_t next = scheduler_.next();
        if (next == Scheduler::never) return false;
        // An overdue event runs at the present cycle; the clock is not set back to it.
        if (next > cycles_) cycles_ = next;
        scheduler_.runDue(cycles_);
        if (resetRequested_) {
            resetRequested_ = false;
            requestStop(Pending::reset);
        }
    }
    return true;
}

// --- Exceptions -------------------------------------------------------------

std::array<std::uint32_t, 16> Machine::coreRegisters() const {
    // The order gives each register its own number as index: 13 is SP, 14 is LR and 15 is PC.
    static constexpr int ids[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                    UC_ARM_REG_R4,  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                    UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                                    UC_ARM_REG_R12, UC_ARM_REG_SP,  UC_ARM_REG_LR,  UC_ARM_REG_PC};
    std::array<std::uint32_t, 16> r{};
    void* pointers[16];
    for (std::size_t i = 0; i < 16; ++i) pointers[i] = &r[i];
    uc_reg_read_batch(uc_, const_cast<int*>(ids), pointers, 16);
    return r;
}

bool Machine::tryTakeException(std::uint32_t address) {
    // next weighs priorities and the mask; 0 means that nothing may be taken now, and the block
    // runs as usual.
    const int e = nvic_.next(reg(UC_ARM_REG_PRIMASK) != 0);
    if (e == 0) return false;
    enterException(e, address);
    return true;
}

void Machine::writePc(std::uint32_t address) {
    pc_ = address & ~1u;
    pcRedirected_ = true;
    // The register needs bit 0 set to stay in Thumb state, while pc_ keeps the even address for
    // lookups.
    const std::uint32_t v = pc_ | 1u;
    uc_reg_write(uc_, UC_ARM_REG_PC, &v);
}

// Saves the caller's registers on the stack and enters the handler. Both checks come before the
// first register is written, so after a lockup the core still shows the interrupted code. False
// means that a halt has been requested.
bool Machine::enterException(int exception, std::uint32_t returnAddress) {
    const std::array<std::uint32_t, 16> r = coreRegisters();
    std::uint32_t xpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_XPSR, &xpsr);
    const std::uint32_t sp = r[13];
    const bool padded = (sp & 4u) != 0;
    // Frames are aligned to 8 bytes. SP 0x10001FEC less 32 is 0x10001FCC, rounded down to
    // 0x10001FC8; the skipped 4 bytes are recorded in the stacked status word, so the return
    // restores 0x10001FEC.
    const std::uint32_t frame = (sp - 32u) & ~7u;
    const std::uint32_t stackedPsr = (xpsr & ~xpsrStackPadded) | (padded ? xpsrStackPadded : 0u) | xpsrThumb;
    // The order is fixed by the architecture, and returnFromException relies on it: index 6 is the
    // return address, index 7 the status word.
    const std::uint32_t words[8] = {r[0], r[1], r[2], r[3], r[12], r[14], returnAddress & ~1u, stackedPsr};
    if (!writeStack(frame, words, 8)) {
        requestStop(Pending::halt, "lockup: exception " + std::to_string(exception) + " entry with the stack pointer " +
                                       hex(sp) + " outside RAM (stack overflow?), at " + where(returnAddress));
        uc_emu_stop(uc_);
        return false;
    }
    // The table has one word per exception number, so exception 15 is at offset 0x3C. An address
    // that cannot be read gives 0, which the test below refuses for its clear Thumb bit.
    const std::uint32_t vector = readWord(scb_.vectorTable() + 4u * static_cast<std::uint32_t>(exception));
    if ((vector & 1u) == 0 || !(map::inFlash(vector) || map::inRam(vector))) {
        requestStop(Pending::halt, "lockup: the vector of exception " + std::to_string(exception) + " is " + hex(vector) +
                                       " (not a Thumb address in memory), at " + where(returnAddress));
        uc_emu_stop(uc_);
        return false;
    }
    uc_reg_write(uc_, UC_ARM_REG_SP, &frame);
    // Must be asked before activate, which adds this exception: a nesting of 0 means that thread
    // code was interrupted.
    const std::uint32_t lr = nvic_.nesting() == 0 ? excReturnThread : excReturnHandler;
    uc_reg_write(uc_, UC_ARM_REG_LR, &lr);
    nvic_.activate(exception);
    const auto ipsr = static_cast<std::uint32_t>(exception);
    uc_reg_write(uc_, UC_ARM_REG_IPSR, &ipsr);
    // Writing the flags back makes the core rebuild its cached mode, so
    // that it recognises the exception return.
    std::uint32_t flags = 0;
    uc_reg_read(uc_, UC_ARM_REG_APSR_NZCV, &flags);
    uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &flags);
    writePc(vector);

    const std::uint32_t cost = exceptionEntryCycles + branchPenalty(pc_);
    if (profiler_) profiler_->onExceptionEntry(image_.symbols.functionAt(pc_), returnAddress, cost);
    if (tracer_) tracer_->onEvent(cycles_, "exception " + std::to_string(exception) + " entry, return to " + hex(returnAddress));
    cycles_ += cost;
    // The cost above already includes the fetch penalty at the handler's address, so its first
    // block must not be charged for a branch again.
    previousEnd_ = BlockEnd::none;
    return true;
}

// Undoes enterException: pops the frame, ends the active exception and continues at the stacked
// address.
void Machine::returnFromException() {
    std::uint32_t sp = reg(UC_ARM_REG_SP);
    std::uint32_t words[8];
    if (!readStack(sp, words, 8)) {
        requestStop(Pending::halt, "lockup: exception return with the stack pointer " + hex(sp) + " outside RAM");
        return;
    }
    static constexpr int ids[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    // Stack words 0 to 5 match the order of ids; the PC and the flags are restored separately
    // below.
    for (std::size_t i = 0; i < 6; ++i) uc_reg_write(uc_, ids[i], &words[i]);
    // Adds the 4 bytes back if entry skipped them; otherwise SP moves by the frame's 32 bytes
    // alone.
    sp += 32u + ((words[7] & xpsrStackPadded) != 0 ? 4u : 0u);
    uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
    const int done = nvic_.complete();
    // Read after complete has closed the finished exception, so it names the one that was
    // interrupted, if there was one.
    const auto ipsr = static_cast<std::uint32_t>(nvic_.activeException());
    uc_reg_write(uc_, UC_ARM_REG_IPSR, &ipsr);
    // Just N, Z, C and V come from the stack; the exception number comes from the NVIC.
    const std::uint32_t flags = words[7] & flagsMask;
    uc_reg_write(uc_, UC_ARM_REG_APSR_NZCV, &flags);
    writePc(words[6]);

    const std::uint32_t cost = exceptionReturnCycles + branchPenalty(pc_);
    if (profiler_) profiler_->onExceptionReturn(cost);
    if (tracer_) tracer_->onEvent(cycles_, "exception " + std::to_string(done) + " return to " + hex(pc_));
    cycles_ += cost;
    previousEnd_ = BlockEnd::none;
}

// The fault is recorded and logged before its outcome is known, so one that ends in a lockup is
// listed too.
void Machine::hardFault(std::uint32_t pc, const std::string& reason) {
    hardFaults_.push_back({reason, pc, cycles_});
    log_.note("HardFault: " + reason + ", at PC " + where(pc));
    // The core cannot take a HardFault while it handles one or an NMI: the chip locks up, so the
    // run halts.
    if (nvic_.isActive(map::exc::hardFault) || nvic_.isActive(map::exc::nmi)) {
        requestStop(Pending::halt, "lockup: " + reason + " inside the HardFault handler, at PC " + where(pc));
        return;
    }
    // The return address is the faulting instruction, so a handler that simply returns runs it
    // again.
    if (enterException(map::exc::hardFault, pc) && debug_) debugHardFault(pc, reason);
}

void Machine::onInterrupt(std::uint32_t number) {
    const std::uint32_t pc = reg(UC_ARM_REG_PC);
    switch (number) {
    case intExceptionExit: returnFromException(); return;
    case intSvc: {
        // Pending it first lets the NVIC decide by priority and mask whether SVCall can be taken
        // at once. If not, the request is withdrawn, so that it does not fire later, and the call
        // becomes a HardFault.
        nvic_.setPending(map::exc::svCall);
        if (nvic_.next(reg(UC_ARM_REG_PRIMASK) != 0) == map::exc::svCall) {
            enterException(map::exc::svCall, pc);
        } else {
            nvic_.clearPending(map::exc::svCall);
            // The PC already points behind the SVC, a 2-byte instruction, so the fault is reported
            // 2 bytes back.
            hardFault(pc - 2, "SVC at a priority that cannot take it");
        }
        return;
    }
    case intUnaligned: {
        // Here the PC is at the instruction itself. For 0x1A2 the word at 0x1A0 is read and
        // shifted right by 16.
        const std::uint32_t w = readWord(pc & ~3u) >> ((pc & 2u) * 8);
        std::string what = "unaligned access";
        // Works out the address from the registers before hardFault changes them; if that fails,
        // the general text stays.
        if (auto a = accessOf(static_cast<std::uint16_t>(w), pc, coreRegisters())) {
            const char* kind = a->size == 2 ? "halfword" : "word";
            what = std::string("unaligned ") + kind + (a->write ? " store to " : " load from ") + hex(a->address);
        }
        hardFault(pc, what);
        return;
    }
    case intBreakpoint: hardFault(pc, "breakpoint (BKPT) with no debugger attached"); return;
    default:
        // An exception number that has no counterpart here is a failure of the emulation, not
        // something to hand to the firmware.
        requestStop(Pending::fault, "CPU exception " + std::to_string(number) + " at " + where(pc));
        uc_emu_stop(uc_);
        return;
    }
}

// --- Memory and devices -----------------------------------------------------

const std::uint8_t* Machine::hostCode(std::uint32_t address, std::uint32_t size) const {
    const auto in = [&](std::uint32_t base, const std::vector<std::uint8_t>& m) -> const std::uint8_t* {
        // One unsigned test covers both ends: an address 4 below the base becomes 0xFFFFFFFC and
        // fails. Comparing size with what is left avoids a sum that could overflow.
        if (address - base < m.size() && size <= m.size() - (address - base)) return m.data() + (address - base);
        return nullptr;
    };
    if (auto p = in(map::flashBase, flash_)) return p;
    if (auto p = in(map::ramBase, ram_)) return p;
    if (auto p = in(map::sram1Base, sram1_)) return p;
    return in(map::usbRamBase, usbRam_);
}

// Leaves out flash and returns a writable pointer, so writeStack cannot change the program.
std::uint8_t* Machine::hostRam(std::uint32_t address, std::uint32_t size) {
    const auto in = [&](std::uint32_t base, std::vector<std::uint8_t>& m) -> std::uint8_t* {
        if (address - base < m.size() && size <= m.size() - (address - base)) return m.data() + (address - base);
        return nullptr;
    };
    if (auto p = in(map::ramBase, ram_)) return p;
    if (auto p = in(map::sram1Base, sram1_)) return p;
    return in(map::usbRamBase, usbRam_);
}

// Writes the whole frame or nothing. It goes straight to the host's memory, so no core callback
// sees it.
bool Machine::writeStack(std::uint32_t address, const std::uint32_t* words, std::size_t count) {
    std::uint8_t* p = hostRam(address, static_cast<std::uint32_t>(4 * count));
    if (p == nullptr) return false;
    std::memcpy(p, words, 4 * count);
    return true;
}

bool Machine::readStack(std::uint32_t address, std::uint32_t* words, std::size_t count) const {
    const std::uint8_t* p = hostCode(address, static_cast<std::uint32_t>(4 * count));
    // hostCode covers flash as well; the second test refuses it, so a stack pointer there fails as
    // it does in writeStack.
    if (p == nullptr || address < map::ramBase) return false;
    std::memcpy(words, p, 4 * count);
    return true;
}

std::uint32_t Machine::readWord(std::uint32_t address) const {
    const std::uint8_t* p = hostCode(address, 4);
    // Outside memory the result is 0, which a caller cannot tell from a stored zero.
    if (p == nullptr) return 0;
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint32_t Machine::reg(int unicornRegister) const {
    std::uint32_t v = 0;
    uc_reg_read(uc_, unicornRegister, &v);
    return v;
}

std::string Machine::where(std::uint32_t pc) const { return describeAddress(image_.symbols, pc); }

// Inside a callback the core's PC may not be at the access. locateAccess therefore looks through
// the current block for an instruction whose address, worked out from the registers, matches;
// without a match the block's start has to do.
std::uint32_t Machine::faultingPc(std::uint32_t address) const {
    const std::uint8_t* code = hostCode(blockAddress_, blockSize_);
    if (code != nullptr) {
        if (auto a = locateAccess(code, blockAddress_, blockSize_, coreRegisters(), address)) return a->pc;
    }
    return blockAddress_;
}

// w is null where no peripheral is mapped. In lenient mode the access is logged and passed over;
// otherwise it ends the run.
void Machine::unmodelled(const Window* w, std::uint32_t address, unsigned size, bool write, std::uint32_t value) {
    const std::uint32_t pc = faultingPc(address);
    std::string what = write ? "write of " + hex(value) + " (" + std::to_string(size) + " bytes)"
                             : "read of " + std::to_string(size) + " bytes";
    what += " at " + hex(address);
    if (w != nullptr) {
        char offset[24];
        std::snprintf(offset, sizeof offset, " + 0x%X", address - w->base);
        what += std::string(" (") + w->device->name() + offset + "): no such register is modelled";
    } else {
        what += ": no peripheral is modelled there";
    }
    if (options_.lenient) {
        // Log passes on each distinct text once, so a loop that repeats a read warns once, while a
        // write with changing values warns for each value.
        log_.warn(what + ", at PC " + where(pc) + (write ? "; ignored" : "; reads 0"));
        return;
    }
    requestStop(Pending::fault, what + ", at PC " + where(pc));
}

// The block's cost counted 2 cycles for the load or store; the I/O port takes 1.
void Machine::ioPortAccess() {
    // The block's full cost was added before it ran, so the difference is taken back now. The
    // profiler gets the same refund to keep its totals in step with cycles_.
    cycles_ -= ioPortRefund;
    if (profiler_) profiler_->refund(blockFunction_, ioPortRefund);
}

std::uint64_t Machine::onRead(int index, std::uint32_t offset, unsigned size) {
    const Window& w = windows_[static_cast<std::size_t>(index)];
    if (w.ioPort) ioPortAccess();
    // A peripheral without its clock does not answer. In strict mode the access stops the run and
    // does not reach the device; in lenient mode it is logged and then carried out.
    if (w.clockBit >= 0 && !syscon_.clockEnabled(static_cast<Syscon::ClockBit>(w.clockBit))) {
        const std::string what = std::string(w.device->name()) + " read at " + hex(w.base + offset) +
                                 " while its clock is off (SYSAHBCLKCTRL bit " + std::to_string(w.clockBit) + "), at PC " +
                                 where(faultingPc(w.base + offset));
        if (!options_.lenient) {
            requestStop(Pending::fault, what);
            return 0;
        }
        log_.warn(what);
    }
    std::uint32_t value = 0;
    if (!w.device->read(offset, size, value)) {
        unmodelled(&w, w.base + offset, size, false, 0);
        return 0;
    }
    return value;
}

// Follows the steps of onRead: refund, clock check, device. In strict mode a write with the clock
// off changes nothing in the device.
void Machine::onWrite(int index, std::uint32_t offset, unsigned size, std::uint32_t value) {
    const Window& w = windows_[static_cast<std::size_t>(index)];
    if (w.ioPort) ioPortAccess();
    if (w.clockBit >= 0 && !syscon_.clockEnabled(static_cast<Syscon::ClockBit>(w.clockBit))) {
        const std::string what = std::string(w.device->name()) + " written at " + hex(w.base + offset) +
                                 " while its clock is off (SYSAHBCLKCTRL bit " + std::to_string(w.clockBit) + "), at PC " +
                                 where(faultingPc(w.base + offset));
        if (!options_.lenient) {
            requestStop(Pending::fault, what);
            return;
        }
        log_.warn(what);
    }
    if (!w.device->write(offset, size, value)) unmodelled(&w, w.base + offset, size, true, value);
}

std::uint64_t Machine::onLenientRead(std::uint32_t address, unsigned size) {
    // Reached for pages that onUnmapped added; no device stands behind them, hence the null
    // window.
    unmodelled(nullptr, address, size, false, 0);
    return 0;
}

void Machine::onLenientWrite(std::uint32_t address, unsigned size, std::uint32_t value) {
    unmodelled(nullptr, address, size, true, value);
}

// True tells the core that the address is now mapped and the access can go on. False ends
// uc_emu_start with an error, and run uses memoryFault_ to decide what that means.
bool Machine::onUnmapped(int type, std::uint32_t address, int size, std::int64_t value) {
    const auto t = static_cast<uc_mem_type>(type);
    const bool write = t == UC_MEM_WRITE_UNMAPPED || t == UC_MEM_WRITE_PROT;
    if (t == UC_MEM_FETCH_UNMAPPED || t == UC_MEM_FETCH_PROT) {
        const bool bootRom = address >= map::bootRomBase && address < map::bootRomEnd;
        // The fault's PC is the target itself, since the fetch failed before an instruction there
        // could run.
        memoryFault_ = {true, true, address,
                        "instruction fetch from " + hex(address) +
                            (bootRom ? " (the boot ROM and its IAP calls are not modelled)" : " (no code memory there)")};
        return false;
    }
    if (map::isPeripheralSpace(address) && t != UC_MEM_WRITE_PROT) {
        if (options_.lenient) {
            // Maps the whole page around the address: 0x40010024 lies in the page at 0x40010000.
            // Later accesses to it go straight to lenientRead and lenientWrite.
            const std::uint32_t page = address & ~(lenientPageSize - 1);
            callbackData_.push_back({this, page});
            void* data = &callbackData_.back();
            if (uc_mmio_map(uc_, page, lenientPageSize, lenientRead, data, lenientWrite, data) == UC_ERR_OK) return true;
        }
        unmodelled(nullptr, address, static_cast<unsigned>(size), write, static_cast<std::uint32_t>(value));
        // Not a HardFault: the chip may well have a device here that the model lacks, so the run
        // ends rather than the firmware's handler being entered.
        memoryFault_ = {true, false, faultingPc(address), stopMessage_};
        return false;
    }
    // In memory space the chip answers with a bus error: a HardFault.
    memoryFault_ = {true, true, faultingPc(address),
                    std::string(write ? "store to " : "load from ") + hex(address) +
                        (t == UC_MEM_WRITE_PROT ? " (flash is read-only)" : " (no memory there)")};
    return false;
}

}  // namespace emu
