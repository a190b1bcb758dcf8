#pragma once
// The one decoder of ARMv6-M Thumb instructions: what each encoding does,
// its operands, and its cost on the Cortex-M0+ at zero wait states (the
// core's timing table):
//   data processing, MULS (single-cycle multiplier)    1
//   MOV/ADD to PC, B, BX, BLX                          2
//   loads and stores                                   2 (1 to the I/O port)
//   LDM, STM, PUSH, POP                                1 + N registers
//   POP {..., PC}                                      3 + N (N without PC: the words loaded plus a refill)
//   B<cond>                                            1, and 1 more when taken
//   BL                                                 3
//   MRS, MSR, DSB, DMB, ISB                            3
//   WFI, WFE                                           2 (plus the sleep)
// The interpreter executes from it, the Unicorn core's cycle model sums it
// per block, the tracer prints it and the access locator computes addresses
// from it.
#include <cstdint>

namespace emu {

// Every operation, in the order of Op, with the mnemonic the tracer prints:
// the one list that Op, nameOf(Op) and the own core's handler table are
// made from, so that they cannot fall out of step.
#define EMU_THUMB_OPS(X)                                                                                   \
    /* Shifts and add/subtract: rd, rn (source), rm / imm. */                                             \
    X(lslImm, "lsls") X(lsrImm, "lsrs") X(asrImm, "asrs") X(addReg, "adds") X(subReg, "subs")              \
    X(addImm3, "adds") X(subImm3, "subs") X(movImm, "movs") X(cmpImm, "cmp") X(addImm8, "adds")            \
    X(subImm8, "subs")                                                                                     \
    /* Data processing, register: rd (also the first operand), rm. */                                     \
    X(andReg, "ands") X(eorReg, "eors") X(lslReg, "lsls") X(lsrReg, "lsrs") X(asrReg, "asrs")              \
    X(adcReg, "adcs") X(sbcReg, "sbcs") X(rorReg, "rors") X(tstReg, "tst") X(rsbImm0, "rsbs")              \
    X(cmpReg, "cmp") X(cmnReg, "cmn") X(orrReg, "orrs") X(mulReg, "muls") X(bicReg, "bics")                \
    X(mvnReg, "mvns")                                                                                      \
    /* High registers: rd, rm (0-15). */                                                                  \
    X(addHi, "add") X(cmpHi, "cmp") X(movHi, "mov") X(bx, "bx") X(blx, "blx")                              \
    /* Loads and stores: rd (data), rn (base), rm (offset) or imm (bytes). */                             \
    X(ldrLiteral, "ldr") /* rd, imm (from Align(PC, 4)) */                                                 \
    X(strReg, "str") X(strhReg, "strh") X(strbReg, "strb") X(ldrsbReg, "ldrsb") X(ldrReg, "ldr")           \
    X(ldrhReg, "ldrh") X(ldrbReg, "ldrb") X(ldrshReg, "ldrsh")                                             \
    X(strImm, "str") X(ldrImm, "ldr") X(strbImm, "strb") X(ldrbImm, "ldrb") X(strhImm, "strh")             \
    X(ldrhImm, "ldrh") X(strSp, "str") X(ldrSp, "ldr")                                                     \
    X(adr, "adr") X(addSpRd, "add") /* rd = Align(PC, 4) + imm / SP + imm */                               \
    X(addSpImm, "add") X(subSpImm, "sub")                                                                  \
    X(sxth, "sxth") X(sxtb, "sxtb") X(uxth, "uxth") X(uxtb, "uxtb") X(rev, "rev") X(rev16, "rev16")        \
    X(revsh, "revsh")                                                                                      \
    X(push, "push") X(pop, "pop") /* list: bits 0-7, and LR (push) or PC (pop) in bit 8 of imm */          \
    X(stm, "stm") X(ldm, "ldm")   /* rn, list in imm */                                                    \
    X(cpsie, "cpsie") X(cpsid, "cpsid")                                                                    \
    X(bkpt, "bkpt") X(hint, "hint") /* NOP, YIELD, SEV (and the other hints): nothing to do */             \
    X(wfe, "wfe") X(wfi, "wfi")                                                                            \
    X(bcond, "b<c>") /* cond, imm: signed offset from PC (+4) */                                           \
    X(b, "b")        /* imm: signed offset */                                                              \
    X(svc, "svc") X(udf, "udf")                                                                            \
    X(bl, "bl")   /* imm: signed offset (32-bit) */                                                        \
    X(msr, "msr") /* rn, imm: SYSm */                                                                      \
    X(mrs, "mrs") /* rd, imm: SYSm */                                                                      \
    X(dsb, "dsb") X(dmb, "dmb") X(isb, "isb")                                                              \
    X(undefined, "(undefined)") /* no ARMv6-M instruction */                                               \
    /* The interpreter's cache only (the last two, so that one comparison finds both): */                 \
    X(watched, "(watched)")     /* ask the host before the instruction kept aside */                      \
    X(undecoded, "(undecoded)") /* not decoded yet */

enum class Op : std::uint8_t {
#define EMU_OP_ENUMERATOR(name, mnemonic) name,
    EMU_THUMB_OPS(EMU_OP_ENUMERATOR)
#undef EMU_OP_ENUMERATOR
    count,
};

// How an instruction ends a straight run of code, for timing and call tracking.
enum class BlockEnd : std::uint8_t {
    none,         // falls through, or ends in something that is not a branch
    conditional,  // B<cond>: taken when execution does not continue right after it
    branch,       // always taken: B, BX, POP {PC}, MOV/ADD PC
    call,         // BL, BLX
};

struct Decoded {
    Op op = Op::undecoded;
    std::uint8_t rd = 0, rn = 0, rm = 0;
    std::uint32_t imm = 0;
    std::uint8_t cond = 0;
    std::uint8_t cycles = 1;     // at zero wait states (B<cond> untaken; loads and stores to AHB)
    std::uint8_t halfwords = 1;  // 2 for 32-bit instructions
    BlockEnd end = BlockEnd::none;
};

// Decodes the instruction whose first halfword is first (second: the next
// halfword, used by 32-bit encodings).
Decoded decodeThumb(std::uint16_t first, std::uint16_t second);

// Whether the first halfword starts a 32-bit encoding.
constexpr bool isWide(std::uint16_t first) { return (first >> 11) >= 0b11101; }

// A load or store's shape.
struct MemoryShape {
    bool access = false;
    bool write = false;
    std::uint8_t size = 0;     // bytes per transfer
    std::uint8_t count = 1;    // transfers (registers of LDM/STM/PUSH/POP)
    bool signExtend = false;
};
MemoryShape memoryShape(const Decoded& d);

// Registers an instruction writes (bit n = rn; bit 13 SP, 14 LR, 15 PC).
std::uint32_t registersWritten(const Decoded& d);

const char* nameOf(Op op);

}  // namespace emu
