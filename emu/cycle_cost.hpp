#pragma once
// Cortex-M0+ cycle estimates for Thumb (ARMv6-M) code at zero wait states,
// after the core's timing table:
//   data processing, MULS (single-cycle multiplier)    1
//   MOV/ADD to PC, B, BX, BLX                          2
//   loads and stores                                   2 (1 to the I/O port: the GPIO model refunds it)
//   LDM, STM, PUSH, POP                                1 + N registers
//   POP {..., PC}                                      3 + N (N without PC: the words loaded plus a refill)
//   B<cond>                                            1, and 1 more when taken (added by the caller)
//   BL                                                 3
//   MRS, MSR, DSB, DMB, ISB                            3
//   WFI, WFE                                           2 (plus the sleep)
// Every instruction's cost is static except the conditional branch, and the
// translator ends a block after each one, so a block's cost is decoded once.
#include <cstdint>

namespace emu {

// How a block ends, as far as timing and call tracking care.
enum class BlockEnd : std::uint8_t {
    none,         // falls through (the block was split) or ends in something that is not a branch
    conditional,  // B<cond>: taken when the next block does not start right after it
    branch,       // always taken: B, BX, POP {PC}, MOV/ADD PC
    call,         // BL, BLX: a taken branch that the profiler counts as a call
};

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
