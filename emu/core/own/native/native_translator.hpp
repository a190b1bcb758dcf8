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
//
// A steady run's bus writes whose listener takes words n at a time
// (BusShape::batched) are held back: each one keeps its value, and the
// code, before it returns at its end or at a side exit, moves the pins as
// the writes so far would and hands their words over in order
// (Context::flush), as nothing else sees the pins or the words before.
#include <array>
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
    // The GPIO's pins that the block's planned bus writes reach, and the
    // latch they call on WR's rising edge (OwnCpu::planBus): null when there
    // is no plan.
    std::uint8_t* pins = nullptr;
    void (*latch)(void* context) = nullptr;
    void* latchContext = nullptr;
    // A steady plan's (the run stores nothing but its bus writes): the data
    // port's pins that stay, the latch port after WR high, and the word
    // straight to the latch's listener (null: latch() each time).
    std::uint32_t keptOut = 0, undrivenLevel = 0, highOut = 0, highLevel = 0;
    void (*word)(void* context, std::uint32_t dataLevel) = nullptr;
    // A batched plan's (BusShape::batched): the code keeps each bus write's
    // stored value in words and moves no pin; before it returns,
    // flush(context, n) leaves the pins as the n writes so far would (the
    // data port's out: value & take | keptOut, its level that & dataDir |
    // undrivenLevel) and hands their words to the latch's listener
    // (takeWords, with latchContext), in order.
    std::uint32_t dataPort = 0, latchPort = 0, take = 0, dataDir = 0;
    void (*flush)(Context* context, std::uint32_t n) = nullptr;
    void (*takeWords)(void* context, const std::uint32_t* dataLevels, std::uint32_t n) = nullptr;
    static constexpr std::uint32_t maxWords = 512;  // a run's bus writes at most (longer runs are not batched)
    std::array<std::uint32_t, maxWords> words{};
};

// What a plan of bus writes was when a block was translated: its bus
// writes' code is made for it, and runs only while the plan made at the
// block's entry is the same. The offsets are of the pins' registers from
// Context::pins.
struct BusShape {
    bool planned = false;
    std::uint32_t dataOut = 0, dataLevel = 0, latchOut = 0, latchLevel = 0;
    std::uint32_t keep = 0, take = 0, dataDir = 0, dataUndriven = 0, dataWatched = 0;
    std::uint32_t latchPin = 0, latchDir = 0, latchUndriven = 0;
    bool samePort = false;
    bool steady = false, word = false;  // a steady plan (Context's figures), with its word to the listener
    bool batched = false;               // ... whose words the listener also takes n at a time, no data pin watched
    friend bool operator==(const BusShape&, const BusShape&) = default;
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
// The run's code, its bus writes made for the plan, or false when it is
// not translatable (or has bus writes and no plan).
bool translate(const Run& run, const Memory& memory, const BusShape& plan, Translation& out);

}  // namespace emu::own::native
