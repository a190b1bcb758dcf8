/*
 * Sums the decode table's costs over a block's code, one instruction at a time, and reports how
 * the last instruction ends it.
 */
#include "cycle_cost.hpp"


namespace emu {

InstructionCost costOf(std::uint16_t hw, std::uint16_t second) {
    const Decoded d = decodeThumb(hw, second);
    return {d.cycles, d.halfwords, d.end};
}

BlockCost costOfBlock(const std::uint8_t* code, std::uint32_t size) {
    BlockCost b;
    std::uint32_t i = 0;
    while (i + 2 <= size) {
        const auto hw = static_cast<std::uint16_t>(code[i] | (code[i + 1] << 8));
        const auto next = i + 4 <= size ? static_cast<std::uint16_t>(code[i + 2] | (code[i + 3] << 8)) : std::uint16_t{0};
        const InstructionCost c = costOf(hw, next);
        b.cycles += c.cycles;
        b.instructions += 1;
        b.end = c.end;
        // The branch must be the whole block: 0xE7FE has the low bits 0x7FE, which is -2 halfwords
        // or -4 bytes.
        if (b.instructions == 1 && size == 2 && (hw & 0xF800u) == 0xE000u) {
            // B with offset -4 (the PC reads 4 ahead): a branch to itself.
            b.idleLoop = (hw & 0x7FFu) == 0x7FEu;
        }
        i += 2u * c.halfwords;
    }
    return b;
}

}  // namespace emu
