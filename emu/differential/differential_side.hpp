#pragma once
// One core of the differential test with what it runs against: its own
// flash and RAM, the GPIO with the LCD bus on its pins (as the console wires
// them, the GPIO a direct device as the machine gives it), an NVIC and the
// exception unit. The host ends a sequence at the core's first event other
// than an exception return, makes SysTick pending at a deadline and takes it
// as the machine does: at the first instruction boundary at or past it.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "emu/core/cpu.hpp"
#include "emu/core/exception_unit.hpp"
#include "emu/peripherals/gpio.hpp"
#include "emu/peripherals/lcd_bus.hpp"
#include "emu/peripherals/nvic.hpp"
#include "models/lcd/lcd_controller.hpp"

namespace emu::diff {

constexpr std::uint32_t flashSize = 64 * 1024, ramBase = 0x1000'0000, ramSize = 32 * 1024;
constexpr std::uint32_t gpioBase = 0xA000'0000, gpioSize = 0x4000;
constexpr std::uint64_t never = ~std::uint64_t{0};

// Where an exception was entered: the address stacked to return to, and the
// cycle of the boundary it was taken at.
struct Entry {
    std::uint32_t returnAddress = 0;
    std::uint64_t cycle = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};

class Host final : public CpuHost, public StackMemory {
public:
    Host(CoreClock& clock, std::vector<std::uint8_t>& flash, std::vector<std::uint8_t>& ram, Gpio& gpio, Nvic& nvic);

    Cpu* cpu = nullptr;
    // Set before a run.
    std::uint64_t limit = 0;       // the run stops at the first boundary at or past it
    std::uint64_t deadline = never;  // SysTick is pending from the first boundary at or past it
    bool everyBoundary = false;    // be asked at every boundary (a core that is stepped)
    std::uint32_t gpioClock = 1;   // the GPIO's clock gate (bit 0)
    // What the run did.
    bool ended = false, timedOut = false, raised = false;
    CoreEvent first{CoreEventKind::coreError};
    std::vector<Entry> entries;
    int returns = 0;
    bool lockedUp = false;

    void clearRun();

    BusResult busRead(std::uint32_t address, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    BusResult busWrite(std::uint32_t address, unsigned size, std::uint32_t value, std::uint64_t now) override;
    void boundary(std::uint32_t pc) override;
    bool watched(std::uint32_t) override { return false; }
    void event(const CoreEvent& e) override;
    void dataAccess(std::uint32_t, unsigned, bool, std::uint32_t) override {}
    void executed(std::uint32_t, std::uint32_t, std::uint32_t, BlockEnd, bool) override {}

    bool writeStack(std::uint32_t address, const std::uint32_t* words, std::size_t count) override;
    bool readStack(std::uint32_t address, std::uint32_t* words, std::size_t count) const override;
    std::uint32_t readWord(std::uint32_t address) const override;

    ExceptionUnit exceptions;

private:
    void end(const CoreEvent& e);
    CoreClock& clock_;
    std::vector<std::uint8_t>& flash_;
    std::vector<std::uint8_t>& ram_;
    Gpio& gpio_;
    Nvic& nvic_;
};

// A second watcher of some pins (besides the LCD bus): what it heard.
class Listener final : public PinWatcher {
public:
    struct Change {
        int port;
        std::uint32_t before, after;
        friend bool operator==(const Change&, const Change&) = default;
    };
    std::vector<Change> heard;
    void pinsChanged(int port, std::uint32_t before, std::uint32_t after) override { heard.push_back({port, before, after}); }
};

struct Side {
    std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(flashSize), ram = std::vector<std::uint8_t>(ramSize);
    CoreClock clock;
    Gpio gpio;
    model::LcdController lcd;
    LcdBus bus{gpio, lcd};
    std::vector<LcdBus::Word> words;  // what the LCD controller took in this run
    Listener listener;
    Nvic nvic;
    Host host{clock, flash, ram, gpio, nvic};
    FlashTiming timing;  // as last set on the core
    std::unique_ptr<Cpu> cpu;

    explicit Side(CoreKind kind);
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;
};

// Everything a run changes that the comparison looks at, taken from a side.
struct Snapshot {
    std::array<std::uint32_t, coreRegisterCount> r{};
    std::vector<std::uint8_t> ram;
    GpioPins pins;
    std::vector<LcdBus::Word> words;
    std::vector<Listener::Change> heard;
    std::uint64_t cycles = 0;
};
Snapshot take(Side& s);
// Puts the snapshot back.
void restore(Side& s, const Snapshot& snap);

// How a run ended, as the index of DifferentialRunner's end names
// (breakpoint, SVC, sleep, undefined, unaligned, bus fault, write to flash;
// 7 for anything else).
int endKindOf(CoreEventKind k);

}  // namespace emu::diff
