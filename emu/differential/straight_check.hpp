#pragma once
// Runs a straight-line run (straight_runs.hpp) on the own core and on
// Unicorn and compares what they leave: every register and flag, the RAM,
// the GPIO's pins, the words the LCD controller took, what a second pin
// watcher heard, how the run ended, the cycles (when it ended at a BKPT)
// and each exception entry (the address stacked and the cycle).
//
// The own core runs as the machine runs it. Unicorn is the oracle:
//   straight        it runs too (its translated blocks are exact for code
//                   that does not change).
//   self-modifying  it is stepped, its translations forgotten whenever a
//                   store changed the code, so that each instruction is the
//                   one in memory when it is fetched (the own core's rule;
//                   Unicorn itself runs a translated block to its end, and
//                   the architecture leaves it open until an ISB). Stepped,
//                   it charges each step a whole block's cycles: its clock
//                   is set to the sum of each instruction's cycles by the
//                   rule of cpu.hpp instead.
//   interrupts      SysTick is made pending at a deadline inside each
//                   instruction of the run in turn (before instruction k,
//                   for every k, the run's BKPT included): the own core
//                   runs with it; Unicorn, which takes interrupts only
//                   between its blocks, is stepped once through the run,
//                   and for each k is put back into the state before the
//                   first instruction at or after k where PRIMASK lets the
//                   interrupt in, and runs from there with it pending.
#include <cstdint>
#include <string>

#include "differential_side.hpp"
#include "straight_runs.hpp"

namespace emu::diff {

struct Check {
    bool agree = true;
    std::string differences;  // for a disagreement: what differs (and at which boundary)
    int instructions = 0;     // executed by the own core in its first run
    std::uint8_t endKind = 0;
    int boundaries = 0;       // interrupt runs compared
    int lcdWords = 0;         // words the LCD controller took in the own core's first run
    bool excluded = false;    // both faulted at one address, Unicorn naming another instruction
};

enum class Oracle : std::uint8_t { straight, selfModifying, interrupts };

// unicorn runs, stepped is only stepped: the library drops every translated
// block when a core goes from stepping to running.
Check check(Side& own, Side& unicorn, Side& stepped, const StraightRun& run, Oracle oracle, std::uint64_t seed);

// The run replaced instruction by instruction with NOPs for as long as the
// cores still disagree on it: the smallest reproduction found.
StraightRun shrink(Side& own, Side& unicorn, Side& stepped, StraightRun run, Oracle oracle, std::uint64_t seed);

// The run as a listing (address, halfwords, operation), its inputs and its
// instruction words, for a report.
std::string describe(const StraightRun& run);

}  // namespace emu::diff
