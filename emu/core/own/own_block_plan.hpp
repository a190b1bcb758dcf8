#pragma once
// What a block's copy runs that the region's slots do not: for each
// instruction of a straight run, in order, the handler its copy gets, or
// Handler::count to keep its own (the one alone, or of the pair it starts).
//   - An instruction whose flags no later one reads before the run may end
//     (at its end, or at any load or store, which may fault, or anything that
//     may call the host) runs bare: its result without the flags.
//   - A word store, a byte store, a one-cycle pause (ADD or MOV of high
//     registers, or a hint, that leaves the last store's registers alone)
//     and a byte store, all with immediate offsets, are one bus write.
//   - When every bus write of the run stores its data through the same base
//     register and offset, takes the pin low and high through another one
//     and the same offset, with the same register as the high value, and no
//     instruction of the run writes those three registers, the bus writes
//     are planned: the pins they reach are worked out once, at the block's
//     entry, and each one only moves them.
//   - When, besides, the run stores nothing but its bus writes, they are
//     steady: the levels that then stay as they are (the pins the data
//     port keeps, the latch port's) and whether the latch's listener takes
//     each write as a plain word are worked out at entry too.
#include <cstdint>
#include <vector>

#include "emu/core/thumb_decode.hpp"
#include "own_handlers.hpp"

namespace emu::own {

std::vector<Handler> blockHandlers(const std::vector<Decoded>& run);

// The registers of a run's bus writes (handlers: blockHandlers()'s), and
// whether they are planned.
struct BusRegisters {
    bool planned = false;
    bool only = false;  // planned, and the run stores nothing else
    std::uint8_t dataBase = 0, latchBase = 0, highValue = 0;
    std::uint32_t dataOffset = 0, latchOffset = 0;
};
BusRegisters busRegistersOf(const std::vector<Decoded>& run, const std::vector<Handler>& handlers);

}  // namespace emu::own
