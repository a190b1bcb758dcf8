#pragma once
// The own core's native translation: a block's run (own_block.cpp) made
// into x86-64 code that does what the block's copy does, instruction by
// instruction, with the guest registers the run uses in host registers and
// the flags computed only where the copy computes them.
//
// The code runs from the run's first instruction and returns the index of
// the instruction where the interpreter goes on in the copy's slots: the
// run's last instruction when it is a branch (the copy's handler takes it),
// the run's length when it falls through, or the instruction that needs
// what only the interpreter does (a side exit: a device, an unaligned or
// unmapped address, a store into a line that has held decoded code, a bus
// write whose plan does not hold). It leaves the registers and flags in the
// core's state as they are before that instruction, so that the copy's
// handler then does it exactly as without translation.
#include <cstdint>
#include <vector>

#include "emu/core/own/own_handlers.hpp"
#include "emu/core/own/own_ops.hpp"
#include "emu/core/thumb_decode.hpp"

namespace emu::own::native {

// What the code reads at run time beyond the registers and flags, and the
// flash data waits it counts.
struct Context {
    std::uint8_t* ramData = nullptr;
    const std::uint8_t* flashData = nullptr;
    const std::uint8_t* ramCodeLines = nullptr;  // one per 32 bytes of RAM: 0 while no code was decoded there
    std::uint32_t waits = 0;                     // cycles of flash data waits so far in this run
    // A planned bus write (the data word, WR's low value): false when the
    // plan does not hold for it, and nothing was done.
    bool (*busWrite)(void* context, std::uint32_t data, std::uint32_t low) = nullptr;
    void* busContext = nullptr;
};

// The memory's fixed facts, compiled into the code.
struct Memory {
    std::uint32_t ramBase = 0, ramSize = 0, flashSize = 0;
    std::uint32_t flashDataWait = 0;  // extra cycles a data read from flash takes
};

using Code = std::uint32_t (*)(CoreState* state, Context* context);

// A block's run: its instructions, the handlers its copy has for them
// (blockHandlers()), their addresses, and each one's cycles in sequence.
struct Run {
    std::vector<Decoded> instructions;
    std::vector<Handler> handlers;
    std::vector<std::uint32_t> addresses;
    std::vector<std::uint8_t> costs;
};

struct Translation {
    std::vector<std::uint8_t> bytes;  // position-independent code: a Code once placed
    // after[k] (k >= 1): the cycles from the end of the run's first
    // instruction to the start of instruction k, without flash data waits
    // (Context::waits); the first instruction's own cycles are the entry's.
    std::vector<std::uint32_t> after;
};

// Whether the run can be translated: every instruction in the set the
// translator knows and at most as many registers as it keeps in host ones.
bool translatable(const Run& run);
// The run's code, or false when it is not translatable.
bool translate(const Run& run, const Memory& memory, Translation& out);

}  // namespace emu::own::native
