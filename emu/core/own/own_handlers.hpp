#pragma once
// The own core's handlers: one per Op (made from the operation list, in its
// order), then the forms that get a handler of their own, B<cond> by
// condition, and the pairs run as one. The interpreter's table of handler
// code is made from the same lists, so it cannot drift from them.
#include <cstdint>

#include "emu/core/thumb_decode.hpp"

namespace emu::own {

// B<cond> by condition, 0-13 in the encoding's order (14 and 15 are not
// B<cond>): its handler, and the condition's test (own_ops.hpp).
#define EMU_OWN_CONDITIONS(C)                                                                               \
    C(beq, eq) C(bne, ne) C(bcs, cs) C(bcc, cc) C(bmi, mi) C(bpl, pl) C(bvs, vs) C(bvc, vc) C(bhi, hi)       \
    C(bls, ls) C(bge, ge) C(blt, lt) C(bgt, gt) C(ble, le)

// Pairs: the first instruction and the one after it, the second taking the
// first one's result from a host register (pairOf()).
#define EMU_OWN_PAIRS(X)                                                                                    \
    X(lsrLsl) X(lsrLsr) X(lslLsl) X(lslLsr) /* a shift and a shift of its result */                         \
    X(lsrAdd) X(lslAdd)                     /* a shift and an ADDS of its result */                         \
    X(ldrbLsl) X(ldrLsl)                    /* a load and a shift of the value */                           \
    X(ldrStr)                               /* a load and a store of the value */                           \
    X(strbAdd)                              /* a byte store and an ADD of high registers (a bus write's pause) */

// In a block's copy only: the instructions whose flags nothing reads, with
// their result alone (bareOf()), then the pairs of them.
#define EMU_OWN_BARE(X)                                                                                     \
    X(lslImmBare) X(lsrImmBare) X(asrImmBare) X(movsRegBare)                                                \
    X(addRegBare) X(subRegBare) X(addImmBare) X(subImmBare) X(movImmBare)                                   \
    X(andRegBare) X(eorRegBare) X(orrRegBare) X(bicRegBare) X(mvnRegBare) X(mulRegBare)                     \
    X(lsrLslBare) /* LSRS and LSLS of its result, neither one's flags read */                               \
    X(lsrBareAdd) /* LSRS whose flags nobody reads, and an ADDS of its result */

// In a block's copy only: loads, the pairs of a load (a shift pair's first
// instruction always runs bare there) and plain ADD and MOV that need no check of the
// boundary (none falls before the copy's end), nor of the pair's second (the
// copy's code stays as it was made), nor of a data watcher (a copy is not
// entered while data is watched). A load that is not to SRAM0 or flash,
// or not aligned, goes to the form outside blocks, which does the rest.
#define EMU_OWN_IN_BLOCK(X)                                                                                 \
    X(ldrRegIn) X(ldrhRegIn) X(ldrbRegIn) X(ldrImmIn) X(ldrhImmIn) X(ldrbImmIn) X(ldrSpIn) X(ldrLiteralIn)   \
    X(ldrbLslIn) X(ldrLslIn) X(addPlainIn) X(movPlainIn)                                                   \
    X(shiftsAddIn)       /* bare LSRS, LSLS of it, bare LSRS, ADDS of the last: lsrLslBare and lsrBareAdd */ \
    X(ldrbLslLdrIn)      /* LDRB, LSLS of it, LDR: ldrbLslIn and ldrRegIn */                                 \
    X(busWriteSteadyAdd) /* a steady bus write and the plain ADD after it */

// The forms with a handler of their own, then B<cond> by condition (C),
// then the pairs, then the blocks' own.
#define EMU_OWN_EXTRA_HANDLERS(X, C)                                                                        \
    X(addToPc) X(movToPc) /* ADD and MOV to the PC */                                                       \
    X(movsReg)            /* LSLS #0 */                                                                     \
    X(addPlain) X(movPlain) /* ADD and MOV of high registers that neither read the PC nor write SP or PC */ \
    EMU_OWN_CONDITIONS(C)                                                                                   \
    EMU_OWN_PAIRS(X)                                                                                        \
    X(blockEntry) /* a block's head: its copy, if the run ends before the boundary */                       \
    X(blockExit)  /* past a copy's end: back to the region's slots */                                       \
    X(busWrite)   /* a store, a byte store, a one-cycle pause, a byte store: a bus write */                 \
    X(busWritePlanned) /* the same, by the pins' plan made at the block's entry (OwnCpu::planBus()) */       \
    X(busWriteSteady)  /* the same, in a run that stores nothing else: more of it planned */                \
    EMU_OWN_BARE(X)                                                                                         \
    EMU_OWN_IN_BLOCK(X)

enum class Handler : std::uint8_t {
#define EMU_OWN_OP_HANDLER(name, mnemonic) name,
#define EMU_OWN_HANDLER(name) name,
#define EMU_OWN_CONDITION_HANDLER(name, condition) name,
    EMU_THUMB_OPS(EMU_OWN_OP_HANDLER) EMU_OWN_EXTRA_HANDLERS(EMU_OWN_HANDLER, EMU_OWN_CONDITION_HANDLER)
#undef EMU_OWN_OP_HANDLER
#undef EMU_OWN_HANDLER
#undef EMU_OWN_CONDITION_HANDLER
    count,
};
static_assert(static_cast<int>(Handler::addToPc) == static_cast<int>(Op::count), "one handler per Op first");
constexpr std::size_t handlerCount = static_cast<std::size_t>(Handler::count);

inline Handler handlerOf(Op op) { return static_cast<Handler>(op); }

// The handler that runs d alone.
inline Handler handlerFor(const Decoded& d) {
    if (d.op == Op::addHi && d.rd == 15) return Handler::addToPc;
    if (d.op == Op::movHi && d.rd == 15) return Handler::movToPc;
    if (d.op == Op::lslImm && d.imm == 0) return Handler::movsReg;
    const bool plain = d.rd < 13 && d.rm != 15;
    if (d.op == Op::addHi && plain && d.rn != 15) return Handler::addPlain;
    if (d.op == Op::movHi && plain) return Handler::movPlain;
    if (d.op == Op::bcond) return static_cast<Handler>(static_cast<unsigned>(Handler::beq) + (d.cond < 13 ? d.cond : 13u));
    return handlerOf(d.op);
}

// The pair that a and the instruction after it, b, make, or Handler::count.
// The pair's handler checks again that b is still that instruction when it runs.
inline Handler pairOf(const Decoded& a, const Decoded& b) {
    const bool shiftA = a.op == Op::lsrImm || (a.op == Op::lslImm && a.imm != 0);
    const bool shiftB = b.op == Op::lsrImm || (b.op == Op::lslImm && b.imm != 0);
    const bool lsrA = a.op == Op::lsrImm, lsrB = b.op == Op::lsrImm;
    if (shiftA && shiftB && b.rn == a.rd)
        return lsrA ? (lsrB ? Handler::lsrLsr : Handler::lsrLsl) : (lsrB ? Handler::lslLsr : Handler::lslLsl);
    if (shiftA && b.op == Op::addReg && b.rm == a.rd) return lsrA ? Handler::lsrAdd : Handler::lslAdd;
    if ((a.op == Op::ldrbReg || a.op == Op::ldrReg) && b.op == Op::lslImm && b.imm != 0 && b.rn == a.rd)
        return a.op == Op::ldrbReg ? Handler::ldrbLsl : Handler::ldrLsl;
    if (a.op == Op::ldrReg && b.op == Op::strImm && b.rd == a.rd) return Handler::ldrStr;
    // (No value to hand on: a store, then an ADD of high registers, as a bus write's pause.)
    if (a.op == Op::strbImm && handlerFor(b) == Handler::addPlain) return Handler::strbAdd;
    return Handler::count;
}

// The form of h for a block's copy (EMU_OWN_IN_BLOCK), or Handler::count.
inline Handler inBlockOf(Handler h) {
    switch (h) {
    case Handler::ldrReg: return Handler::ldrRegIn;
    case Handler::ldrhReg: return Handler::ldrhRegIn;
    case Handler::ldrbReg: return Handler::ldrbRegIn;
    case Handler::ldrImm: return Handler::ldrImmIn;
    case Handler::ldrhImm: return Handler::ldrhImmIn;
    case Handler::ldrbImm: return Handler::ldrbImmIn;
    case Handler::ldrSp: return Handler::ldrSpIn;
    case Handler::ldrLiteral: return Handler::ldrLiteralIn;
    case Handler::ldrbLsl: return Handler::ldrbLslIn;
    case Handler::ldrLsl: return Handler::ldrLslIn;
    case Handler::addPlain: return Handler::addPlainIn;
    case Handler::movPlain: return Handler::movPlainIn;
    default: return Handler::count;
    }
}

// The handler that runs d without its flags, when no later instruction
// reads them: Handler::hint for a compare (it does nothing else), else
// Handler::count when there is none.
inline Handler bareOf(const Decoded& d) {
    switch (d.op) {
    case Op::lslImm: return d.imm == 0 ? Handler::movsRegBare : Handler::lslImmBare;
    case Op::lsrImm: return Handler::lsrImmBare;
    case Op::asrImm: return Handler::asrImmBare;
    case Op::addReg: return Handler::addRegBare;
    case Op::subReg: return Handler::subRegBare;
    case Op::addImm3: case Op::addImm8: return Handler::addImmBare;
    case Op::subImm3: case Op::subImm8: return Handler::subImmBare;
    case Op::movImm: return Handler::movImmBare;
    case Op::andReg: return Handler::andRegBare;
    case Op::eorReg: return Handler::eorRegBare;
    case Op::orrReg: return Handler::orrRegBare;
    case Op::bicReg: return Handler::bicRegBare;
    case Op::mvnReg: return Handler::mvnRegBare;
    case Op::mulReg: return Handler::mulRegBare;
    case Op::cmpImm: case Op::cmpReg: case Op::cmnReg: case Op::tstReg: case Op::cmpHi: return Handler::hint;
    default: return Handler::count;
    }
}

}  // namespace emu::own
