#include "cycle_cost.hpp"

#include <bit>

namespace emu {

namespace {
std::uint8_t count(std::uint32_t registerList) { return static_cast<std::uint8_t>(std::popcount(registerList)); }
}  // namespace

InstructionCost costOf(std::uint16_t hw, std::uint16_t second) {
    InstructionCost c;
    const unsigned top5 = hw >> 11;
    if (top5 == 0b11101 || top5 == 0b11110 || top5 == 0b11111) {
        c.halfwords = 2;
        if (top5 == 0b11110 && (second & 0xD000u) == 0xD000u) {  // BL
            c.cycles = 3;
            c.end = BlockEnd::call;
        } else {
            c.cycles = 3;  // MRS, MSR, barriers (and undefined 32-bit encodings, which fault)
        }
        return c;
    }
    if ((hw & 0xFC00u) == 0x4400u) {  // hi-register ADD, CMP, MOV, BX/BLX
        const unsigned op = (hw >> 8) & 3u;
        const unsigned rd = ((hw >> 4) & 8u) | (hw & 7u);
        if (op == 3) {
            c.cycles = 2;
            c.end = (hw & 0x80u) != 0 ? BlockEnd::call : BlockEnd::branch;
        } else if (op != 1 && rd == 15) {
            c.cycles = 2;
            c.end = BlockEnd::branch;
        }
        return c;
    }
    if ((hw & 0xF800u) == 0x4800u) {  // LDR literal
        c.cycles = 2;
        return c;
    }
    if ((hw & 0xF000u) == 0x5000u || (hw & 0xE000u) == 0x6000u || (hw & 0xF000u) == 0x8000u ||
        (hw & 0xF000u) == 0x9000u) {  // loads and stores: register offset, immediate, halfword, SP-relative
        c.cycles = 2;
        return c;
    }
    if ((hw & 0xF000u) == 0xC000u) {  // STM, LDM
        c.cycles = static_cast<std::uint8_t>(1 + count(hw & 0xFFu));
        return c;
    }
    if ((hw & 0xFE00u) == 0xB400u) {  // PUSH
        c.cycles = static_cast<std::uint8_t>(1 + count(hw & 0x1FFu));
        return c;
    }
    if ((hw & 0xFE00u) == 0xBC00u) {  // POP
        const std::uint8_t n = count(hw & 0xFFu);
        if ((hw & 0x100u) != 0) {
            c.cycles = static_cast<std::uint8_t>(3 + n);
            c.end = BlockEnd::branch;
        } else {
            c.cycles = static_cast<std::uint8_t>(1 + n);
        }
        return c;
    }
    if ((hw & 0xFF00u) == 0xBF00u) {  // hints
        const unsigned op = (hw >> 4) & 0xFu;
        c.cycles = (op == 2 || op == 3) ? 2 : 1;  // WFE, WFI
        return c;
    }
    if ((hw & 0xF000u) == 0xD000u) {
        const unsigned cond = (hw >> 8) & 0xFu;
        if (cond < 0xE) c.end = BlockEnd::conditional;  // 0xE: UDF, 0xF: SVC
        return c;
    }
    if ((hw & 0xF800u) == 0xE000u) {  // B
        c.cycles = 2;
        c.end = BlockEnd::branch;
        return c;
    }
    if ((hw & 0xF500u) == 0xB100u) {  // CBZ/CBNZ: not ARMv6-M, but the core accepts them
        c.end = BlockEnd::conditional;
        return c;
    }
    return c;  // data processing, shifts, MULS, ADR, ADD/SUB SP, extends, REV, CPS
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
        if (b.instructions == 1 && size == 2 && (hw & 0xF800u) == 0xE000u) {
            // B with offset -4 (the PC reads 4 ahead): a branch to itself.
            b.idleLoop = (hw & 0x7FFu) == 0x7FEu;
        }
        i += 2u * c.halfwords;
    }
    return b;
}

}  // namespace emu
