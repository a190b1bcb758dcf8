#include "access_locator.hpp"

#include <bit>

#include "cycle_cost.hpp"

namespace emu {

std::optional<LocatedAccess> accessOf(std::uint16_t hw, std::uint32_t pc, const std::array<std::uint32_t, 16>& r) {
    const auto reg = [&](unsigned n) { return r[n & 7u]; };
    if ((hw & 0xF800u) == 0x4800u)  // LDR literal
        return LocatedAccess{pc, ((pc + 4) & ~3u) + (hw & 0xFFu) * 4u, 4, false};
    if ((hw & 0xF000u) == 0x5000u) {  // register offset
        static constexpr std::uint8_t sizes[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        const unsigned op = (hw >> 9) & 7u;
        return LocatedAccess{pc, reg(hw >> 3) + reg(hw >> 6), sizes[op], op < 3};
    }
    if ((hw & 0xE000u) == 0x6000u) {  // word or byte, immediate offset
        const bool byte = (hw & 0x1000u) != 0;
        const std::uint32_t imm = ((hw >> 6) & 0x1Fu) * (byte ? 1u : 4u);
        return LocatedAccess{pc, reg(hw >> 3) + imm, byte ? 1u : 4u, (hw & 0x800u) == 0};
    }
    if ((hw & 0xF000u) == 0x8000u)  // halfword, immediate offset
        return LocatedAccess{pc, reg(hw >> 3) + ((hw >> 6) & 0x1Fu) * 2u, 2, (hw & 0x800u) == 0};
    if ((hw & 0xF000u) == 0x9000u)  // SP-relative
        return LocatedAccess{pc, r[13] + (hw & 0xFFu) * 4u, 4, (hw & 0x800u) == 0};
    if ((hw & 0xF000u) == 0xC000u)  // STM, LDM
        return LocatedAccess{pc, reg(hw >> 8), 4u * static_cast<std::uint32_t>(std::popcount(hw & 0xFFu)),
                             (hw & 0x800u) == 0};
    if ((hw & 0xFE00u) == 0xB400u) {  // PUSH
        const std::uint32_t n = static_cast<std::uint32_t>(std::popcount(hw & 0x1FFu));
        return LocatedAccess{pc, r[13] - 4u * n, 4u * n, true};
    }
    if ((hw & 0xFE00u) == 0xBC00u)  // POP
        return LocatedAccess{pc, r[13], 4u * static_cast<std::uint32_t>(std::popcount(hw & 0x1FFu)), false};
    return std::nullopt;
}

std::optional<LocatedAccess> locateAccess(const std::uint8_t* code, std::uint32_t blockAddress, std::uint32_t size,
                                          const std::array<std::uint32_t, 16>& r, std::uint32_t address) {
    std::uint32_t i = 0;
    while (i + 2 <= size) {
        const auto hw = static_cast<std::uint16_t>(code[i] | (code[i + 1] << 8));
        const auto next = i + 4 <= size ? static_cast<std::uint16_t>(code[i + 2] | (code[i + 3] << 8)) : std::uint16_t{0};
        if (auto a = accessOf(hw, blockAddress + i, r)) {
            if (address - a->address < (a->size == 0 ? 1u : a->size)) return a;
        }
        i += 2u * costOf(hw, next).halfwords;
    }
    return std::nullopt;
}

}  // namespace emu
