#pragma once
// Where the emulated cycles go, by function of the firmware's symbol table.
//
// Self cycles go to the function a block belongs to. Inclusive cycles also
// go to every function on a shadow call stack, kept from the blocks: a block
// entered after a BL/BLX pushes a frame that returns to the instruction after
// the call, and reaching that address pops it; exception entry and return
// push and pop a frame of their own. The bottom frame is the function that
// runs when nothing called it (the reset handler). Each charge also goes to
// the stack it was made on (the frames, and the running function when a
// branch rather than a call took it there), for folded stacks and flame
// graphs, and to the instruction at the block's address, for listings.
// Inclusive cycles are summed from the stacks when asked: a charge touches
// one stack, not every frame.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "emu/image/firmware_image.hpp"
#include "emu/profile/code_index.hpp"

namespace emu {

class Profiler {
public:
    explicit Profiler(const SymbolTable& symbols);

    // A block of function (-1: no symbol) starting at address, costing cycles.
    // afterCall: the previous block ended in a call, which returns to returnAddress.
    // taken: it ended in a branch that was taken (or wrote the PC).
    void onBlock(std::uint32_t address, int function, std::uint32_t cycles, bool afterCall, std::uint32_t returnAddress,
                 bool taken = false);
    // The same for a block whose function is looked up here.
    void onBlockAt(std::uint32_t address, std::uint32_t cycles, bool afterCall, std::uint32_t returnAddress, bool taken);
    // The function of an address, as the symbol table's functionAt().
    int functionAt(std::uint32_t address) const { return code_.functionAt(address); }
    void onExceptionEntry(int function, std::uint32_t returnAddress, std::uint32_t cycles);
    void onExceptionReturn(std::uint32_t cycles);
    // Cycles the core spent asleep (WFI, WFE, or spinning on a branch to
    // itself until an interrupt), charged to "(asleep)" on the current stack.
    void onSleep(std::uint64_t cycles);
    // Cycles given back during the current block (an access that took fewer
    // cycles than the block's cost assumed).
    void refund(int function, std::uint32_t cycles);
    // The end of a pass; events: what happened in it (a button pressed, a
    // system reset), empty when nothing did.
    void onPassEnd(std::uint64_t totalCycles, std::string events = {});
    void onReset();
    // Starts counting anew (passes and functions), e.g. after warm-up frames.
    void restart(std::uint64_t totalCycles);

    struct Entry {
        std::string name;  // demangled, or "(no symbol)"
        std::uint64_t self = 0;
        std::uint64_t inclusive = 0;
        std::uint64_t calls = 0;    // entered by BL/BLX
        std::uint64_t entries = 0;  // entered at its first instruction from elsewhere: by a call, a branch or a tail call
        int function = -1;          // index in the symbol table's functions, -1 for none
    };
    // Functions by self cycles, largest first (at most n).
    std::vector<Entry> top(std::size_t n) const;
    // The largest inclusive cycles, and the calls, of the functions whose
    // demangled name starts with prefix (overloads and clones are separate
    // functions; the largest is the one that matters here).
    std::uint64_t inclusiveOf(const std::string& prefix) const;
    std::uint64_t callsOf(const std::string& prefix) const;
    std::uint64_t total() const { return total_; }
    // Cycles of each pass since restart(), and what happened in each.
    const std::vector<std::uint64_t>& passCycles() const { return passCycles_; }
    const std::vector<std::string>& passEvents() const { return passEvents_; }

    // The cycles charged on each distinct stack (bottom frame first, the
    // running function last), those with cycles only, in no set order. They
    // add up to total().
    struct Stack {
        std::vector<std::string> frames;
        std::uint64_t cycles = 0;
    };
    std::vector<Stack> stacks() const;

    // Per instruction (block start on a core that reports blocks): times run,
    // times it ended in a taken branch, cycles charged.
    struct Counts {
        std::uint64_t count = 0, taken = 0, cycles = 0;
    };
    std::unordered_map<std::uint32_t, Counts> instructions() const;

private:
    struct Frame {
        int function;
        std::uint32_t returnAddress;
        bool exception;
        std::uint32_t node;  // its stack in nodes_
    };
    // A stack: its caller's node and its own function (slot numbers), and
    // the child it reached last (most blocks run where the previous one did).
    struct Node {
        std::uint32_t parent;
        std::uint32_t slot;
        std::uint64_t cycles = 0;
        std::uint32_t lastSlot = ~0u;
        std::uint32_t lastChild = 0;
    };
    void block(std::uint32_t address, int function, CodeIndex::Entry* entry, std::uint32_t cycles, bool afterCall,
               std::uint32_t returnAddress, bool taken);
    Counts& countsOf(std::uint32_t address, CodeIndex::Entry* entry);
    void charge(int function, std::int64_t cycles);
    void chargeSlot(std::size_t own, std::uint64_t cycles);
    std::uint32_t child(std::uint32_t parent, std::size_t slot);
    void push(int function, std::uint32_t returnAddress, bool exception);
    std::size_t slot(int function) const { return function < 0 ? names_.size() : static_cast<std::size_t>(function); }
    std::string nameOfSlot(std::size_t s) const;
    // Inclusive cycles by slot, from the stacks' cycles.
    std::vector<std::uint64_t> inclusiveBySlot() const;

    std::vector<std::string> names_;
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint64_t> self_, calls_, entries_;
    std::vector<Frame> stack_;
    std::vector<Node> nodes_;  // nodes_[0]: the empty stack
    std::unordered_map<std::uint64_t, std::uint32_t> children_;
    CodeIndex code_;
    // Counts of the instructions in code_'s tables, by their entries' slots,
    // and of those outside.
    std::vector<std::pair<std::uint32_t, Counts>> tableCounts_;
    std::unordered_map<std::uint32_t, Counts> otherCounts_;
    std::size_t lastSlot_ = ~std::size_t{0};  // the function of the previous block
    std::uint64_t total_ = 0;
    std::uint64_t passStart_ = 0;
    std::vector<std::uint64_t> passCycles_;
    std::vector<std::string> passEvents_;
};

// "name+0x12" for an address, or the address in hex.
std::string describeAddress(const SymbolTable& symbols, std::uint32_t address);

}  // namespace emu
