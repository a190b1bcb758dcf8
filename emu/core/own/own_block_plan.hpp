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
#include <vector>

#include "emu/core/thumb_decode.hpp"
#include "own_handlers.hpp"

namespace emu::own {

std::vector<Handler> blockHandlers(const std::vector<Decoded>& run);

}  // namespace emu::own
