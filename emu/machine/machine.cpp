/*
 * Builds the emulated board from its memories, peripheral models and a core, and drives it. setUp
 * wires the parts and ends in powerOn; run then hands control to the core in a loop, and the core
 * calls back for boundaries, watched addresses, executed blocks and device accesses. Callbacks do
 * not carry out a stop or reset themselves: they record it in pending_ or resetPending_ and stop
 * the core, and run acts once the core has returned. clock_.attention links the two sides as the
 * cycle when the core must next reach a boundary, 0 meaning at once.
 */
#include "machine.hpp"
#include "hex.hpp"

#include <algorithm>
#include <cstring>

#include "boards/lpc11u68/wiring.hpp"
#include "emu/core/own/own_cpu.hpp"

namespace emu {

namespace {

// SysTick, NVIC and SCB share one window of the system control space.
class SystemControlSpace final : public Peripheral {
public:
    SystemControlSpace(SysTick& sysTick, Nvic& nvic, Scb& scb) : sysTick_(sysTick), nvic_(nvic), scb_(scb) {}
    const char* name() const override { return "system control space"; }
    // Empty because the three models are entries of their own in parts_ and are reset there.
    void reset() override {}
    // SysTick is brought up to now before any of the three is read, as its progress can change
    // what the NVIC and SCB show. SysTick and SCB take offsets from their own start, the NVIC from
    // the start of the window: 0xD04 reaches the SCB as 4, but 0x104 reaches the NVIC unchanged.
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override {
        sysTick_.advance(now);
        if (offset >= 0x010 && offset < 0x020) return sysTick_.read(offset - 0x010, size, value, now);
        if (offset >= 0x100 && offset < 0x500) return nvic_.read(offset, size, value, now);
        if (offset >= 0xD00 && offset < 0xD40) return scb_.read(offset - 0xD00, size, value, now);
        return false;
    }
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override {
        sysTick_.advance(now);
        if (offset >= 0x010 && offset < 0x020) return sysTick_.write(offset - 0x010, size, value, now);
        if (offset >= 0x100 && offset < 0x500) return nvic_.write(offset, size, value, now);
        if (offset >= 0xD00 && offset < 0xD40) return scb_.write(offset - 0xD00, size, value, now);
        return false;
    }

private:
    SysTick& sysTick_;
    Nvic& nvic_;
    Scb& scb_;
};

}  // namespace

Machine::Machine(const FirmwareImage& image, MachineOptions options)
    : image_(image),
      options_(std::move(options)),
      sysTick_(scheduler_, nvic_, log_),
      scb_(nvic_, log_,
           [this] {
               // Only noted here, since the request may come in the middle of a store;
               // runDueEvents turns it into a reset at the next boundary.
               resetRequested_ = true;
               wake();
           }),
      syscon_(log_, {[this](std::uint32_t hz) { coreClockChanged(hz); },
                     [this](int channel, int port, int pin) { pint_.select(channel, port, pin); }, {}}),
      flashCtrl_(log_),
      iocon_([this] {
          for (int p = 0; p < Gpio::ports; ++p) gpio_.setPulls(p, iocon_.pulledUp(p), iocon_.pulledDown(p));
      }),
      lcdBus_(gpio_, lcd_),
      pint_(gpio_, nvic_, log_),
      usart0_(syscon_, log_,
              [this](char c) {
                  serial_ += c;
                  // Kept as a tail: trimmed by half its bound at a time.
                  if (serial_.size() >= 2 * serialTail) serial_.erase(0, serial_.size() - serialTail);
                  if (options_.serialOut) options_.serialOut(c);
              }),
      exceptions_(nvic_, static_cast<StackMemory&>(*this), [this](std::uint32_t pc) { return where(pc); }) {
    log_.setSink(options_.logOut);
    // Added once and kept; each run moves this same event to its own deadline.
    deadlineEvent_ = scheduler_.add([this](std::uint64_t) { requestStop(StopReason::deadline); });
    exceptions_.vectorTableBase = [this] { return scb_.vectorTable(); };
    setUp();
}

Machine::~Machine() = default;

// Order matters: the memories get their final size before the core is given pointers into them,
// and the bus windows exist before they are listed for the core. Resizing one of these vectors
// later would leave the core with a dangling pointer.
void Machine::setUp() {
    // Erased flash reads 0xFF, and so does whatever lies past the end of the image.
    flash_.assign(map::flashSize, 0xFF);
    std::copy(image_.flash.begin(), image_.flash.end(), flash_.begin());
    ram_.assign(map::ramSize, 0);
    sram1_.assign(map::sram1Size, 0);
    usbRam_.assign(map::usbRamSize, 0);

    scs_ = std::make_unique<SystemControlSpace>(sysTick_, nvic_, scb_);
    // Loaded in this order: the SysTick's event is the scheduler's, the pin
    // interrupts' lines the NVIC's, and their state follows the GPIO levels.
    parts_ = {
        saved("SCHD", scheduler_),
        saved("NVIC", nvic_, &nvic_),
        saved("SYST", sysTick_, &sysTick_),
        saved("SCB ", scb_, &scb_),
        onBus(saved("SYSC", syscon_, &syscon_), map::sysconBase, map::apbBlockSize, -1),
        onBus(saved("FLCT", flashCtrl_, &flashCtrl_), map::flashCtrlBase, map::apbBlockSize, -1),
        onBus(saved("IOCN", iocon_, &iocon_), map::ioconBase, map::apbBlockSize, Syscon::ioconClock),
        onBus(saved("GPIO", gpio_, &gpio_), map::gpioBase, map::gpioSize, Syscon::gpioClock, true),
        onBus(saved("PINT", pint_, &pint_), map::pintBase, map::pintSize, Syscon::pintClock, true),
        onBus(saved("USRT", usart0_, &usart0_), map::usart0Base, map::apbBlockSize, Syscon::usart0Clock),
        saved("LCDB", lcdBus_),
        saved("LCDC", lcd_),
        // SysTick, NVIC and SCB answer on the bus through it.
        onBus(Part{.device = scs_.get()}, map::scsBase, map::scsSize, -1),
    };
    // Parts with no size, such as the scheduler and the LCD, have no address range and stay off
    // the bus.
    for (const Part& p : parts_)
        if (p.size != 0) bus_.add({p.base, p.size, p.device, p.clockBit, p.ioPort});

    CoreMemory memory;
    memory.flash = {map::flashBase, map::flashSize, flash_.data(), false};
    memory.ram = {{map::ramBase, map::ramSize, ram_.data(), true},
                  {map::sram1Base, map::sram1Size, sram1_.data(), true},
                  {map::usbRamBase, map::usbRamSize, usbRam_.data(), true}};
    for (const Bus::Window& w : bus_.windows()) memory.devices.push_back({w.base, w.size});
    memory.ioPort = {map::ioPortBase, map::ioPortEnd - map::ioPortBase};

    // The GPIO without the bus decoder: its quiet stores (the LCD bus's data
    // lines and WR) and its other accesses, while its clock is on.
    CoreMemory::DirectDevice gpio;
    gpio.base = map::gpioBase;
    gpio.size = map::gpioSize;
    gpio.quietStore = &GpioPins::quietStore;
    gpio.quietContext = &gpio_.pins();
    gpio.context = this;
    gpio.read = [](void* c, std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) {
        return static_cast<Machine*>(c)->gpio_.read(offset, size, value, now);
    };
    gpio.write = [](void* c, std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) {
        Machine& m = *static_cast<Machine*>(c);
        if (!m.gpio_.write(offset, size, value, now)) return false;
        // This path bypasses deviceAccess, so it must itself bring the core to a boundary when the
        // write raised an interrupt; otherwise the interrupt would wait for the next scheduled
        // event.
        if (m.nvic_.attention()) m.clock_.attention = 0;  // a pin interrupt
        return true;
    };
    gpio.clockGate = syscon_.ahbClockControl();
    gpio.clockMask = 1u << Syscon::gpioClock;
    memory.direct.push_back(gpio);

    CpuHost& host = *this;
    cpu_ = makeCpu(options_.core, host, clock_, memory);
    if (!cpu_) {
        setupError_ = "this build has no Unicorn core (the library was not found when it was configured)";
        return;
    }
    if (!cpu_->setupError().empty()) {
        setupError_ = cpu_->setupError();
        return;
    }
    if (options_.core == CoreKind::own) {
        OwnCpu& own = static_cast<OwnCpu&>(*cpu_);
        own.setBlocks(options_.ownBlocks);
        own.setNative(options_.ownNative);
        own.setNativeAfter(options_.ownNativeAfter);
    }

    if (auto a = image_.symbols.findDemangled(options_.passFunction)) passAddress_ = *a;
    if (options_.profile) profiler_ = std::make_unique<Profiler>(image_.symbols);
    if (options_.traceInstructions > 0) {
        tracer_ = std::make_unique<Tracer>(image_.symbols, options_.traceInstructions, options_.traceOut);
        if (!tracer_->ok()) {
            setupError_ = "the instruction trace needs a disassembler, which this build does not have";
            return;
        }
    }
    // Profiler and tracer are fed from executed, so the core is asked to report blocks only when
    // one of them exists.
    cpu_->observe(profiler_ != nullptr || tracer_ != nullptr);
    updateWatched();
    powerOn();
}

// --- Power and reset --------------------------------------------------------

void Machine::fillRam() {
    // Overwrites the zeros from setUp too, so a variable the firmware never initialised reads as
    // part of ramPattern and not as 0.
    for (auto* memory : {&ram_, &sram1_, &usbRam_})
        for (std::size_t i = 0; i + 4 <= memory->size(); i += 4) std::memcpy(memory->data() + i, &ramPattern, 4);
}

void Machine::resetPeripherals() {
    for (const Part& p : parts_)
        if (p.device != nullptr) p.device->reset();
    // The buttons are still held as before, so their levels are driven again after the GPIO reset.
    // Passing the current state adds no press, as nothing differs from buttons_.
    setButtons(buttons_);
}

void Machine::powerOn() {
    fillRam();
    // The LCD bus is deaf only while the peripherals take their power-on state; a system reset
    // leaves it listening.
    lcdBus_.setDeaf(true);
    resetPeripherals();
    lcdBus_.setDeaf(false);
    resetCore();
}

// Called from run between two stretches of the core, never from within a core callback. The cycle
// count is not set back, so time goes on across the reset and resetNs_ marks where it happened.
void Machine::systemReset() {
    ++systemResets_;
    if (tracer_) tracer_->onEvent(clock_.cycles, "system reset");
    fillRam();
    // Code decoded from RAM is gone with its contents.
    cpu_->invalidateCode(map::ramBase, map::ramSize);
    cpu_->invalidateCode(map::sram1Base, map::sram1Size);
    cpu_->invalidateCode(map::usbRamBase, map::usbRamSize);
    resetPeripherals();
    // Has to follow resetPeripherals, which resets the syscon as well and could wipe the note.
    syscon_.noteSystemReset();
    resetNs_ = timeNs();
    resetCore();
}

// Puts the core where a Cortex-M0+ starts: the main stack pointer from word 0 of the vector table
// and the PC from word 1. Bit 0 of that vector marks Thumb code and is no part of the address, so
// 0x000000C1 starts at 0xC0. The same state is carried in xPSR bit 24.
void Machine::resetCore() {
    for (int r = 0; r <= 12; ++r) cpu_->setReg(static_cast<CoreRegister>(r), ramPattern);
    cpu_->setReg(CoreRegister::lr, 0xFFFF'FFFFu);
    cpu_->setReg(CoreRegister::xpsr, 1u << 24);
    cpu_->setReg(CoreRegister::control, 0);
    cpu_->setReg(CoreRegister::primask, 0);
    cpu_->setReg(CoreRegister::psp, 0);
    // Read through flash_, so the image must have been copied in before the first reset.
    cpu_->setReg(CoreRegister::msp, readWord(0));
    cpu_->setReg(CoreRegister::pc, readWord(4) & ~1u);
    lockup_.clear();
    // Without this, the first block after the reset could be counted as called by the last block
    // before it.
    previousEnd_ = BlockEnd::none;
    maskedWakes_ = 0;
    updateWatched();
    updateFlashTiming();
    if (profiler_) profiler_->onReset();
}

// driven gets the pins of this port that have a button, pressed or not, and levels the pressed
// ones among them. With only A held, port 1 has the bits of A and B in driven and just A's in
// levels, so a released button pulls its pin low.
void Machine::buttonDrive(const sim::Buttons& b, int port, std::uint32_t& driven, std::uint32_t& levels) {
    namespace button = wiring::button;
    const auto drive = [&](wiring::Pin pin, bool pressed) {
        if (static_cast<int>(pin.port) != port) return;
        driven |= pin.bit();
        if (pressed) levels |= pin.bit();
    };
    driven = 0;
    levels = 0;
    drive(button::a, b.a);
    drive(button::b, b.b);
    drive(button::reset, b.reset);
    drive(button::flash, b.flash);
}

// Collects presses, not held buttons: a flag is set when a button goes from up to down and stays
// set until passEvents clears it. A button pressed and released again within one pass is therefore
// still reported.
void Machine::setButtons(const sim::Buttons& b) {
    pressedInPass_.a |= b.a && !buttons_.a;
    pressedInPass_.b |= b.b && !buttons_.b;
    pressedInPass_.reset |= b.reset && !buttons_.reset;
    pressedInPass_.flash |= b.flash && !buttons_.flash;
    // Stored after the comparisons above, which need the previous state.
    buttons_ = b;
    // The loop visits the ports the buttons are wired to.
    static_assert(wiring::button::a.port == 1 && wiring::button::b.port == 1 && wiring::button::reset.port == 0 &&
                  wiring::button::flash.port == 0);
    for (int port : {1, 0}) {
        std::uint32_t driven = 0, levels = 0;
        buttonDrive(b, port, driven, levels);
        gpio_.setExternal(port, driven, levels);
    }
    // The new levels may have raised a pin interrupt, which the core takes only at a boundary.
    wake();
}

// --- Time -------------------------------------------------------------------

void Machine::coreClockChanged(std::uint32_t hz) {
    // Without a core clock no cycle has a length in time, so time is frozen at the present cycle
    // and the run ends as halted.
    if (hz == 0) {
        time_.freeze(clock_.cycles);
        requestStop(StopReason::halted, "halted: the core clock was stopped (SYSAHBCLKDIV = 0)");
        return;
    }
    time_.setHz(clock_.cycles, hz);
    if (tracer_) tracer_->onEvent(clock_.cycles, "core clock " + std::to_string(hz) + " Hz");
}

// An option of 0 or more replaces the flash controller's setting: 2 gives two wait states whatever
// the firmware writes, while -1 follows the firmware.
std::uint32_t Machine::flashPenalty() const {
    return options_.flashPenalty >= 0 ? static_cast<std::uint32_t>(options_.flashPenalty) : flashCtrl_.waitStates();
}

void Machine::updateFlashTiming() {
    const std::uint32_t w = flashPenalty();
    // Reached at each boundary that goes on running, so an unchanged value must cost no more than
    // this comparison.
    if (w == flashTimingWaits_ || !cpu_) return;
    flashTimingWaits_ = w;
    cpu_->setFlashTiming({options_.flashModel, w});
}

// Hands the core the complete list each time, so it must be called again whenever breakpoints or
// the pass address change. The core then calls watched for the addresses in it.
void Machine::updateWatched() {
    std::vector<std::uint32_t> a;
    if (debugRun_ != nullptr) a = debugRun_->breakpoints();
    if (passAddress_ != noAddress) a.push_back(passAddress_);
    cpu_->setWatched(a);
}

// --- Running ----------------------------------------------------------------

void Machine::wake() { clock_.attention = 0; }

namespace {

// A fault or halt outranks a reset, which outranks a debugger's stop, which
// outranks a pass end or deadline that came with it.
constexpr int resetRank = 3;
constexpr int rankOf(StopReason r) {
    switch (r) {
    case StopReason::fault: return 5;
    case StopReason::halted: return 4;
    case StopReason::passEnd: return 1;
    case StopReason::deadline: return 0;
    default: return 2;
    }
}

}  // namespace

// Nothing pending ranks at -1, below even a deadline at 0, so the first request is accepted
// whatever it is.
int Machine::pendingRank() const {
    if (resetPending_) return resetRank;
    return pending_ ? rankOf(*pending_) : -1;
}

// Only a strictly higher rank replaces what is pending, so of two equal requests the first and its
// message stay. A breakpoint (2) displaces a pass end (1), and a deadline (0) arriving later is
// ignored. The core is told to stop in either case.
void Machine::requestStop(StopReason why, const std::string& message) {
    if (rankOf(why) > pendingRank()) {
        resetPending_ = false;
        pending_ = why;
        if (!message.empty()) stopMessage_ = message;
    }
    // A request can arrive while setUp is still wiring the parts, before there is a core.
    if (cpu_) cpu_->stop();
    wake();
}

void Machine::requestReset() {
    if (resetRank > pendingRank()) {
        // Keeps at most one of pending_ and resetPending_ set, which pendingRank and run rely on.
        pending_.reset();
        resetPending_ = true;
    }
    if (cpu_) cpu_->stop();
    wake();
}

// Runs until something other than a reset ends it; a reset is carried out here and the loop goes
// on toward the same untilCycle. The core may return to the loop without a request, and is then
// simply started again. A stop requested before the call is reported without executing anything.
StopReason Machine::run(std::uint64_t untilCycle) {
    if (!setupError_.empty()) {
        stopMessage_ = setupError_;
        return StopReason::fault;
    }
    stoppedAtPass_ = false;
    // Checked ahead of pending_, so a locked-up machine reports halted on each call until
    // resetCore clears lockup_.
    if (!lockup_.empty()) {
        // Locked up: nothing runs until a reset.
        stopMessage_ = lockup_;
        if (debugRun_ != nullptr) debugRun_->lockup(lockup_);
        return StopReason::halted;
    }
    stopMessage_.clear();
    // The event brings a running core to a boundary at the deadline, while the check in the loop
    // covers a deadline already reached when the core is not running.
    scheduler_.at(deadlineEvent_, untilCycle);
    for (;;) {
        // A stop already waiting is kept, so a pass end on the very last cycle is reported as a
        // pass end and not as the deadline.
        if (!stopPending() && clock_.cycles >= untilCycle) pending_ = StopReason::deadline;
        if (resetPending_) {
            resetPending_ = false;
            systemReset();
            continue;
        }
        if (pending_) {
            const StopReason why = *pending_;
            // Cleared before returning, or the next run would report the same stop again.
            pending_.reset();
            if (why == StopReason::passEnd) stoppedAtPass_ = true;
            return why;
        }
        wake();
        cpu_->run();
    }
}

void Machine::runDueEvents() {
    // Skips the scheduler when its earliest event lies ahead.
    if (clock_.cycles >= scheduler_.next()) scheduler_.runDue(clock_.cycles);
    if (resetRequested_) {
        resetRequested_ = false;
        requestReset();
    }
}

// Called by the core between instructions with the address of the next one. Events come first, as
// they can pend an exception or ask for a stop. If a stop is pending no exception is taken, so the
// machine rests at pc and the exception waits for the next run.
void Machine::boundary(std::uint32_t pc) {
    runDueEvents();
    if (stopPending()) {
        cpu_->stop();
        return;
    }
    updateFlashTiming();
    if (nvic_.attention()) {
        if (const int e = exceptions_.preempting(*cpu_); e != 0) takeException(e, pc);
    }
    // Computed last, because taking the exception may have locked the core up and left a stop
    // pending. Otherwise the core can run undisturbed up to the next event.
    clock_.attention = stopPending() ? 0 : scheduler_.next();
}

// Describes what happened since the previous call and starts the next pass, so calling it twice
// would give an empty second answer. Resets and HardFaults are found by comparing running counts:
// 3 resets now against 2 at the pass start adds "system reset".
std::string Machine::passEvents() {
    std::string events;
    const auto add = [&events](bool happened, const char* what) {
        if (!happened) return;
        if (!events.empty()) events += ", ";
        events += what;
    };
    add(pressedInPass_.reset, "Reset (pause menu)");
    add(pressedInPass_.flash, "Flash (restart)");
    add(pressedInPass_.a, "A");
    add(pressedInPass_.b, "B");
    add(systemResets_ != resetsAtPassStart_, "system reset");
    add(hardFaultCount_ != faultsAtPassStart_, "HardFault");
    pressedInPass_ = {};
    resetsAtPassStart_ = systemResets_;
    faultsAtPassStart_ = hardFaultCount_;
    return events;
}

// Returning true keeps the core from executing the instruction at pc for now.
bool Machine::watched(std::uint32_t pc) {
    // The end of a pass comes first, when stepping too: a debugger's stop
    // there must not lose the pass (the core runs the instruction without
    // asking again when it resumes).
    if (pc == passAddress_ && resumeAtPass_) {
        // Lets one arrival at the pass address through without counting it again; a breakpoint on
        // the same address is still checked below.
        resumeAtPass_ = false;
    } else if (pc == passAddress_) {
        ++passes_;
        if (profiler_) profiler_->onPassEnd(clock_.cycles, passEvents());
        requestStop(StopReason::passEnd);
        return true;
    }
    if (debugRun_ != nullptr && debugRun_->breakpointAt(pc)) {
        requestStop(StopReason::breakpoint);
        return true;
    }
    return false;
}

// Called after the block has been charged to the clock, so its start is clock_.cycles - cycles.
// The profiler needs to know how the block was entered, so previousEnd_ still describes the block
// before and is replaced only at the end.
void Machine::executed(std::uint32_t pc, std::uint32_t size, std::uint32_t cycles, BlockEnd end, bool taken) {
    if (profiler_) profiler_->onBlockAt(pc, cycles, previousEnd_ == BlockEnd::call, previousEndAddress_, taken);
    if (tracer_ && tracer_->active()) tracer_->onBlock(clock_.cycles - cycles, pc, hostCode(pc, size), size);
    previousEnd_ = taken ? end : BlockEnd::none;
    // For a block ending in a call this is the return address: 6 bytes at 0x100 give 0x106.
    previousEndAddress_ = pc + size;
}

// --- Exceptions -------------------------------------------------------------

void Machine::noteEntry(const ExceptionUnit::Result& r, std::uint32_t returnAddress) {
    if (profiler_) profiler_->onExceptionEntry(profiler_->functionAt(r.target), returnAddress, r.cycles);
    if (tracer_)
        tracer_->onEvent(clock_.cycles, "exception " + std::to_string(r.entered) + " entry, return to " + hex(returnAddress));
    // The handler's first block was entered by the exception and must not look like a call from
    // the interrupted code.
    previousEnd_ = BlockEnd::none;
}

// False means that the entry itself failed and the core is locked up; nothing is then reported to
// the profiler or tracer.
bool Machine::takeException(int exception, std::uint32_t returnAddress) {
    const ExceptionUnit::Result r = exceptions_.enter(*cpu_, clock_, exception, returnAddress);
    if (!r.ok) {
        lockUp(r.lockup);
        return false;
    }
    noteEntry(r, returnAddress);
    return true;
}

// --- Memory and devices -----------------------------------------------------

const std::uint8_t* Machine::hostCode(std::uint32_t address, std::uint32_t size) const {
    return const_cast<Machine*>(this)->hostMemory(address, size);
}

std::uint8_t* Machine::hostMemory(std::uint32_t address, std::uint32_t size) {
    // Flash begins at address 0, so the address is also the offset. The size is compared with the
    // room left because address + size could wrap around: 0xFFFFFFFC + 8 would come out as 4.
    if (address < flash_.size() && size <= flash_.size() - address) return flash_.data() + address;
    return hostRam(address, size);
}

std::uint8_t* Machine::hostRam(std::uint32_t address, std::uint32_t size) {
    const auto in = [&](std::uint32_t base, std::vector<std::uint8_t>& m) -> std::uint8_t* {
        // An address below base wraps to a huge unsigned offset and fails the first test, so one
        // comparison covers both ends. The range must fit within a single RAM.
        if (address - base < m.size() && size <= m.size() - (address - base)) return m.data() + (address - base);
        return nullptr;
    };
    if (auto p = in(map::ramBase, ram_)) return p;
    if (auto p = in(map::sram1Base, sram1_)) return p;
    return in(map::usbRamBase, usbRam_);
}

// Goes to hostRam and not hostMemory, so a stack pointer into flash is refused. Either all words
// are written or none, and false lets the caller treat the stacking as failed.
bool Machine::writeStack(std::uint32_t address, const std::uint32_t* words, std::size_t count) {
    std::uint8_t* p = hostRam(address, static_cast<std::uint32_t>(4 * count));
    if (p == nullptr) return false;
    std::memcpy(p, words, 4 * count);
    // The stack may overlie RAM that held code the core has already decoded.
    cpu_->invalidateCode(address, static_cast<std::uint32_t>(4 * count));
    return true;
}

bool Machine::readStack(std::uint32_t address, std::uint32_t* words, std::size_t count) const {
    const std::uint8_t* p = const_cast<Machine*>(this)->hostRam(address, static_cast<std::uint32_t>(4 * count));
    if (p == nullptr) return false;
    std::memcpy(words, p, 4 * count);
    return true;
}

// An address outside flash and RAM reads as 0. The copy through memcpy also permits an unaligned
// address.
std::uint32_t Machine::readWord(std::uint32_t address) const {
    const std::uint8_t* p = hostCode(address, 4);
    if (p == nullptr) return 0;
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint32_t Machine::reg(CoreRegister r) const { return cpu_ ? cpu_->reg(r) : 0u; }

std::string Machine::where(std::uint32_t pc) const { return describeAddress(image_.symbols, pc); }

void Machine::dataAccess(std::uint32_t address, unsigned size, bool write, std::uint32_t) {
    if (debugRun_ != nullptr && debugRun_->accessed(address, size, write)) requestStop(StopReason::watchpoint);
}

// The one path for device accesses that come through the bus. A watchpoint only requests a stop:
// the access is still made and the run ends after it. Reads that no model answers give 0.
BusResult Machine::deviceAccess(bool write, std::uint32_t address, unsigned size, std::uint32_t& value, std::uint64_t now) {
    if (debugRun_ != nullptr && debugRun_->watchesData()) dataAccess(address, size, write, 0);
    const Bus::Access a = write ? bus_.write(address, size, value, now) : bus_.read(address, size, value, now);
    switch (a.outcome) {
    case Bus::Outcome::ok: break;
    case Bus::Outcome::noRegister:
        if (!write) value = 0;
        unmodelled(a.window, address, size, write, value);
        break;
    case Bus::Outcome::clockOff: {
        const Bus::Window& w = *a.window;
        const std::string what = std::string(w.device->name()) + (write ? " written at " : " read at ") + hex(address) +
                                 " while its clock is off (SYSAHBCLKCTRL bit " + std::to_string(w.clockBit) + "), at PC " +
                                 where(cpu_->accessPc(address));
        // The strict mode ends the run with a fault before the device is touched.
        if (!options_.lenient) {
            requestStop(StopReason::fault, what);
            if (!write) value = 0;
            return BusResult::stop;
        }
        log_.warn(what);
        // The bus returned without reaching the device, so a lenient run makes the access here
        // itself.
        const bool ok = write ? w.device->write(address - w.base, size, value, now)
                              : w.device->read(address - w.base, size, value, now);
        if (!ok) {
            if (!write) value = 0;
            unmodelled(&w, address, size, write, value);
        }
        break;
    }
    case Bus::Outcome::noDevice:
        // Outside peripheral space the core has to raise a fault; inside it an unclaimed address
        // is reported and execution goes on.
        if (!map::isPeripheralSpace(address)) return BusResult::busFault;
        if (!write) value = 0;
        unmodelled(nullptr, address, size, write, value);
        break;
    }
    // The access may have made an exception pending, a stop due or an event earlier.
    if (nvic_.attention() || stopPending() || resetRequested_) clock_.attention = 0;
    else clock_.attention = std::min(clock_.attention, scheduler_.next());
    // A store to the flash controller may change the wait states, and this applies them without
    // waiting for the next boundary.
    if (write && address >= map::flashCtrlBase && address < map::flashCtrlBase + map::apbBlockSize) updateFlashTiming();
    // Tests the pending request and not the outcome, so a fault requested anywhere during the
    // access stops the instruction, while a lesser stop such as a watchpoint lets it finish.
    return pending_ == StopReason::fault ? BusResult::stop : BusResult::ok;
}

BusResult Machine::busRead(std::uint32_t address, unsigned size, std::uint32_t& value, std::uint64_t now) {
    return deviceAccess(false, address, size, value, now);
}

BusResult Machine::busWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint64_t now) {
    return deviceAccess(true, address, size, value, now);
}

}  // namespace emu
