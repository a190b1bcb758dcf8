#pragma once
// Block-length runs of straight-line Thumb code for the differential test:
// up to 40 instructions of the kind a block holds (ALU, loads and stores in
// RAM, the row kernel's pixel, the LCD bus write: the data word to MPIN2,
// WR low and high through its byte pin register with one cycle between, CD
// through SET0 and CLR0, other pins, GPIO reads, now and then a change of
// DIR or MASK), ending in BKPT or in a branch to one of two BKPTs.
//
// Register roles keep the runs long: r0-r3 are scratch, r4 and r5 point
// into RAM (the grid and the palette), r6 is MPIN2, r7 WR's byte pin
// register less 1, r12 the GPIO's DIR0, SP the stack in RAM; r8-r11 are
// random (the row kernel's steps). Loads and stores reach RAM only, below
// where code in RAM is placed.
//
// A self-modifying run is in RAM and has a store (STR, STRH or STRB of r3
// through r4) into a later instruction of the run, which it changes into
// another instruction of the same kinds; nothing before the store writes r3
// or r4.
//
// What the runs leave out, and why (the short random sequences of
// differential.hpp have most of it):
//   MSR: Unicorn's model keeps a Q flag that MSR APSR sets and MRS reads
//     back; ARMv6-M has none.
//   SVC, WFI, WFE, YIELD, UDF, BX, POP {PC} and branches before the last
//     instruction: they end a block (and stepping Unicorn past an SVC into
//     a branch to itself hangs it).
//   Stores into their own code other than the planned one (they stay below
//     ramCodeBase): random words would make UNPREDICTABLE forms.
//   Faults, mostly: bases stay in RAM and aligned, the stack within 0x300
//     bytes of its start; a run faults when the GPIO's clock is off or an
//     instruction changed into a load of another base.
//   One interrupt, SysTick, once per run, its handler in flash (a return,
//     one that changes the flags, one that reads the stacked frame, or a
//     BKPT): nesting and tail-chaining are the exception unit's, the same
//     for both cores.
#include <array>
#include <cstdint>
#include <vector>

#include "emu/core/cpu.hpp"

namespace emu::diff {

struct GpioSetup {
    std::array<std::uint32_t, 3> dir{}, mask{}, out{};
    bool clockOn = true;
    // A second watcher of the pins: none when listenMask is 0.
    int listenPort = 0;
    std::uint32_t listenMask = 0;
};

struct StraightRun {
    bool inRam = false;
    std::uint32_t base = 0;
    std::vector<std::uint16_t> code;  // the run, its BKPTs, then random halfwords
    std::vector<std::uint32_t> starts;  // the offset (in halfwords) of each instruction of the run
    std::array<std::uint32_t, 15> regs{};
    std::uint32_t flags = 0, primask = 0;
    std::vector<std::uint8_t> memory;  // the RAM's first bytes
    FlashTiming flash;
    GpioSetup gpio;
    std::vector<std::uint16_t> handler;  // SysTick's handler, in flash
    // The self-modifying store: index of the storing instruction and of the
    // first one it changes (-1: none).
    int storeAt = -1, changed = -1;
};

enum class RunShape : std::uint8_t { straight, selfModifying };

StraightRun makeStraightRun(std::uint64_t seed, RunShape shape);

constexpr std::uint32_t ramCodeBase = 0x1000'0C00;  // where a run in RAM starts
constexpr std::uint32_t flashCodeBase = 0x1000;
constexpr std::uint32_t handlerBase = 0x800;
constexpr std::uint32_t memoryBytes = 0x1000;  // RAM set from StraightRun::memory (code in RAM included)

}  // namespace emu::diff
