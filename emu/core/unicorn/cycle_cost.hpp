#pragma once
// A run of Thumb code's cost at zero wait states, from the decode table
// (core/thumb_decode.hpp): every instruction's cost is static except the
// conditional branch (1 more when taken, added by the caller), and the
// Unicorn core ends a translated block after each one, so a block's cost is
// decoded once.
#include <cstdint>

#include "emu/core/thumb_decode.hpp"

namespace emu {

struct InstructionCost {
    std::uint8_t cycles = 1;
    std::uint8_t halfwords = 1;
    BlockEnd end = BlockEnd::none;
};

// Cost of the instruction whose first halfword is first (second is the next
// halfword, used by 32-bit instructions).
InstructionCost costOf(std::uint16_t first, std::uint16_t second);

struct BlockCost {
    std::uint32_t cycles = 0;
    std::uint32_t instructions = 0;
    BlockEnd end = BlockEnd::none;
    bool idleLoop = false;  // the block is one branch to itself: "b ."
};

// Cost of the size bytes of code that code points at.
BlockCost costOfBlock(const std::uint8_t* code, std::uint32_t size);

}  // namespace emu
