/*
 * Holds the core's registers and flags and applies one decoded instruction's arithmetic to them;
 * of a load or store, only the address and the widening of the loaded value are worked out here.
 * Operands come as a Decoded whose register numbers and shift amounts are used unchecked, so the
 * ranges decodeThumb() produces are a precondition. Most flag-setting work goes through two
 * helpers: addFlags() replaces N, Z, C and V, while logical() writes the register with N and Z and
 * leaves C and V alone. The bare forms touch no flag, and the condition tests at the end read what
 * the flag-setting forms left.
 */
#pragma once
// What each instruction the own core runs without the host does to the
// registers and flags: one small function per operation over the core's
// state. The interpreter's handlers (own_execute.cpp) call them, one alone
// or two as a pair; the "Of" forms take the operand the first of a pair
// hands on (already in a host register) instead of reading it back.
#include <array>
#include <bit>
#include <cstdint>

#include "emu/core/thumb_decode.hpp"

namespace emu::own {

// The architectural state the instructions work on.
struct CoreState {
    std::array<std::uint32_t, 16> r{};  // r[13]: the SP in use; r[15]: unused while running
    std::uint32_t otherSp = 0;          // the banked SP not in use
    // N and Z in one word: N is bit 63, Z is set when the low 32 bits are 0
    // (so a result, sign-extended, is its own N and Z, and every pair of
    // the two has a value).
    std::uint64_t nz = 1;
    // After a subtraction c means "no borrow", since subtractions run as a + ~b + 1: 5 - 3 sets
    // it, 3 - 5 clears it.
    bool c = false, v = false;
    std::uint32_t ipsr = 0, primask = 0, control = 0;

    bool flagN() const { return (nz >> 63) != 0; }
    bool flagZ() const { return static_cast<std::uint32_t>(nz) == 0; }
    // Takes N and Z in any pairing, even both set, which gives 0xFFFFFFFF00000000, a value no
    // sign-extended result can have.
    void setNZ(bool n, bool z) { nz = (n ? 0xFFFF'FFFF'0000'0000u : 0u) | (z ? 0u : 1u); }
    void setNz(std::uint32_t x) { nz = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(x))); }
    // a + b + carry with every flag.
    std::uint32_t addFlags(std::uint32_t a, std::uint32_t b, bool carry) {
        // The first operand is widened before the addition, so bit 32 of the sum keeps the carry
        // out.
        const std::uint64_t u = static_cast<std::uint64_t>(a) + b + (carry ? 1u : 0u);
        const auto res = static_cast<std::uint32_t>(u);
        setNz(res);
        c = (u >> 32) != 0;
        // Signed overflow is when both operands differ in sign from the result: 0x7FFFFFFF + 1
        // gives 0x80000000, so V is set, with C clear.
        v = (((a ^ res) & (b ^ res)) >> 31) != 0;
        return res;
    }
    // A result with N and Z, in rd.
    std::uint32_t logical(std::uint8_t rd, std::uint32_t x) {
        r[rd] = x;
        setNz(x);
        // Handed back so that a pair's second instruction can use the value without reading r
        // again.
        return x;
    }
};

// Forces inlining into the handlers even where the optimiser would decline; undefined again at the
// end, so the macro stays within this header.
#define EMU_OWN_OP inline __attribute__((always_inline))

// Only the low byte counts, whatever lies above it: 0x80 becomes 0xFFFFFF80, 0x17F becomes 0x7F.
inline std::uint32_t signExtend8(std::uint32_t x) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(x))); }
inline std::uint32_t signExtend16(std::uint32_t x) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(x))); }

// A register operand of the high-register forms, where 15 reads the PC (+4).
EMU_OWN_OP std::uint32_t hiOperand(const CoreState& st, std::uint8_t reg, std::uint32_t pc) { return reg == 15 ? pc + 4 : st.r[reg]; }

// --- Shifts by an immediate ---------------------------------------------------
// Through 64 bits, so that the carry comes with the result. LSL #0 is MOVS.

EMU_OWN_OP std::uint32_t lslImmOf(CoreState& st, const Decoded& d, std::uint32_t x) {
    // The amount must be 1-31: a shift by 0 would clear C, which MOVS has to keep, so handlerFor()
    // sends that case to movsReg. The last bit shifted out lands in bit 32: 0x80000001 << 1 gives
    // C = 1 and the result 2.
    const std::uint64_t w = static_cast<std::uint64_t>(x) << d.imm;
    st.c = (w >> 32 & 1u) != 0;
    return st.logical(d.rd, static_cast<std::uint32_t>(w));
}
EMU_OWN_OP std::uint32_t lsrImmOf(CoreState& st, const Decoded& d, std::uint32_t x) {  // 1-32
    // The operand starts in the high half, so the last bit shifted out lands in bit 31: 3 >> 1
    // leaves 1 above and C = 1. An amount of 32 needs no special case: the result is 0 and C is
    // the operand's bit 31.
    const std::uint64_t w = (static_cast<std::uint64_t>(x) << 32) >> d.imm;
    st.c = (w >> 31 & 1u) != 0;
    return st.logical(d.rd, static_cast<std::uint32_t>(w >> 32));
}
EMU_OWN_OP void lslImm(CoreState& st, const Decoded& d) { lslImmOf(st, d, st.r[d.rn]); }
EMU_OWN_OP void lsrImm(CoreState& st, const Decoded& d) { lsrImmOf(st, d, st.r[d.rn]); }
EMU_OWN_OP void movsReg(CoreState& st, const Decoded& d) { st.logical(d.rd, st.r[d.rn]); }
EMU_OWN_OP void asrImm(CoreState& st, const Decoded& d) {  // 1-32
    // The sign extension only gives a signed type to start from; its upper half is shifted out
    // again, leaving the operand in the high half with its sign in bit 63.
    const auto high = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(st.r[d.rn]))) << 32;
    // Shifting as a signed value copies the sign down: 0x80000000 by 32 gives the result
    // 0xFFFFFFFF with C = 1.
    const auto w = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) >> d.imm);
    st.c = (w >> 31 & 1u) != 0;
    st.logical(d.rd, static_cast<std::uint32_t>(w >> 32));
}

// --- Add, subtract, compare -------------------------------------------------

EMU_OWN_OP void addRegOf(CoreState& st, const Decoded& d, std::uint32_t m) { st.r[d.rd] = st.addFlags(st.r[d.rn], m, false); }
EMU_OWN_OP void addReg(CoreState& st, const Decoded& d) { addRegOf(st, d, st.r[d.rm]); }
// a - b as a + ~b + 1, which makes C and V come out of the same adder as for an addition.
EMU_OWN_OP void subReg(CoreState& st, const Decoded& d) { st.r[d.rd] = st.addFlags(st.r[d.rn], ~st.r[d.rm], true); }
EMU_OWN_OP void addImm(CoreState& st, const Decoded& d) { st.r[d.rd] = st.addFlags(st.r[d.rn], d.imm, false); }
EMU_OWN_OP void subImm(CoreState& st, const Decoded& d) { st.r[d.rd] = st.addFlags(st.r[d.rn], ~d.imm, true); }
EMU_OWN_OP void addImm3(CoreState& st, const Decoded& d) { addImm(st, d); }
EMU_OWN_OP void subImm3(CoreState& st, const Decoded& d) { subImm(st, d); }
EMU_OWN_OP void addImm8(CoreState& st, const Decoded& d) { addImm(st, d); }
EMU_OWN_OP void subImm8(CoreState& st, const Decoded& d) { subImm(st, d); }
EMU_OWN_OP void movImm(CoreState& st, const Decoded& d) { st.logical(d.rd, d.imm); }
// A compare is the subtraction with its result dropped; the immediate form's left operand is in
// rn, the register form's in rd.
EMU_OWN_OP void cmpImm(CoreState& st, const Decoded& d) { st.addFlags(st.r[d.rn], ~d.imm, true); }
// The old carry is passed by value, so it is read before addFlags() replaces it.
EMU_OWN_OP void adcReg(CoreState& st, const Decoded& d) { st.r[d.rd] = st.addFlags(st.r[d.rd], st.r[d.rm], st.c); }
// A clear C takes one more away: 5 - 3 with C = 0 gives 1, and C comes out set because nothing was
// borrowed.
EMU_OWN_OP void sbcReg(CoreState& st, const Decoded& d) { st.r[d.rd] = st.addFlags(st.r[d.rd], ~st.r[d.rm], st.c); }
// 0 - rm: an operand of 0 is the one value that sets C here, and 0x80000000 negates to itself with
// V set.
EMU_OWN_OP void rsbImm0(CoreState& st, const Decoded& d) { st.r[d.rd] = st.addFlags(0, ~st.r[d.rm], true); }
EMU_OWN_OP void cmpReg(CoreState& st, const Decoded& d) { st.addFlags(st.r[d.rd], ~st.r[d.rm], true); }
EMU_OWN_OP void cmnReg(CoreState& st, const Decoded& d) { st.addFlags(st.r[d.rd], st.r[d.rm], false); }

// --- Logical, multiply ----------------------------------------------------------

EMU_OWN_OP void andReg(CoreState& st, const Decoded& d) { st.logical(d.rd, st.r[d.rd] & st.r[d.rm]); }
EMU_OWN_OP void eorReg(CoreState& st, const Decoded& d) { st.logical(d.rd, st.r[d.rd] ^ st.r[d.rm]); }
EMU_OWN_OP void orrReg(CoreState& st, const Decoded& d) { st.logical(d.rd, st.r[d.rd] | st.r[d.rm]); }
EMU_OWN_OP void bicReg(CoreState& st, const Decoded& d) { st.logical(d.rd, st.r[d.rd] & ~st.r[d.rm]); }
EMU_OWN_OP void mvnReg(CoreState& st, const Decoded& d) { st.logical(d.rd, ~st.r[d.rm]); }
EMU_OWN_OP void mulReg(CoreState& st, const Decoded& d) { st.logical(d.rd, st.r[d.rd] * st.r[d.rm]); }
EMU_OWN_OP void tstReg(CoreState& st, const Decoded& d) { st.setNz(st.r[d.rd] & st.r[d.rm]); }

// --- Shifts by a register: the amount is its low byte ------------------------

EMU_OWN_OP void lslReg(CoreState& st, const Decoded& d) {
    // Both registers are read before anything is written, as rd and rm may be the same. An amount
    // of 0, which includes 0x100 because only the low byte counts, leaves C as it was.
    const std::uint32_t x = st.r[d.rd], n = st.r[d.rm] & 0xFFu;
    std::uint32_t v = x;
    if (n != 0) {
        // For 32 the carry is bit 0 of x, and above 32 it is 0. The test comes first so that 32 -
        // n cannot wrap into an invalid shift count.
        st.c = n <= 32 && (x >> (32 - n) & 1u) != 0;
        // C++ leaves a 32-bit shift by 32 or more undefined, so those amounts get their 0
        // explicitly.
        v = n < 32 ? x << n : 0u;
    }
    st.logical(d.rd, v);
}
EMU_OWN_OP void lsrReg(CoreState& st, const Decoded& d) {
    const std::uint32_t x = st.r[d.rd], n = st.r[d.rm] & 0xFFu;
    std::uint32_t v = x;
    if (n != 0) {
        // The last bit out is bit n - 1, so 32 takes bit 31 and larger amounts give 0.
        st.c = n <= 32 && (x >> (n - 1) & 1u) != 0;
        v = n < 32 ? x >> n : 0u;
    }
    st.logical(d.rd, v);
}
EMU_OWN_OP void asrReg(CoreState& st, const Decoded& d) {
    const std::uint32_t x = st.r[d.rd], n = st.r[d.rm] & 0xFFu;
    const std::uint32_t sign = (x >> 31) != 0 ? 0xFFFF'FFFFu : 0u;
    std::uint32_t v = x;
    if (n != 0) {
        if (n < 32) {
            st.c = (x >> (n - 1) & 1u) != 0;
            // The logical shift leaves zeros on top and the mask fills them with the sign:
            // 0x80000000 by 4 is 0x08000000 | 0xF0000000. With n from 1 to 31 both shift counts
            // are valid.
            v = (x >> n) | (sign << (32 - n));
        } else {
            // From 32 on only copies of the sign are left, in the result and in C.
            st.c = sign != 0;
            v = sign;
        }
    }
    st.logical(d.rd, v);
}
EMU_OWN_OP void rorReg(CoreState& st, const Decoded& d) {
    const std::uint32_t x = st.r[d.rd], n = st.r[d.rm] & 0xFFu;
    std::uint32_t v = x;
    if (n != 0) {
        // The zero test above is on the whole byte, not on these five bits: a rotation by 32 keeps
        // the value but still sets C from bit 31.
        v = std::rotr(x, static_cast<int>(n & 31u));
        st.c = (v >> 31) != 0;
    }
    st.logical(d.rd, v);
}

// --- High registers (the forms that write the PC branch: the interpreter's) ---

EMU_OWN_OP void addHi(CoreState& st, const Decoded& d, std::uint32_t pc) {
    const std::uint32_t sum = hiOperand(st, d.rn, pc) + hiOperand(st, d.rm, pc);
    // The SP stays word-aligned: a sum of 0x20001003 is stored as 0x20001000. Flags are untouched,
    // unlike in the low-register ADDS.
    st.r[d.rd] = d.rd == 13 ? sum & ~3u : sum;
}
EMU_OWN_OP void movHi(CoreState& st, const Decoded& d, std::uint32_t pc) {
    const std::uint32_t v = hiOperand(st, d.rm, pc);
    st.r[d.rd] = d.rd == 13 ? v & ~3u : v;
}
// ADD and MOV that neither read the PC nor write the SP or PC.
EMU_OWN_OP void addPlain(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rn] + st.r[d.rm]; }
EMU_OWN_OP void movPlain(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rm]; }
EMU_OWN_OP void cmpHi(CoreState& st, const Decoded& d, std::uint32_t pc) {
    st.addFlags(hiOperand(st, d.rn, pc), ~hiOperand(st, d.rm, pc), true);
}

// --- Addresses, SP, extends, byte reversal ---------------------------------

EMU_OWN_OP std::uint32_t literalBase(std::uint32_t pc) { return (pc + 4) & ~3u; }
EMU_OWN_OP void adr(CoreState& st, const Decoded& d, std::uint32_t pc) { st.r[d.rd] = literalBase(pc) + d.imm; }
EMU_OWN_OP void addSpRd(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[13] + d.imm; }
// No masking is needed here: the decoder yields multiples of 4, so an aligned SP stays aligned.
EMU_OWN_OP void addSpImm(CoreState& st, const Decoded& d) { st.r[13] += d.imm; }
EMU_OWN_OP void subSpImm(CoreState& st, const Decoded& d) { st.r[13] -= d.imm; }
EMU_OWN_OP void sxth(CoreState& st, const Decoded& d) { st.r[d.rd] = signExtend16(st.r[d.rm]); }
EMU_OWN_OP void sxtb(CoreState& st, const Decoded& d) { st.r[d.rd] = signExtend8(st.r[d.rm]); }
EMU_OWN_OP void uxth(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rm] & 0xFFFFu; }
EMU_OWN_OP void uxtb(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rm] & 0xFFu; }
EMU_OWN_OP void rev(CoreState& st, const Decoded& d) { st.r[d.rd] = __builtin_bswap32(st.r[d.rm]); }
EMU_OWN_OP void rev16(CoreState& st, const Decoded& d) {
    const std::uint32_t x = st.r[d.rm];
    // Swaps the bytes within each halfword: 0x11223344 becomes 0x22114433.
    st.r[d.rd] = ((x & 0x00FF'00FFu) << 8) | ((x >> 8) & 0x00FF'00FFu);
}
EMU_OWN_OP void revsh(CoreState& st, const Decoded& d) {
    const std::uint32_t x = st.r[d.rm];
    // Only the low halfword is swapped, then its new top bit is extended: 0x0180 becomes
    // 0xFFFF8001.
    st.r[d.rd] = signExtend16(((x & 0xFFu) << 8) | ((x >> 8) & 0xFFu));
}
EMU_OWN_OP void cpsid(CoreState& st, const Decoded&) { st.primask = 1; }

// --- Without flags (a block's instructions whose flags nothing reads) ------

EMU_OWN_OP void lslImmBare(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rn] << d.imm; }  // 1-31
EMU_OWN_OP void lsrImmBare(CoreState& st, const Decoded& d) {  // 1-32
    // Widened because a 32-bit shift by 32 is undefined; here it gives 0.
    st.r[d.rd] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.r[d.rn]) >> d.imm);
}
EMU_OWN_OP void asrImmBare(CoreState& st, const Decoded& d) {  // 1-32
    // Widened with the sign, so an amount of 32 gives 0 or 0xFFFFFFFF.
    st.r[d.rd] = static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(st.r[d.rn])) >> d.imm);
}
EMU_OWN_OP void movsRegBare(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rn]; }
EMU_OWN_OP void addRegBare(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rn] + st.r[d.rm]; }
EMU_OWN_OP void subRegBare(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rn] - st.r[d.rm]; }
// Serves both the 3-bit and the 8-bit immediate forms, since the decoder sets rn for each.
EMU_OWN_OP void addImmBare(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rn] + d.imm; }
EMU_OWN_OP void subImmBare(CoreState& st, const Decoded& d) { st.r[d.rd] = st.r[d.rn] - d.imm; }
EMU_OWN_OP void movImmBare(CoreState& st, const Decoded& d) { st.r[d.rd] = d.imm; }
EMU_OWN_OP void andRegBare(CoreState& st, const Decoded& d) { st.r[d.rd] &= st.r[d.rm]; }
EMU_OWN_OP void eorRegBare(CoreState& st, const Decoded& d) { st.r[d.rd] ^= st.r[d.rm]; }
EMU_OWN_OP void orrRegBare(CoreState& st, const Decoded& d) { st.r[d.rd] |= st.r[d.rm]; }
EMU_OWN_OP void bicRegBare(CoreState& st, const Decoded& d) { st.r[d.rd] &= ~st.r[d.rm]; }
EMU_OWN_OP void mvnRegBare(CoreState& st, const Decoded& d) { st.r[d.rd] = ~st.r[d.rm]; }
EMU_OWN_OP void mulRegBare(CoreState& st, const Decoded& d) { st.r[d.rd] *= st.r[d.rm]; }

// --- Loads and stores: where, and what a load puts in its register ---------

EMU_OWN_OP std::uint32_t registerOffset(const CoreState& st, const Decoded& d, std::uint32_t) { return st.r[d.rn] + st.r[d.rm]; }
EMU_OWN_OP std::uint32_t immediateOffset(const CoreState& st, const Decoded& d, std::uint32_t) { return st.r[d.rn] + d.imm; }
EMU_OWN_OP std::uint32_t literalAddress(const CoreState&, const Decoded& d, std::uint32_t pc) { return literalBase(pc) + d.imm; }
// The counterpart of signExtend8() and signExtend16() for loads whose value needs no sign.
EMU_OWN_OP std::uint32_t zeroExtended(std::uint32_t x) { return x; }

// --- B<cond> ------------------------------------------------------------------

EMU_OWN_OP bool eq(const CoreState& st) { return st.flagZ(); }
EMU_OWN_OP bool ne(const CoreState& st) { return !st.flagZ(); }
EMU_OWN_OP bool cs(const CoreState& st) { return st.c; }
EMU_OWN_OP bool cc(const CoreState& st) { return !st.c; }
EMU_OWN_OP bool mi(const CoreState& st) { return st.flagN(); }
EMU_OWN_OP bool pl(const CoreState& st) { return !st.flagN(); }
EMU_OWN_OP bool vs(const CoreState& st) { return st.v; }
EMU_OWN_OP bool vc(const CoreState& st) { return !st.v; }
// After a compare, C means unsigned at or above; a clear Z rules out equality.
EMU_OWN_OP bool hi(const CoreState& st) { return st.c && !st.flagZ(); }
EMU_OWN_OP bool ls(const CoreState& st) { return !st.c || st.flagZ(); }
// V corrects N when the subtraction overflowed: comparing 0x80000000 with 1 leaves 0x7FFFFFFF, N
// clear but V set, so lt() holds as it should for signed values.
EMU_OWN_OP bool ge(const CoreState& st) { return st.flagN() == st.v; }
EMU_OWN_OP bool lt(const CoreState& st) { return st.flagN() != st.v; }
EMU_OWN_OP bool gt(const CoreState& st) { return !st.flagZ() && st.flagN() == st.v; }
EMU_OWN_OP bool le(const CoreState& st) { return st.flagZ() || st.flagN() != st.v; }

#undef EMU_OWN_OP

}  // namespace emu::own
