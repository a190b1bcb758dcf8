/*
 * Finds the instruction in a block that made a memory access, given the block's code, the
 * registers and the accessed address. accessOf() computes one instruction's address range and
 * notes which registers it came from. locateAccess() walks the block with it, keeps the
 * instructions that cover the address, and chooses among them by what registersWritten() reports.
 */
#include "access_locator.hpp"

#include <algorithm>
#include <vector>

#include "emu/core/thumb_decode.hpp"

namespace emu {

std::optional<LocatedAccess> accessOf(std::uint16_t hw, std::uint32_t pc, const std::array<std::uint32_t, 16>& r) {
    if (isWide(hw)) return std::nullopt;
    const Decoded d = decodeThumb(hw, 0);
    const MemoryShape shape = memoryShape(d);
    if (!shape.access) return std::nullopt;
    const std::uint32_t bytes = static_cast<std::uint32_t>(shape.size) * shape.count;
    LocatedAccess a{pc, 0, bytes, shape.write, 0};
    switch (d.op) {
    // The base is the PC, not an entry of r, so inputs stays 0 and no register write can rule this
    // candidate out.
    case Op::ldrLiteral: a.address = ((pc + 4) & ~3u) + d.imm; break;
    // PUSH stores below SP: with SP at 0x20001000 and three registers, the 12 bytes start at
    // 0x20000FF4.
    case Op::push: a.address = r[13] - bytes; a.inputs = 1u << 13; break;
    case Op::pop: a.address = r[13]; a.inputs = 1u << 13; break;
    case Op::stm:
    case Op::ldm: a.address = r[d.rn]; a.inputs = 1u << d.rn; break;
    case Op::strReg: case Op::strhReg: case Op::strbReg: case Op::ldrsbReg: case Op::ldrReg: case Op::ldrhReg:
    case Op::ldrbReg: case Op::ldrshReg:
        a.address = r[d.rn] + r[d.rm];
        a.inputs = 1u << d.rn | 1u << d.rm;
        break;
    default: a.address = r[d.rn] + d.imm; a.inputs = 1u << d.rn; break;  // immediate and SP-relative offsets
    }
    return a;
}

std::uint32_t registersWritten(std::uint16_t hw, std::uint16_t second) { return registersWritten(decodeThumb(hw, second)); }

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
        const auto next = i + 4 <= size ? static_cast<std::uint16_t>(code[i + 2] | (code[i + 3] << 8)) : std::uint16_t{0};
        Step step{accessOf(hw, blockAddress + i, r), registersWritten(hw, next)};
        // The unsigned difference checks both ends at once: for 4 bytes at 0x100, address 0x103
        // gives 3 and stays, while 0xFF wraps to 0xFFFFFFFF and is dropped.
        if (step.access && address - step.access->address >= std::max(step.access->size, 1u)) step.access.reset();
        steps.push_back(step);
        i += isWide(hw) ? 4u : 2u;
    }
    std::size_t last = steps.size();
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (steps[k].access) last = k;
    if (last == steps.size()) return std::nullopt;
    // A candidate's address registers must be as it used them: not written
    // by it or by anything from it up to the last candidate.
    for (std::size_t k = 0; k < last; ++k) {
        if (!steps[k].access) continue;
        std::uint32_t written = 0;
        for (std::size_t t = k; t < last; ++t) written |= steps[t].written;
        if ((steps[k].access->inputs & written) == 0) return steps[k].access;
    }
    // The last candidate's own writes do not count against it, as the registers are those just
    // before its access.
    return steps[last].access;
}

}  // namespace emu
