/*
 * Turns one or two instruction halfwords into a Decoded, and answers questions about it
 * afterwards. decodeThumb() sends wide encodings to decodeWide(), sorts the rest by their top four
 * bits and leaves group 0xB to decodeMisc(). Each path builds its record with make() and, where
 * the cost or the block's end differs from the defaults, withCost(). Encodings that match no case
 * come out as Op::undefined. memoryShape() and registersWritten() work from the record alone, so
 * they rely on where the decoder put each register and list.
 */
#include "thumb_decode.hpp"

#include <bit>

namespace emu {

namespace {

// Flipping the sign bit and subtracting it again extends it: 0x1FE in 9 bits becomes 0x0FE, less
// 0x100 is -2. The value must have no bits set above its width.
std::uint32_t signExtend(std::uint32_t value, int bits) {
    const std::uint32_t m = 1u << (bits - 1);
    return (value ^ m) - m;
}

// Cycles, length, block end and condition keep the defaults of Decoded.
Decoded make(Op op, std::uint8_t rd = 0, std::uint8_t rn = 0, std::uint8_t rm = 0, std::uint32_t imm = 0) {
    Decoded d;
    d.op = op;
    d.rd = rd;
    d.rn = rn;
    d.rm = rm;
    d.imm = imm;
    return d;
}

Decoded withCost(Decoded d, std::uint8_t cycles, BlockEnd end = BlockEnd::none) {
    d.cycles = cycles;
    d.end = end;
    return d;
}

// n is a count of bits, not the last bit's position, and must be at most 8 for the field to fit
// the result.
std::uint8_t bits(std::uint32_t v, int lo, int n) { return static_cast<std::uint8_t>((v >> lo) & ((1u << n) - 1u)); }

Decoded decodeWide(std::uint16_t hw, std::uint16_t second) {
    Decoded d = make(Op::undefined);
    // The second mask leaves out bits 13 and 11, which belong to the offset.
    if ((hw & 0xF800u) == 0xF000u && (second & 0xD000u) == 0xD000u) {  // BL
        const std::uint32_t s = hw >> 10 & 1u, j1 = second >> 13 & 1u, j2 = second >> 11 & 1u;
        // The two bits are stored inverted against the sign, so for a near target, where both are
        // 1, they become copies of it. F7FF FFFE gives 0x1FFFFFC, which is -4.
        const std::uint32_t i1 = ~(j1 ^ s) & 1u, i2 = ~(j2 ^ s) & 1u;
        const std::uint32_t imm = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw & 0x3FFu) << 12) | ((second & 0x7FFu) << 1);
        d = withCost(make(Op::bl, 0, 0, 0, signExtend(imm, 25)), 3, BlockEnd::call);
    } else if ((hw & 0xFFF0u) == 0xF380u && (second & 0xFF00u) == 0x8800u) {
        // The source register goes in rn and the special register's number in imm; MRS below has
        // its destination in rd.
        d = withCost(make(Op::msr, 0, bits(hw, 0, 4), 0, second & 0xFFu), 3);
    } else if (hw == 0xF3EFu && (second & 0xF000u) == 0x8000u) {
        d = withCost(make(Op::mrs, bits(second, 8, 4), 0, 0, second & 0xFFu), 3);
    } else if (hw == 0xF3BFu && (second & 0xFFF0u) == 0x8F40u) {
        d = withCost(make(Op::dsb), 3);
    } else if (hw == 0xF3BFu && (second & 0xFFF0u) == 0x8F50u) {
        d = withCost(make(Op::dmb), 3);
    } else if (hw == 0xF3BFu && (second & 0xFFF0u) == 0x8F60u) {
        d = withCost(make(Op::isb), 3);
    } else {
        // An unknown wide encoding still gets a cost, and the length below, so it counts as two
        // halfwords.
        d.cycles = 3;
    }
    d.halfwords = 2;
    return d;
}

Decoded decodeMisc(std::uint16_t hw) {
    const std::uint8_t rd = bits(hw, 0, 3), rm = bits(hw, 3, 3);
    switch (hw >> 8 & 0xFu) {
    // The offset is stored in words: 0xB082 subtracts 2 * 4 = 8.
    case 0x0: return make((hw & 0x80u) != 0 ? Op::subSpImm : Op::addSpImm, 13, 13, 0, (hw & 0x7Fu) * 4u);
    case 0x2: {
        static constexpr Op ops[4] = {Op::sxth, Op::sxtb, Op::uxth, Op::uxtb};
        return make(ops[hw >> 6 & 3u], rd, 0, rm);
    }
    case 0x4:
    case 0x5: {
        // Bit 8 stands for LR and is kept in the list, so it is counted like the others: 0xB5F0
        // pushes five registers in 6 cycles.
        const std::uint32_t list = hw & 0x1FFu;
        return withCost(make(Op::push, 0, 13, 0, list), static_cast<std::uint8_t>(1 + std::popcount(list)));
    }
    case 0x6:
        // The mask ignores bit 4 alone, the one that tells CPSID (0xB672) from CPSIE (0xB662).
        if ((hw & 0xFFEFu) == 0xB662u) return make((hw & 0x10u) != 0 ? Op::cpsid : Op::cpsie);
        return make(Op::undefined);
    case 0xA: {
        static constexpr Op ops[4] = {Op::rev, Op::rev16, Op::undefined, Op::revsh};
        return make(ops[hw >> 6 & 3u], rd, 0, rm);
    }
    case 0xC:
    case 0xD: {
        const std::uint32_t list = hw & 0x1FFu;
        // The PC, bit 8, is left out of this count, as its load is part of the fixed 3 below:
        // 0xBDF0 costs 3 + 4 = 7 and ends the block.
        const auto n = static_cast<std::uint8_t>(std::popcount(list & 0xFFu));
        if ((list & 0x100u) != 0) return withCost(make(Op::pop, 0, 13, 0, list), static_cast<std::uint8_t>(3 + n), BlockEnd::branch);
        return withCost(make(Op::pop, 0, 13, 0, list), static_cast<std::uint8_t>(1 + n));
    }
    case 0xE: return make(Op::bkpt, 0, 0, 0, hw & 0xFFu);
    case 0xF:
        if ((hw & 0xFu) != 0) return make(Op::undefined);  // IT: not in ARMv6-M
        switch (hw >> 4 & 0xFu) {
        case 2: return withCost(make(Op::wfe), 2);
        case 3: return withCost(make(Op::wfi), 2);
        // NOP, YIELD and SEV end up here along with the unassigned hints.
        default: return make(Op::hint);
        }
    default: return make(Op::undefined);  // CBZ/CBNZ and the rest: not in ARMv6-M
    }
}

}  // namespace

// The second halfword is looked at only when the first one is wide.
Decoded decodeThumb(std::uint16_t hw, std::uint16_t second) {
    if (isWide(hw)) return decodeWide(hw, second);
    const std::uint8_t r0 = bits(hw, 0, 3), r3 = bits(hw, 3, 3), r6 = bits(hw, 6, 3), r8 = bits(hw, 8, 3);
    switch (hw >> 12) {
    case 0x0:
    case 0x1: {
        const unsigned op = hw >> 11 & 3u;
        const std::uint32_t imm5 = hw >> 6 & 0x1Fu;
        if (op == 0) return make(Op::lslImm, r0, r3, 0, imm5);
        // A right shift encodes 32 as 0. LSL above keeps its 0, which means a plain move that sets
        // flags.
        if (op == 1) return make(Op::lsrImm, r0, r3, 0, imm5 == 0 ? 32 : imm5);
        if (op == 2) return make(Op::asrImm, r0, r3, 0, imm5 == 0 ? 32 : imm5);
        switch (hw >> 9 & 3u) {
        case 0: return make(Op::addReg, r0, r3, r6);
        case 1: return make(Op::subReg, r0, r3, r6);
        // The field that held rm in the register forms is the immediate itself here, 0-7.
        case 2: return make(Op::addImm3, r0, r3, 0, r6);
        default: return make(Op::subImm3, r0, r3, 0, r6);
        }
    }
    case 0x2:
    case 0x3: {
        static constexpr Op ops[4] = {Op::movImm, Op::cmpImm, Op::addImm8, Op::subImm8};
        // The register is both source and destination, so ADD and SUB share their code with the
        // three-operand forms, and CMP finds its operand in rn.
        return make(ops[hw >> 11 & 3u], r8, r8, 0, hw & 0xFFu);
    }
    case 0x4:
        if ((hw & 0x0C00u) == 0) {
            static constexpr Op ops[16] = {Op::andReg, Op::eorReg, Op::lslReg, Op::lsrReg, Op::asrReg, Op::adcReg,
                                           Op::sbcReg, Op::rorReg, Op::tstReg, Op::rsbImm0, Op::cmpReg, Op::cmnReg,
                                           Op::orrReg, Op::mulReg, Op::bicReg, Op::mvnReg};
            return make(ops[hw >> 6 & 0xFu], r0, r0, r3);
        }
        if ((hw & 0x0C00u) == 0x0400u) {
            // The destination's top bit sits apart, in bit 7, and moves down to bit 3: 0x4685
            // gives 8 | 5 = 13, the SP.
            const std::uint8_t rdn = static_cast<std::uint8_t>(((hw >> 4) & 8u) | r0), rm = bits(hw, 3, 4);
            switch (hw >> 8 & 3u) {
            // Writing the PC is a branch, so it costs a cycle more and must end the block.
            case 0: return rdn == 15 ? withCost(make(Op::addHi, rdn, rdn, rm), 2, BlockEnd::branch) : make(Op::addHi, rdn, rdn, rm);
            case 1: return make(Op::cmpHi, rdn, rdn, rm);
            case 2: return rdn == 15 ? withCost(make(Op::movHi, rdn, 0, rm), 2, BlockEnd::branch) : make(Op::movHi, rdn, 0, rm);
            default:
                if ((hw & 0x80u) != 0) return withCost(make(Op::blx, 0, 0, rm), 2, BlockEnd::call);
                return withCost(make(Op::bx, 0, 0, rm), 2, BlockEnd::branch);
            }
        }
        return withCost(make(Op::ldrLiteral, r8, 15, 0, (hw & 0xFFu) * 4u), 2);
    case 0x5: {
        static constexpr Op ops[8] = {Op::strReg, Op::strhReg, Op::strbReg, Op::ldrsbReg,
                                      Op::ldrReg, Op::ldrhReg, Op::ldrbReg, Op::ldrshReg};
        return withCost(make(ops[hw >> 9 & 7u], r0, r3, r6), 2);
    }
    // Offsets are stored in units of the access size, so the same five bits reach 124 bytes for
    // words, 31 for bytes and 62 for halfwords.
    case 0x6: return withCost(make((hw & 0x800u) != 0 ? Op::ldrImm : Op::strImm, r0, r3, 0, (hw >> 6 & 0x1Fu) * 4u), 2);
    case 0x7: return withCost(make((hw & 0x800u) != 0 ? Op::ldrbImm : Op::strbImm, r0, r3, 0, hw >> 6 & 0x1Fu), 2);
    case 0x8: return withCost(make((hw & 0x800u) != 0 ? Op::ldrhImm : Op::strhImm, r0, r3, 0, (hw >> 6 & 0x1Fu) * 2u), 2);
    case 0x9: return withCost(make((hw & 0x800u) != 0 ? Op::ldrSp : Op::strSp, r8, 13, 0, (hw & 0xFFu) * 4u), 2);
    case 0xA: return make((hw & 0x800u) != 0 ? Op::addSpRd : Op::adr, r8, (hw & 0x800u) != 0 ? 13 : 15, 0, (hw & 0xFFu) * 4u);
    case 0xB: return decodeMisc(hw);
    case 0xC: {
        const std::uint32_t list = hw & 0xFFu;
        return withCost(make((hw & 0x800u) != 0 ? Op::ldm : Op::stm, 0, r8, 0, list),
                        static_cast<std::uint8_t>(1 + std::popcount(list)));
    }
    case 0xD: {
        const unsigned cond = hw >> 8 & 0xFu;
        // With 14 and 15 taken out here, cond in a B<cond> is always 0-13.
        if (cond == 0xE) return make(Op::udf, 0, 0, 0, hw & 0xFFu);
        if (cond == 0xF) return make(Op::svc, 0, 0, 0, hw & 0xFFu);
        // Eight bits doubled make nine, hence the width: 0xD0FE gives 0x1FC, which is -4.
        Decoded d = withCost(make(Op::bcond, 0, 0, 0, signExtend((hw & 0xFFu) << 1, 9)), 1, BlockEnd::conditional);
        d.cond = static_cast<std::uint8_t>(cond);
        return d;
    }
    case 0xE: return withCost(make(Op::b, 0, 0, 0, signExtend((hw & 0x7FFu) << 1, 12)), 2, BlockEnd::branch);
    default: return make(Op::undefined);
    }
}

MemoryShape memoryShape(const Decoded& d) {
    MemoryShape s;
    // Assumed to be an access until the default case says otherwise; a single load or store keeps
    // the default count.
    s.access = true;
    switch (d.op) {
    case Op::ldrLiteral:
    case Op::ldrReg:
    case Op::ldrImm:
    case Op::ldrSp: s.size = 4; break;
    case Op::strReg:
    case Op::strImm:
    case Op::strSp: s.size = 4; s.write = true; break;
    case Op::strhReg:
    case Op::strhImm: s.size = 2; s.write = true; break;
    case Op::strbReg:
    case Op::strbImm: s.size = 1; s.write = true; break;
    case Op::ldrhReg:
    case Op::ldrhImm: s.size = 2; break;
    case Op::ldrbReg:
    case Op::ldrbImm: s.size = 1; break;
    case Op::ldrsbReg: s.size = 1; s.signExtend = true; break;
    case Op::ldrshReg: s.size = 2; s.signExtend = true; break;
    case Op::push:
    case Op::stm:
        s.size = 4;
        s.write = true;
        // Bit 8 is counted too, so a PUSH with LR or a POP with the PC has its extra word
        // included.
        s.count = static_cast<std::uint8_t>(std::popcount(d.imm));
        break;
    case Op::pop:
    case Op::ldm:
        s.size = 4;
        s.count = static_cast<std::uint8_t>(std::popcount(d.imm));
        break;
    default: s.access = false; break;
    }
    return s;
}

// Returns a mask with bit n for register n. An operation without a destination must be listed
// here, or the default case would report its rd, which is 0 when unset, as a write to r0.
std::uint32_t registersWritten(const Decoded& d) {
    const std::uint32_t rd = 1u << d.rd;
    switch (d.op) {
    case Op::cmpImm: case Op::tstReg: case Op::cmpReg: case Op::cmnReg: case Op::cmpHi:
    case Op::strReg: case Op::strhReg: case Op::strbReg: case Op::strImm: case Op::strbImm: case Op::strhImm:
    case Op::strSp: case Op::cpsie: case Op::cpsid: case Op::bkpt: case Op::hint: case Op::wfe: case Op::wfi:
    case Op::svc: case Op::udf: case Op::msr: case Op::dsb: case Op::dmb: case Op::isb: case Op::undefined:
    case Op::undecoded: case Op::watched: case Op::count:
        return 0;
    case Op::bx: case Op::bcond: case Op::b: return 0;  // the PC only: a block ends there
    case Op::blx: case Op::bl: return 1u << 14;
    case Op::addSpImm: case Op::subSpImm: return 1u << 13;
    case Op::push: return 1u << 13;
    // The PC is bit 8 in the list but bit 15 in the mask.
    case Op::pop: return (1u << 13) | (d.imm & 0xFFu) | ((d.imm & 0x100u) != 0 ? 1u << 15 : 0u);
    case Op::stm: return 1u << d.rn;
    // The base changes either way: it is loaded if it is in the list and written back if not.
    case Op::ldm: return (d.imm & 0xFFu) | 1u << d.rn;
    default: return rd;
    }
}

const char* nameOf(Op op) {
    // Built from the list of operations itself, so that each name sits at its Op's own index.
    static constexpr const char* names[] = {
#define EMU_OP_NAME(name, mnemonic) mnemonic,
        EMU_THUMB_OPS(EMU_OP_NAME)
#undef EMU_OP_NAME
    };
    const auto i = static_cast<std::size_t>(op);
    return i < static_cast<std::size_t>(Op::count) ? names[i] : "?";
}

}  // namespace emu
