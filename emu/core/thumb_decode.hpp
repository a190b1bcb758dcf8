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

enum class Op : std::uint8_t {
    // Shifts and add/subtract: rd, rn (source), rm / imm.
    lslImm, lsrImm, asrImm, addReg, subReg, addImm3, subImm3,
    movImm, cmpImm, addImm8, subImm8,
    // Data processing, register: rd (also the first operand), rm.
    andReg, eorReg, lslReg, lsrReg, asrReg, adcReg, sbcReg, rorReg, tstReg, rsbImm0, cmpReg, cmnReg, orrReg, mulReg,
    bicReg, mvnReg,
    // High registers: rd, rm (0-15).
    addHi, cmpHi, movHi, bx, blx,
    // Loads and stores: rd (data), rn (base), rm (offset) or imm (bytes).
    ldrLiteral,  // rd, imm (from Align(PC, 4))
    strReg, strhReg, strbReg, ldrsbReg, ldrReg, ldrhReg, ldrbReg, ldrshReg,
    strImm, ldrImm, strbImm, ldrbImm, strhImm, ldrhImm,
    strSp, ldrSp,
    adr, addSpRd,  // rd = Align(PC, 4) + imm / SP + imm
    addSpImm, subSpImm,
    sxth, sxtb, uxth, uxtb, rev, rev16, revsh,
    push, pop,  // list: bits 0-7, and LR (push) or PC (pop) in bit 8 of imm
    stm, ldm,   // rn, list in imm
    cpsie, cpsid,
    bkpt, hint,  // NOP, YIELD, SEV (and the other hints): nothing to do
    wfe, wfi,
    bcond,  // cond, imm: signed offset from PC (+4)
    b,      // imm: signed offset
    svc, udf,
    bl,   // imm: signed offset (32-bit)
    msr,  // rn, imm: SYSm
    mrs,  // rd, imm: SYSm
    dsb, dmb, isb,
    undefined,  // no ARMv6-M instruction
    // The interpreter's cache only (the last two, so that one comparison finds both):
    watched,    // ask the host before the instruction kept aside
    undecoded,  // not decoded yet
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
