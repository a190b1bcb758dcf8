#pragma once
// Exception entry and return as ARMv6-M defines them, for every core:
//   entry   the 8-word frame (R0-R3, R12, LR, the return address, xPSR) below
//           the SP in use, aligned to 8 bytes (stacked xPSR bit 9 records
//           the padding); LR = EXC_RETURN (0xFFFFFFF1 from a handler,
//           0xFFFFFFF9 from thread mode on MSP, 0xFFFFFFFD on PSP); IPSR =
//           the exception; the handler runs on MSP; 15 cycles.
//   return  a branch to EXC_RETURN in handler mode unstacks from the stack
//           it names and resumes there; 10 cycles (the core's tables give
//           no figure: an estimate). When an exception that would preempt
//           the context returned to is pending, the return tail-chains: the
//           frame stays and that handler is entered at once, for the entry
//           latency. Late arrival is not modelled.
// Priorities, PRIMASK and the pending and active state come from the NVIC
// model. A frame that cannot be written or read (the SP outside RAM), or a
// vector that is no Thumb address in memory, locks the core up.
#include <cstdint>
#include <functional>
#include <string>

#include "cpu.hpp"

namespace emu {

class Nvic;

class StackMemory {
public:
    virtual ~StackMemory() = default;
    // Whole frames in RAM; false when any word is outside it.
    virtual bool writeStack(std::uint32_t address, const std::uint32_t* words, std::size_t count) = 0;
    virtual bool readStack(std::uint32_t address, std::uint32_t* words, std::size_t count) const = 0;
    // A word of flash or RAM (0 elsewhere).
    virtual std::uint32_t readWord(std::uint32_t address) const = 0;
};

class ExceptionUnit {
public:
    static constexpr std::uint32_t entryCycles = 15;
    static constexpr std::uint32_t returnCycles = 10;
    static constexpr std::uint32_t returnToThreadMsp = 0xFFFF'FFF9u;
    static constexpr std::uint32_t returnToThreadPsp = 0xFFFF'FFFDu;
    static constexpr std::uint32_t returnToHandler = 0xFFFF'FFF1u;

    ExceptionUnit(Nvic& nvic, StackMemory& memory, std::function<std::string(std::uint32_t)> where)
        : nvic_(nvic), memory_(memory), where_(std::move(where)) {}

    struct Result {
        bool ok = true;
        std::string lockup;           // why not, when !ok
        int exception = 0;            // entered (entry, tail-chain) or completed (return)
        std::uint32_t target = 0;     // the PC now
        std::uint32_t cycles = 0;     // charged to the clock (without flash wait states)
        bool tailChained = false;     // a return that entered exception `entered` instead
        int entered = 0;
    };

    // Enters exception with returnAddress stacked; adds the cycles to clock.
    Result enter(Cpu& cpu, CoreClock& clock, int exception, std::uint32_t returnAddress);
    // Handles a branch to excReturn in handler mode.
    Result exceptionReturn(Cpu& cpu, CoreClock& clock, std::uint32_t excReturn);
    // The exception that would preempt now (0: none).
    int preempting(const Cpu& cpu) const;

private:
    bool vector(int exception, std::uint32_t& address, Result& r, std::uint32_t pc) const;
    std::uint32_t vectorTable() const;

    Nvic& nvic_;
    StackMemory& memory_;
    std::function<std::string(std::uint32_t)> where_;

public:
    // SCB VTOR, set by the machine.
    std::function<std::uint32_t()> vectorTableBase;
};

}  // namespace emu
