#pragma once
// The exception state of the core (pending, active, priorities) and the NVIC
// registers that control the 32 interrupts.
//
// Register map (offsets from 0xE000E000):
//   0x100 ISER   write 1: enable IRQ n; reads the enables
//   0x180 ICER   write 1: disable IRQ n; reads the enables
//   0x200 ISPR   write 1: pend IRQ n; reads the pending state
//   0x280 ICPR   write 1: clear pending IRQ n
//   0x400 IPR0-7 priorities, 8 bits per IRQ, bits 7:6 implemented, word access
//
// Interrupt lines from peripherals are level signals: an asserted line keeps
// its IRQ pending until the handler is entered, and pends it again when the
// handler returns with the line still asserted.
#include <array>
#include <cstdint>
#include <vector>

#include "memory_map.hpp"
#include "peripheral.hpp"
#include "state_archive.hpp"

namespace emu {

class Nvic final : public Peripheral {
public:
    static constexpr int noPriority = 256;  // thread mode with nothing active

    const char* name() const override { return "NVIC"; }
    void reset() override;
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value, std::uint64_t now) override;
    bool write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint64_t now) override;

    void setPending(int exception);
    void clearPending(int exception);
    bool isPending(int exception) const;
    void setLine(int irq, bool asserted);

    // Priority of an exception: -2 NMI, -1 HardFault, else 0..255 (steps of 64).
    int priority(int exception) const;
    void setSystemPriority(int exception, std::uint8_t value);
    std::uint8_t systemPriorityByte(int exception) const;

    // The current execution priority, with PRIMASK boosting to 0.
    int executionPriority(bool primask) const;
    // The pending exception that would preempt now, or 0.
    int next(bool primask) const;
    // The highest-priority pending enabled exception (ICSR VECTPENDING), or 0.
    int highestPending() const;
    // True when something is pending and enabled: the machine looks closer.
    bool attention() const { return attention_; }
    // True when some IRQ is enabled: a peripheral could still interrupt.
    bool anyIrqEnabled() const { return enabled_ != 0; }
    // The IRQ lines peripherals assert (bit n: IRQ n).
    std::uint32_t lines() const { return lines_; }
    // The lines a model drives: the pin interrupts'.
    static constexpr std::uint32_t drivenLines = 0xFFu << map::irq::pin0;
    // The exceptions that can be pending or active (bit n: exception n).
    static constexpr std::uint64_t exceptionBits = (std::uint64_t{1} << map::exc::nmi) | (std::uint64_t{1} << map::exc::hardFault) |
                                                   (std::uint64_t{1} << map::exc::svCall) | (std::uint64_t{1} << map::exc::pendSv) |
                                                   (std::uint64_t{1} << map::exc::sysTick) | (0xFFFF'FFFFull << map::exc::irq0);

    // Exception entry and return.
    void activate(int exception);
    // Returns the exception that completed (0 if none was active).
    int complete();
    int activeException() const { return active_.empty() ? 0 : active_.back(); }
    bool isActive(int exception) const;
    std::size_t nesting() const { return active_.size(); }

private:
    std::uint64_t effectivePending() const;
    std::uint64_t enabledMask() const;
    void update();

    std::uint64_t pending_ = 0;   // bit per exception number
    std::uint32_t enabled_ = 0;   // IRQ enables
    std::uint32_t lines_ = 0;     // IRQ lines asserted by peripherals
    std::array<std::uint8_t, 32> irqPriority_{};
    std::uint8_t svCallPriority_ = 0, pendSvPriority_ = 0, sysTickPriority_ = 0;
    std::vector<int> active_;
    bool attention_ = false;
public:
    // Snapshots: the state that reset() sets (state_archive.hpp).
    void state(state::Archive& a);
};

}  // namespace emu
