#pragma once
// Where the emulated cycles go, by function of the firmware's symbol table.
//
// Self cycles go to the function a block belongs to. Inclusive cycles also
// go to every function on a shadow call stack, kept from the blocks: a block
// entered after a BL/BLX pushes a frame that returns to the instruction after
// the call, and reaching that address pops it; exception entry and return
// push and pop a frame of their own. The bottom frame is the function that
// runs when nothing called it (the reset handler).
#include <cstdint>
#include <string>
#include <vector>

#include "firmware_image.hpp"

namespace emu {

class Profiler {
public:
    explicit Profiler(const SymbolTable& symbols);

    // A block of function (-1: no symbol) starting at address, costing cycles.
    // afterCall: the previous block ended in a call, which returns to returnAddress.
    void onBlock(std::uint32_t address, int function, std::uint32_t cycles, bool afterCall, std::uint32_t returnAddress);
    void onExceptionEntry(int function, std::uint32_t returnAddress, std::uint32_t cycles);
    void onExceptionReturn(std::uint32_t cycles);
    // Cycles given back during the current block (an access that took fewer
    // cycles than the block's cost assumed).
    void refund(int function, std::uint32_t cycles);
    void onPassEnd(std::uint64_t totalCycles);
    void onReset();
    // Starts counting anew (passes and functions), e.g. after warm-up frames.
    void restart(std::uint64_t totalCycles);

    struct Entry {
        std::string name;  // demangled, or "(no symbol)"
        std::uint64_t self = 0;
        std::uint64_t inclusive = 0;
        std::uint64_t calls = 0;  // entered by BL/BLX
    };
    // Functions by self cycles, largest first (at most n).
    std::vector<Entry> top(std::size_t n) const;
    // The largest inclusive cycles, and the calls, of the functions whose
    // demangled name starts with prefix (overloads and clones are separate
    // functions; the largest is the one that matters here).
    std::uint64_t inclusiveOf(const std::string& prefix) const;
    std::uint64_t callsOf(const std::string& prefix) const;
    std::uint64_t total() const { return total_; }
    // Cycles of each pass since restart().
    const std::vector<std::uint64_t>& passCycles() const { return passCycles_; }

private:
    struct Frame {
        int function;
        std::uint32_t returnAddress;
        bool exception;
    };
    void charge(int function, std::int64_t cycles);
    std::size_t slot(int function) const { return function < 0 ? names_.size() : static_cast<std::size_t>(function); }

    std::vector<std::string> names_;
    std::vector<std::uint64_t> self_, inclusive_, calls_;
    std::vector<std::uint64_t> stamp_;
    std::uint64_t serial_ = 0;
    std::vector<Frame> stack_;
    std::uint64_t total_ = 0;
    std::uint64_t passStart_ = 0;
    std::vector<std::uint64_t> passCycles_;
};

// "name+0x12" for an address, or the address in hex.
std::string describeAddress(const SymbolTable& symbols, std::uint32_t address);

}  // namespace emu
