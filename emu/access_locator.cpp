/*
 * Works out which Thumb load or store in a block of code touched a given address, from the code
 * bytes and one set of register values. accessOf decodes an instruction into the byte range it
 * would cover and the registers that range depends on; registersWritten gives the registers an
 * instruction changes, as a mask in the same form. locateAccess walks the block with both, keeps
 * the instructions whose range holds the address, and uses the masks to drop those whose address
 * registers were changed later. Masks hold bit n for register n, so the two results can be ANDed
 * directly.
 */
#include "access_locator.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "cycle_cost.hpp"

namespace emu {

// Computes the address from r exactly as passed in, so the result is right only if the registers
// in the returned mask still hold what the instruction used. Gives nullopt for an instruction that
// is not one of the decoded loads and stores.
std::optional<LocatedAccess> accessOf(std::uint16_t hw, std::uint32_t pc, const std::array<std::uint32_t, 16>& r) {
    const auto reg = [&](unsigned n) { return r[n & 7u]; };
    const auto bit = [](unsigned n) { return 1u << (n & 7u); };
    constexpr std::uint32_t sp = 1u << 13;
    // The base is pc + 4 rounded down to a word: at 0x102 with an offset field of 3 this is 0x104
    // + 12 = 0x110. The mask is 0 because no register write can change that address.
    if ((hw & 0xF800u) == 0x4800u)  // LDR literal
        return LocatedAccess{pc, ((pc + 4) & ~3u) + (hw & 0xFFu) * 4u, 4, false, 0};
    if ((hw & 0xF000u) == 0x5000u) {  // register offset
        // Indexed by the three opcode bits: STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH. The
        // stores come first, hence op < 3 below.
        static constexpr std::uint8_t sizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        const unsigned op = (hw >> 9) & 7u;
        return LocatedAccess{pc, reg(hw >> 3) + reg(hw >> 6), sizes[op], op < 3, bit(hw >> 3) | bit(hw >> 6)};
    }
    if ((hw & 0xE000u) == 0x6000u) {  // word or byte, immediate offset
        const bool byte = (hw & 0x1000u) != 0;
        // The offset field counts units of the access size: a field of 3 means 12 bytes for a word
        // and 3 for a byte.
        const std::uint32_t imm = ((hw >> 6) & 0x1Fu) * (byte ? 1u : 4u);
        return LocatedAccess{pc, reg(hw >> 3) + imm, byte ? 1u : 4u, (hw & 0x800u) == 0, bit(hw >> 3)};
    }
    if ((hw & 0xF000u) == 0x8000u)  // halfword, immediate offset
        return LocatedAccess{pc, reg(hw >> 3) + ((hw >> 6) & 0x1Fu) * 2u, 2, (hw & 0x800u) == 0, bit(hw >> 3)};
    if ((hw & 0xF000u) == 0x9000u)  // SP-relative
        return LocatedAccess{pc, r[13] + (hw & 0xFFu) * 4u, 4, (hw & 0x800u) == 0, sp};
    if ((hw & 0xF000u) == 0xC000u)  // STM, LDM
        return LocatedAccess{pc, reg(hw >> 8), 4u * static_cast<std::uint32_t>(std::popcount(hw & 0xFFu)),
                             (hw & 0x800u) == 0, bit(hw >> 8)};
    if ((hw & 0xFE00u) == 0xB400u) {  // PUSH
        // Nine bits are counted because bit 8 stands for LR. PUSH {r4, lr} is 0xB510, which gives
        // n = 2 and a range of 8 bytes that starts 8 below SP.
        const std::uint32_t n = static_cast<std::uint32_t>(std::popcount(hw & 0x1FFu));
        return LocatedAccess{pc, r[13] - 4u * n, 4u * n, true, sp};
    }
    if ((hw & 0xFE00u) == 0xBC00u)  // POP
        return LocatedAccess{pc, r[13], 4u * static_cast<std::uint32_t>(std::popcount(hw & 0x1FFu)), false, sp};
    return std::nullopt;
}

// Tests run from specific to general within each encoding group, and what matches none of them,
// such as a branch, reports 0. second matters only for 32-bit instructions. Flags are not
// reported, and SP, LR and PC appear as bits 13, 14 and 15.
std::uint32_t registersWritten(std::uint16_t hw, std::uint16_t second) {
    const auto low = [](unsigned n) { return 1u << (n & 7u); };
    constexpr std::uint32_t sp = 1u << 13, lr = 1u << 14;
    const unsigned top5 = hw >> 11;
    // These three prefixes mark the first half of a 32-bit instruction; of those, only BL and MRS
    // are reported as writing a register.
    if (top5 == 0b11110 || top5 == 0b11111 || top5 == 0b11101) {
        if (top5 == 0b11110 && (second & 0xD000u) == 0xD000u) return lr;      // BL
        if ((hw & 0xFFF0u) == 0xF3E0u && (second & 0xC000u) == 0x8000u) return 1u << ((second >> 8) & 0xFu);  // MRS
        return 0;
    }
    if ((hw & 0xE000u) == 0x0000u) return low(hw);                             // shifts, ADD/SUB register or imm3
    if ((hw & 0xE000u) == 0x2000u) return (hw & 0x1800u) == 0x0800u ? 0u : low(hw >> 8);  // MOV/ADD/SUB imm8; CMP none
    if ((hw & 0xFC00u) == 0x4000u) {                                           // data processing
        const unsigned op = (hw >> 6) & 0xFu;
        return (op == 0x8 || op == 0xA || op == 0xB) ? 0u : low(hw);           // TST, CMP, CMN write none
    }
    if ((hw & 0xFC00u) == 0x4400u) {                                           // hi registers
        const unsigned op = (hw >> 8) & 3u;
        if (op == 1) return 0;
        if (op == 3) return (hw & 0x80u) != 0 ? lr : 0u;
        // The destination's top bit sits apart in bit 7 and is moved down to bit 3: MOV SP, r0 is
        // 0x4685, which gives 8 | 5 = 13.
        return 1u << (((hw >> 4) & 8u) | (hw & 7u));
    }
    if ((hw & 0xF800u) == 0x4800u) return low(hw >> 8);                        // LDR literal
    if ((hw & 0xF000u) == 0x5000u) return ((hw >> 9) & 7u) >= 3 ? low(hw) : 0u;  // register offset: loads
    if ((hw & 0xE000u) == 0x6000u || (hw & 0xF000u) == 0x8000u) return (hw & 0x800u) != 0 ? low(hw) : 0u;
    if ((hw & 0xF000u) == 0x9000u) return (hw & 0x800u) != 0 ? low(hw >> 8) : 0u;
    if ((hw & 0xF000u) == 0xA000u) return low(hw >> 8);                        // ADR, ADD Rd, SP
    if ((hw & 0xFF00u) == 0xB000u) return sp;                                  // ADD/SUB SP
    if ((hw & 0xFF00u) == 0xB200u || (hw & 0xFF00u) == 0xBA00u) return low(hw);  // extends, REV
    if ((hw & 0xFE00u) == 0xB400u) return sp;                                  // PUSH
    if ((hw & 0xFE00u) == 0xBC00u) return sp | (hw & 0xFFu) | ((hw & 0x100u) != 0 ? 1u << 15 : 0u);  // POP
    // The base counts as written for both forms, since its value after the transfer may differ
    // from the one used.
    if ((hw & 0xF000u) == 0xC000u) return low(hw >> 8) | ((hw & 0x800u) != 0 ? (hw & 0xFFu) : 0u);  // STM/LDM
    return 0;
}

std::optional<LocatedAccess> locateAccess(const std::uint8_t* code, std::uint32_t blockAddress, std::uint32_t size,
                                          const std::array<std::uint32_t, 16>& r, std::uint32_t address) {
    struct Step {
        std::optional<LocatedAccess> access;  // set when the instruction covers the address
        std::uint32_t written;
    };
    std::vector<Step> steps;
    std::uint32_t i = 0;
    while (i + 2 <= size) {
        const auto hw = static_cast<std::uint16_t>(code[i] | (code[i + 1] << 8));
        // Zero stands in for the second half when the block ends after this instruction, so
        // nothing is read past size.
        const auto next = i + 4 <= size ? static_cast<std::uint16_t>(code[i + 2] | (code[i + 3] << 8)) : std::uint16_t{0};
        Step step{accessOf(hw, blockAddress + i, r), registersWritten(hw, next)};
        // The subtraction is unsigned, so one comparison checks both ends: for 4 bytes at 0x1000,
        // address 0x1003 gives 3 and stays, while 0x0FFF wraps to 0xFFFFFFFF and is dropped. A
        // transfer with an empty register list counts as one byte.
        if (step.access && address - step.access->address >= std::max(step.access->size, 1u)) step.access.reset();
        steps.push_back(step);
        // Advances by whole instructions, 2 or 4 bytes, so that the second half of a 32-bit one is
        // never decoded as an instruction.
        i += 2u * costOf(hw, next).halfwords;
    }
    // steps.size() is no valid index and so marks that no candidate was found.
    std::size_t last = steps.size();
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (steps[k].access) last = k;
    if (last == steps.size()) return std::nullopt;
    // A candidate's address registers must be as it used them: not written
    // by it or by anything from it up to the last candidate.
    for (std::size_t k = 0; k < last; ++k) {
        if (!steps[k].access) continue;
        std::uint32_t written = 0;
        // The range starts at k itself because a load may replace its own base: LDR r0, [r0]
        // leaves r0 with the loaded value, so an address computed from r0 proves nothing.
        for (std::size_t t = k; t < last; ++t) written |= steps[t].written;
        if ((steps[k].access->inputs & written) == 0) return steps[k].access;
    }
    // Every earlier candidate has been ruled out by a later register write, so the last one is
    // taken without that test.
    return steps[last].access;
}

}  // namespace emu
