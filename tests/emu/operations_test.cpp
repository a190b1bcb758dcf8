// Each handler of the own core runs the instruction its name says (the
// handlers, the operation list and the table of handler code are made from
// one list; a row here per handler shows that they still agree), on every
// core; and a GPIO store gives the same pins and LCD words by each route it
// can take (the own core's direct calls, the bus while data is watched, the
// Unicorn core's bus).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "emu/core/own/own_block_plan.hpp"
#include "emu/core/own/own_handlers.hpp"
#include "core_program.hpp"

namespace emu::test {
namespace {

// A case's code has to end below 0x240, where the test puts the literal that the PC-relative loads
// read. The longest cases have 13 halfwords: they fill 0x200 to 0x219, and the closing "b ." goes
// to 0x21A. The addresses are even because stop addresses are compared with the PC itself, which
// does not carry the Thumb bit.
constexpr std::uint32_t code = 0x200, target = 0x300, hardFault = 0x340, svcHandler = 0x360;
// tBit is the Thumb bit of xPSR. ARMv6-M runs Thumb code only and faults when the bit is clear, so
// a write of the whole xPSR has to include it.
constexpr std::uint32_t ram = 0x1000'0100, tBit = 1u << 24;
constexpr std::uint32_t n = 8, z = 4, c = 2, v = 1;  // NZCV, as xPSR bits 31-28

// Serves both as a value to set before the run and as one to expect after it.
struct RegisterValue {
    CoreRegister r;
    std::uint32_t value;
};
// The value is the word as a little-endian load sees it, so the byte at the address itself is its
// lowest.
struct WordAt {
    std::uint32_t address, value;
};

// One row of the table, filled by position, so the order of the members matters. The last three
// have defaults, and a row that needs only inBlock still has to spell out memory and flags before
// it.
struct Case {
    // Has to start with the decoder's name of the first instruction, as the test checks the two
    // against each other. In a block row that is the leading branch, hence the "b;" in front.
    const char* what;
    std::vector<std::uint16_t> code;  // at `code`
    // Written after the test's own defaults for PC, xPSR and RAM, so an entry here wins over them.
    std::vector<RegisterValue> before;
    // Need not be the end of the code: taken branches, faults and SVC end elsewhere, and BKPT
    // stays at its own address.
    std::uint32_t stop;  // the PC it ends at
    // Registers not listed are not compared, so a row names those whose value matters, including
    // ones that must have stayed as they were, such as r0 after a CMP.
    std::vector<RegisterValue> after;
    std::vector<WordAt> memory = {};  // RAM words after it
    // Zero is a real expectation, that all four flags are clear, which is why "not checked" needs
    // a value outside 0 to 15.
    int flags = -1;                   // NZCV after it (-1: not checked)
    // Its first halfword a branch to the next, where the rest runs as a
    // block: the own core's copy of it (own_block_plan.hpp) with its handlers.
    bool inBlock = false;
};

// RAM at `ram`: 0x83828180 at +4 (and what stores leave there).
constexpr std::uint8_t ramBytes[8] = {0x11, 0x22, 0x33, 0x44, 0x80, 0x81, 0x82, 0x83};

constexpr auto R0 = CoreRegister::r0, R1 = CoreRegister::r1, R2 = CoreRegister::r2, R3 = CoreRegister::r3;
constexpr auto R4 = CoreRegister::r4, R8 = CoreRegister::r8, R9 = CoreRegister::r9, SP = CoreRegister::sp, LR = CoreRegister::lr;
constexpr auto PRIMASK = CoreRegister::primask, XPSR = CoreRegister::xpsr;
constexpr auto R5 = CoreRegister::r5, R6 = CoreRegister::r6, R7 = CoreRegister::r7;

// Gives the whole xPSR, so the Thumb bit goes in with the flags: flagsIn(c) is 2 << 28 with bit
// 24, or 0x2100'0000.
RegisterValue flagsIn(int nzcv) { return {XPSR, tBit | static_cast<std::uint32_t>(nzcv) << 28}; }

// B<cond> +2 (to code + 6) with flags that take it and not its opposite.
Case branchIf(const char* what, unsigned cond, int nzcv) {
    // The offset field of 1 means 2 bytes past the PC, which reads as code + 4, hence code + 6. A
    // branch wrongly not taken ends at code + 2 instead and fails the PC check. For example, cond
    // 1 gives 0xD101, BNE. Only 0 to 13 are conditions; 0xDE00 and 0xDF00 are UDF and SVC, which
    // have rows of their own.
    return {what, {static_cast<std::uint16_t>(0xD001 | cond << 8)}, {flagsIn(nzcv)}, code + 6, {}};
}

// Expected values are worked out by hand from the inputs and the RAM pattern. In the pixel row, r2
// >> 24 is 1 and r3 gives 0, so the index is 1; the byte at ram - 1 + 1 is 0x11, times 4 is 0x44,
// and the word at ram - 0x40 + 0x44 = ram + 4 is 0x8382'8180. Block rows start with 0xE7FF, a
// branch by -2 from code + 4, which lands on the very next halfword. A new handler needs a row
// here, or the coverage check fails.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"lsls r0, r1, #4", {0x0108}, {{R1, 0x0F}}, code + 2, {{R0, 0xF0}}},
        {"lsls r0, r1, #0 (movs)", {0x0008}, {{R1, 0x8000'0005}}, code + 2, {{R0, 0x8000'0005}}, {}, n},
        {"lsrs r0, r1, #4", {0x0908}, {{R1, 0xF1}}, code + 2, {{R0, 0x0F}}, {}, 0},
        {"asrs r0, r1, #4", {0x1108}, {{R1, 0x8000'0000}}, code + 2, {{R0, 0xF800'0000}}, {}, n},
        {"adds r0, r1, r2", {0x1888}, {{R1, 5}, {R2, 7}}, code + 2, {{R0, 12}}},
        {"subs r0, r1, r2", {0x1A88}, {{R1, 9}, {R2, 4}}, code + 2, {{R0, 5}}, {}, c},
        {"adds r0, r1, #3", {0x1CC8}, {{R1, 10}}, code + 2, {{R0, 13}}},
        {"subs r0, r1, #3", {0x1EC8}, {{R1, 10}}, code + 2, {{R0, 7}}},
        {"movs r0, #0x5a", {0x205A}, {}, code + 2, {{R0, 0x5A}}},
        {"cmp r0, #5", {0x2805}, {{R0, 5}}, code + 2, {{R0, 5}}, {}, z | c},
        {"adds r0, #0x10", {0x3010}, {{R0, 0x20}}, code + 2, {{R0, 0x30}}},
        {"subs r0, #0x10", {0x3810}, {{R0, 0x30}}, code + 2, {{R0, 0x20}}},
        {"ands r0, r1", {0x4008}, {{R0, 0xFF}, {R1, 0x0F}}, code + 2, {{R0, 0x0F}}},
        {"eors r0, r1", {0x4048}, {{R0, 0xFF}, {R1, 0x0F}}, code + 2, {{R0, 0xF0}}},
        {"lsls r0, r1 (register)", {0x4088}, {{R0, 1}, {R1, 4}}, code + 2, {{R0, 0x10}}},
        {"lsrs r0, r1 (register)", {0x40C8}, {{R0, 0x10}, {R1, 4}}, code + 2, {{R0, 1}}},
        {"asrs r0, r1 (register)", {0x4108}, {{R0, 0x8000'0000}, {R1, 4}}, code + 2, {{R0, 0xF800'0000}}},
        {"adcs r0, r1", {0x4148}, {{R0, 1}, {R1, 2}, flagsIn(c)}, code + 2, {{R0, 4}}},
        {"sbcs r0, r1", {0x4188}, {{R0, 5}, {R1, 2}}, code + 2, {{R0, 2}}},
        {"rors r0, r1", {0x41C8}, {{R0, 1}, {R1, 1}}, code + 2, {{R0, 0x8000'0000}}, {}, n | c},
        {"tst r0, r1", {0x4208}, {{R0, 0xF0}, {R1, 0x0F}}, code + 2, {{R0, 0xF0}}, {}, z},
        {"rsbs r0, r1, #0", {0x4248}, {{R1, 5}}, code + 2, {{R0, 0xFFFF'FFFB}}, {}, n},
        {"cmp r0, r1", {0x4288}, {{R0, 3}, {R1, 5}}, code + 2, {{R0, 3}}, {}, n},
        {"cmn r0, r1", {0x42C8}, {{R0, 0xFFFF'FFFF}, {R1, 1}}, code + 2, {{R0, 0xFFFF'FFFF}}, {}, z | c},
        {"orrs r0, r1", {0x4308}, {{R0, 0xF0}, {R1, 0x0F}}, code + 2, {{R0, 0xFF}}},
        {"muls r0, r1", {0x4348}, {{R0, 6}, {R1, 7}}, code + 2, {{R0, 42}}},
        {"bics r0, r1", {0x4388}, {{R0, 0xFF}, {R1, 0x0F}}, code + 2, {{R0, 0xF0}}},
        {"mvns r0, r1", {0x43C8}, {{R1, 0}}, code + 2, {{R0, 0xFFFF'FFFF}}, {}, n},
        {"add r0, pc", {0x4478}, {{R0, 1}}, code + 2, {{R0, code + 4 + 1}}},
        {"add r8, r1 (plain)", {0x4488}, {{R8, 0x100}, {R1, 0x23}}, code + 2, {{R8, 0x123}}},
        {"add pc, r0", {0x4487}, {{R0, target - code - 4}}, target, {}},
        {"cmp r8, r1", {0x4588}, {{R8, 5}, {R1, 5}}, code + 2, {}, {}, z | c},
        {"mov r0, pc", {0x4678}, {}, code + 2, {{R0, code + 4}}},
        {"mov r8, r1 (plain)", {0x4688}, {{R1, 0x77}}, code + 2, {{R8, 0x77}}},
        {"mov pc, r0", {0x4687}, {{R0, target}}, target, {}},
        {"bx r0", {0x4700}, {{R0, target | 1u}}, target, {}},
        {"blx r0", {0x4780}, {{R0, target | 1u}}, target, {{LR, (code + 2) | 1u}}},
        {"ldr r0, [pc, #60]", {0x480F}, {}, code + 2, {{R0, 0xCAFE'BABE}}},
        {"str r0, [r1, r2]", {0x5088}, {{R0, 0xA1B2'C3D4}, {R1, ram}, {R2, 4}}, code + 2, {}, {{ram + 4, 0xA1B2'C3D4}}},
        {"strh r0, [r1, r2]", {0x5288}, {{R0, 0xA1B2'C3D4}, {R1, ram}, {R2, 4}}, code + 2, {}, {{ram + 4, 0x8382'C3D4}}},
        {"strb r0, [r1, r2]", {0x5488}, {{R0, 0xA1B2'C3D4}, {R1, ram}, {R2, 4}}, code + 2, {}, {{ram + 4, 0x8382'81D4}}},
        {"ldrsb r0, [r1, r2]", {0x5688}, {{R1, ram}, {R2, 4}}, code + 2, {{R0, 0xFFFF'FF80}}},
        {"ldr r0, [r1, r2]", {0x5888}, {{R1, ram}, {R2, 4}}, code + 2, {{R0, 0x8382'8180}}},
        {"ldrh r0, [r1, r2]", {0x5A88}, {{R1, ram}, {R2, 4}}, code + 2, {{R0, 0x8180}}},
        {"ldrb r0, [r1, r2]", {0x5C88}, {{R1, ram}, {R2, 4}}, code + 2, {{R0, 0x80}}},
        {"ldrsh r0, [r1, r2]", {0x5E88}, {{R1, ram}, {R2, 4}}, code + 2, {{R0, 0xFFFF'8180}}},
        {"str r0, [r1, #4]", {0x6048}, {{R0, 0xA1B2'C3D4}, {R1, ram}}, code + 2, {}, {{ram + 4, 0xA1B2'C3D4}}},
        {"ldr r0, [r1, #4]", {0x6848}, {{R1, ram}}, code + 2, {{R0, 0x8382'8180}}},
        {"strb r0, [r1, #4]", {0x7108}, {{R0, 0xA1B2'C3D4}, {R1, ram}}, code + 2, {}, {{ram + 4, 0x8382'81D4}}},
        {"ldrb r0, [r1, #4]", {0x7908}, {{R1, ram}}, code + 2, {{R0, 0x80}}},
        {"strh r0, [r1, #4]", {0x8088}, {{R0, 0xA1B2'C3D4}, {R1, ram}}, code + 2, {}, {{ram + 4, 0x8382'C3D4}}},
        {"ldrh r0, [r1, #4]", {0x8888}, {{R1, ram}}, code + 2, {{R0, 0x8180}}},
        {"str r0, [sp, #4]", {0x9001}, {{R0, 0xA1B2'C3D4}, {SP, ram}}, code + 2, {}, {{ram + 4, 0xA1B2'C3D4}}},
        {"ldr r0, [sp, #4]", {0x9801}, {{SP, ram}}, code + 2, {{R0, 0x8382'8180}}},
        {"adr r0, #8", {0xA002}, {}, code + 2, {{R0, code + 4 + 8}}},
        {"add r0, sp, #8", {0xA802}, {{SP, ram}}, code + 2, {{R0, ram + 8}}},
        {"add sp, #8", {0xB002}, {{SP, ram}}, code + 2, {{SP, ram + 8}}},
        {"sub sp, #8", {0xB082}, {{SP, ram}}, code + 2, {{SP, ram - 8}}},
        {"sxth r0, r1", {0xB208}, {{R1, 0x1234'8081}}, code + 2, {{R0, 0xFFFF'8081}}},
        {"sxtb r0, r1", {0xB248}, {{R1, 0x1234'8081}}, code + 2, {{R0, 0xFFFF'FF81}}},
        {"uxth r0, r1", {0xB288}, {{R1, 0x1234'8081}}, code + 2, {{R0, 0x8081}}},
        {"uxtb r0, r1", {0xB2C8}, {{R1, 0x1234'8081}}, code + 2, {{R0, 0x81}}},
        {"rev r0, r1", {0xBA08}, {{R1, 0x1234'8081}}, code + 2, {{R0, 0x8180'3412}}},
        {"rev16 r0, r1", {0xBA48}, {{R1, 0x1234'8081}}, code + 2, {{R0, 0x3412'8180}}},
        {"revsh r0, r1", {0xBAC8}, {{R1, 0x1234'8081}}, code + 2, {{R0, 0xFFFF'8180}}},
        {"push {r0, r1, lr}", {0xB503}, {{R0, 7}, {R1, 8}, {LR, 9}, {SP, ram + 12}}, code + 2, {{SP, ram}},
         {{ram, 7}, {ram + 4, 8}, {ram + 8, 9}}},
        {"pop {r0, r1}", {0xBC03}, {{SP, ram}}, code + 2, {{R0, 0x4433'2211}, {R1, 0x8382'8180}, {SP, ram + 8}}},
        {"stm r1!, {r0, r2}", {0xC105}, {{R0, 5}, {R2, 6}, {R1, ram}}, code + 2, {{R1, ram + 8}}, {{ram, 5}, {ram + 4, 6}}},
        {"ldm r1!, {r0, r2}", {0xC905}, {{R1, ram}}, code + 2, {{R0, 0x4433'2211}, {R2, 0x8382'8180}, {R1, ram + 8}}},
        {"cpsie i", {0xB662}, {{PRIMASK, 1}}, code + 2, {{PRIMASK, 0}}},
        {"cpsid i", {0xB672}, {}, code + 2, {{PRIMASK, 1}}},
        {"nop", {0xBF00}, {{R0, 3}}, code + 2, {{R0, 3}}},
        {"wfe (sleeps)", {0xBF20}, {}, code + 2, {}},
        {"wfi (sleeps)", {0xBF30}, {}, code + 2, {}},
        branchIf("beq", 0, z), branchIf("bne", 1, 0), branchIf("bcs", 2, c), branchIf("bcc", 3, 0),
        branchIf("bmi", 4, n), branchIf("bpl", 5, 0), branchIf("bvs", 6, v), branchIf("bvc", 7, 0),
        branchIf("bhi", 8, c), branchIf("bls", 9, z), branchIf("bge", 10, n | v), branchIf("blt", 11, n),
        branchIf("bgt", 12, 0), branchIf("ble", 13, z),
        {"b +2", {0xE001}, {}, code + 6, {}},
        {"svc #0", {0xDF00}, {}, svcHandler, {}},
        {"bkpt #0 (stops at it)", {0xBE00}, {}, code, {}},
        {"udf #0", {0xDE00}, {}, hardFault, {}},
        {"bl +4", {0xF000, 0xF802}, {}, code + 8, {{LR, (code + 4) | 1u}}},
        {"msr primask, r0", {0xF380, 0x8810}, {{R0, 1}}, code + 4, {{PRIMASK, 1}}},
        {"mrs r0, primask", {0xF3EF, 0x8010}, {{PRIMASK, 1}}, code + 4, {{R0, 1}}},
        {"dsb", {0xF3BF, 0x8F4F}, {}, code + 4, {}},
        {"dmb", {0xF3BF, 0x8F5F}, {}, code + 4, {}},
        {"isb", {0xF3BF, 0x8F6F}, {}, code + 4, {}},
        {"a 32-bit encoding ARMv6-M lacks", {0xE800, 0x0000}, {}, hardFault, {}},
        // Pairs: two instructions, the second taking the first one's result.
        {"lsrs r0, r1, #4; lsls r2, r0, #8", {0x0908, 0x0202}, {{R1, 0xF0}}, code + 4, {{R0, 0x0F}, {R2, 0xF00}}},
        {"lsrs r0, r1, #4; lsrs r2, r0, #1", {0x0908, 0x0842}, {{R1, 0xF0}}, code + 4, {{R0, 0x0F}, {R2, 7}}, {}, c},
        {"lsls r0, r1, #4; lsls r2, r0, #8", {0x0108, 0x0202}, {{R1, 0x0F}}, code + 4, {{R0, 0xF0}, {R2, 0xF000}}},
        {"lsls r0, r1, #4; lsrs r2, r0, #1", {0x0108, 0x0842}, {{R1, 0x0F}}, code + 4, {{R0, 0xF0}, {R2, 0x78}}},
        {"lsrs r0, r1, #4; adds r2, r3, r0", {0x0908, 0x181A}, {{R1, 0xF0}, {R3, 0x100}}, code + 4, {{R0, 0x0F}, {R2, 0x10F}}},
        {"lsls r0, r1, #4; adds r2, r3, r0", {0x0108, 0x181A}, {{R1, 0x0F}, {R3, 0x100}}, code + 4, {{R0, 0xF0}, {R2, 0x1F0}}},
        {"ldrb r0, [r1, r2]; lsls r3, r0, #4", {0x5C88, 0x0103}, {{R1, ram}, {R2, 4}}, code + 4, {{R0, 0x80}, {R3, 0x800}}},
        {"ldr r0, [r1, r2]; lsls r3, r0, #4", {0x5888, 0x0103}, {{R1, ram}, {R2, 4}}, code + 4,
         {{R0, 0x8382'8180}, {R3, 0x3828'1800}}},
        {"ldr r0, [r1, r2]; str r0, [r4]", {0x5888, 0x6020}, {{R1, ram}, {R2, 4}, {R4, ram}}, code + 4, {{R0, 0x8382'8180}},
         {{ram, 0x8382'8180}}},
        {"strb r0, [r1, #4]; add r8, r1", {0x7108, 0x4488}, {{R0, 0xA1B2'C3D4}, {R1, ram}, {R8, 1}}, code + 4,
         {{R8, ram + 1}}, {{ram + 4, 0x8382'81D4}}},
        // Blocks: shifts and arithmetic whose flags the last instruction overwrites, and a bus write.
        {"b; lsrs, lsls of it, lsrs, asrs, lsls #0, lsls, lsrs and adds of it, all bare but the last",
         {0xE7FF, 0x0908, 0x0202, 0x088B, 0x108C, 0x000D, 0x00CF, 0x084E, 0x1996}, {{R1, 0x8000'00F0}}, code + 18,
         {{R0, 0x0800'000F}, {R2, 0xF00}, {R3, 0x2000'003C}, {R4, 0xE000'003C}, {R5, 0x8000'00F0}, {R7, 0x780}, {R6, 0x4000'0F78}},
         {}, 0, true},
        {"b; adds, subs, adds #3, subs #1, movs, ands, eors, orrs, bics, mvns, muls bare; cmp",
         {0xE7FF, 0x1888, 0x1A8B, 0x1CCC, 0x3D01, 0x2609, 0x400E, 0x4056, 0x430E, 0x4395, 0x43CF, 0x4357, 0x4298},
         {{R1, 0x1234'5678}, {R2, 0x0F0F'0F0F}, {R5, 0x100}}, code + 26,
         {{R0, 0x2143'6587}, {R3, 0x0325'4769}, {R4, 0x1234'567B}, {R5, 0xF0}, {R6, 0x1F3F'5F7F}, {R7, 0xB5C6'D7E9}}, {}, c, true},
        {"b; str r1, [r6]; strb r1, [r7, #1]; add r8, r2; strb r7, [r7, #1] (a bus write)",
         {0xE7FF, 0x6031, 0x7079, 0x4490, 0x707F},
         {{R1, 0x1230u << 3}, {R2, 5}, {R6, 0xA000'2188}, {R7, 0xA000'002B}, {R8, 1}}, code + 10, {{R8, 6}}, {}, -1, true},
        {"b; loads of every form in a block, from SRAM0 and flash, then plain MOV and ADD",
         {0xE7FF, 0x5888 /* ldr r0, [r1, r2] */, 0x5A8B /* ldrh r3, [r1, r2] */, 0x5C8C /* ldrb r4, [r1, r2] */,
          0x684D /* ldr r5, [r1, #4] */, 0x884E /* ldrh r6, [r1, #2] */, 0x784F /* ldrb r7, [r1, #1] */,
          0x9A01 /* ldr r2, [sp, #4] */, 0x490B /* ldr r1, [pc, #44] */, 0x4680 /* mov r8, r0 */, 0x44A1 /* add r9, r4 */},
         {{R1, ram}, {R2, 4}, {SP, ram}, {R9, 1}}, code + 22,
         {{R0, 0x8382'8180}, {R3, 0x8180}, {R4, 0x80}, {R5, 0x8382'8180}, {R6, 0x4433}, {R7, 0x22}, {R2, 0x8382'8180},
          {R1, 0xCAFE'BABE}, {R8, 0x8382'8180}, {R9, 0x81}},
         {}, -1, true},
        {"b; ldrb, lsls of it, ldr, lsls of it: the pairs in a block, the last one's flags left",
         {0xE7FF, 0x5C88 /* ldrb r0, [r1, r2] */, 0x0103 /* lsls r3, r0, #4 */, 0x588C /* ldr r4, [r1, r2] */,
          0x0065 /* lsls r5, r4, #1 */},
         {{R1, ram}, {R2, 4}}, code + 10, {{R0, 0x80}, {R3, 0x800}, {R4, 0x8382'8180}, {R5, 0x0705'0300}}, {}, c, true},
        {"b; a load in a block from where nothing answers faults as outside blocks",
         {0xE7FF, 0x6808 /* ldr r0, [r1] */, 0x2001 /* movs r0, #1 */, 0x2002, 0x2003}, {{R0, 7}, {R1, 0x3000'0000}}, hardFault,
         {{R0, 7}}, {}, -1, true},
        {"b; an unaligned load in a block faults as outside blocks",
         {0xE7FF, 0x6808 /* ldr r0, [r1] */, 0x2001 /* movs r0, #1 */, 0x2002, 0x2003}, {{R0, 7}, {R1, ram + 2}}, hardFault,
         {{R0, 7}}, {}, -1, true},
        {"b; the demo's pixel: its texel's index from V and U, the texel, its colour, the bus write, the steps",
         {0xE7FF, 0x0E18 /* lsrs r0, r3, #24 */, 0x0200 /* lsls r0, r0, #8 */, 0x0E11 /* lsrs r1, r2, #24 */,
          0x1840 /* adds r0, r0, r1 */, 0x5C20 /* ldrb r0, [r4, r0] */, 0x0080 /* lsls r0, r0, #2 */, 0x5829 /* ldr r1, [r5, r0] */,
          0x6031, 0x7079, 0x4442 /* add r2, r8 */, 0x707F, 0x444B /* add r3, r9 */},
         {{R2, 0x0100'0000}, {R3, 0}, {R4, ram - 1}, {R5, ram - 0x40}, {R6, 0xA000'2188}, {R7, 0xA000'002B}, {R8, 0x10},
          {R9, 0x20}},
         code + 26, {{R0, 0x44}, {R1, 0x8382'8180}, {R2, 0x0100'0010}, {R3, 0x20}}, {}, -1, true},
        {"b; ldrb, lsls of it and an ldr from where nothing answers: the fault after the first two",
         {0xE7FF, 0x5C20 /* ldrb r0, [r4, r0] */, 0x0080 /* lsls r0, r0, #2 */, 0x5829 /* ldr r1, [r5, r0] */, 0x2001, 0x2002},
         {{R0, 1}, {R1, 7}, {R4, ram - 1}, {R5, 0x3000'0000}}, hardFault, {{R0, 0x44}, {R1, 7}}, {}, -1, true},
        {"b; ldrb from where nothing answers, lsls of it and an ldr: the fault before all three",
         {0xE7FF, 0x5C20 /* ldrb r0, [r4, r0] */, 0x0080 /* lsls r0, r0, #2 */, 0x5829 /* ldr r1, [r5, r0] */, 0x2001, 0x2002},
         {{R0, 1}, {R1, 7}, {R4, 0x3000'0000}, {R5, ram}}, hardFault, {{R0, 1}, {R1, 7}}, {}, -1, true},
        {"b; the same bus write, then str r2, [r5] (another store: planned, not steady)",
         {0xE7FF, 0x6031, 0x7079, 0x4490, 0x707F, 0x602A},
         {{R1, 0x1230u << 3}, {R2, 5}, {R5, ram}, {R6, 0xA000'2188}, {R7, 0xA000'002B}, {R8, 1}}, code + 12, {{R8, 6}},
         {{ram, 5}}, -1, true},
        {"b; the same bus write, then adds r6, #4 (its base moves: not planned)",
         {0xE7FF, 0x6031, 0x7079, 0x4490, 0x707F, 0x3604},
         {{R1, 0x1230u << 3}, {R2, 5}, {R6, 0xA000'2188}, {R7, 0xA000'002B}, {R8, 1}}, code + 12,
         {{R6, 0xA000'218C}, {R8, 6}}, {}, -1, true},
    };
    // The vector is built on the first call and shared from then on, so the coverage check and the
    // runs on the cores see the same rows. In the bus write rows both byte stores go to
    // 0xA000'002B + 1 = 0xA000'002C: the first stores 0x80 and the second 0x2B, so bit 0 goes from
    // 0 to 1.
    return all;
}

// The own core's handler that runs the case's code from its start.
own::Handler handlerOf(const Case& k) {
    // Reads zero past the end, so that a case of one halfword can still be decoded with a second
    // one.
    const auto at = [&](std::size_t i) { return i < k.code.size() ? k.code[i] : std::uint16_t{0}; };
    const Decoded first = decodeThumb(at(0), at(1));
    // Only a case of exactly two halfwords can be a pair. BL also has two, but they are one
    // instruction, which the halfwords test keeps out. When pairOf answers Handler::count there is
    // no joint handler for the two, and the first instruction's own handler is returned below.
    if (first.halfwords == 1 && k.code.size() == 2) {
        const own::Handler pair = own::pairOf(first, decodeThumb(at(1), 0));
        if (pair != own::Handler::count) return pair;
    }
    // An encoding the decoder leaves as undecoded is counted under the handler for undefined
    // instructions. The handler called undecoded is therefore not credited to a row here; the test
    // adds it by hand.
    return own::handlerFor(first.op == Op::undecoded ? Decoded{Op::undefined} : first);
}

TEST(Operations, EachHandlerRunsTheInstructionItsNameSays) {
    // Gathers the handlers the table accounts for by decoding alone; nothing is run until the loop
    // over the cores.
    std::set<own::Handler> reached;
    for (const Case& k : cases()) {
        // For a block row this is the handler of the leading branch; the rest of the row is added
        // below.
        reached.insert(handlerOf(k));
        if (!k.inBlock) continue;
        // Its block: entered, run by the copy's own handlers, left past its end.
        std::vector<Decoded> run;
        // Starts at 1 to leave out the leading branch, which is outside the block. Each halfword
        // is decoded by itself with zero after it, so a block row can hold 16-bit instructions
        // only.
        for (std::size_t i = 1; i < k.code.size(); ++i) run.push_back(decodeThumb(k.code[i], 0));
        // Handler::count in the list stands for no handler and must not enter the set.
        for (const own::Handler h : own::blockHandlers(run))
            if (h != own::Handler::count) reached.insert(h);
        // Entering and leaving the copy match no instruction of the row, so their handlers are
        // added beside those of the run.
        reached.insert(own::Handler::blockEntry);
        reached.insert(own::Handler::blockExit);
    }
    // Reached by no decoded instruction: the cache's own two, and B<cond> before its condition is known.
    for (const own::Handler h : {own::Handler::watched, own::Handler::undecoded, own::Handler::bcond}) reached.insert(h);
    // Handlers numbered below Op::count share their number with an operation, so the message can
    // name them. Those above, such as the pairs and the block handlers, are reported by number
    // alone.
    for (std::size_t h = 0; h < own::handlerCount; ++h) {
        const auto handler = static_cast<own::Handler>(h);
        // An EXPECT, so that one run lists all the handlers without a row and not just the first.
        EXPECT_TRUE(reached.count(handler) != 0)
            << "no case runs handler " << h << (h < static_cast<std::size_t>(Op::count) ? std::string(" (") + nameOf(static_cast<Op>(h)) + ")" : "");
    }

    // Each case gets a new machine on each core, so no register, RAM or interrupt state passes
    // from one row to the next.
    for (CoreKind core : cores()) {
        for (const Case& k : cases()) {
            // Stays in force to the end of this iteration, so each failure below tells its case
            // and core.
            SCOPED_TRACE(std::string(k.what) + " on the " + nameOf(core) + " core");
            const Decoded d = decodeThumb(k.code[0], k.code.size() > 1 ? k.code[1] : std::uint16_t{0});
            // rfind with position 0 is a test for a prefix. It catches a row whose encoding is not
            // the instruction its text claims, even if the results happen to agree. Undefined
            // encodings, conditional branches and hints are let through, because their rows are
            // named after the exact instruction (beq, nop) or described in words.
            EXPECT_TRUE(std::string(k.what).rfind(nameOf(d.op), 0) == 0 || d.op == Op::undefined || d.op == Op::bcond ||
                        d.op == Op::hint)
                << "decodes as " << nameOf(d.op);
            CoreProgram p;
            const std::vector<std::uint16_t>& program = k.code;
            // After the code and at the branches' targets, "b ." (so that no
            // core runs on into what is not code).
            for (std::uint32_t at : {code + 4, code + 6, code + 8}) p.code(at, {0xE7FE});
            // Has to come after the three fillers: a program of more than two halfwords covers
            // them, and in the other order "b ." would replace its third to fifth halfwords.
            p.code(code, program);
            // Closes the code right behind its last instruction. For a case of one halfword this
            // is code + 2, which the fillers do not cover.
            p.code(code + 2u * static_cast<std::uint32_t>(program.size()), {0xE7FE});
            // The PC reads as 0x204 at the first instruction, and 0x204 + 60 is 0x240. The block
            // row's load with #44 stands at 0x210 and reaches the same word: 0x214 + 44.
            p.word(0x240, 0xCAFE'BABE);  // for ldr r0, [pc, #60]
            // Exceptions 3 and 11 are HardFault and SVCall. Pointing them at different addresses
            // lets the final PC tell a fault from a supervisor call.
            p.vector(3, hardFault);
            p.vector(11, svcHandler);
            for (std::uint32_t at : {target, hardFault, svcHandler}) p.code(at, {0xE7FE});
            MachineOptions o;
            o.core = core;
            o.flashPenalty = 0;
            auto m = p.machine(o);
            DebugAccess dbg(*m);
            // Starts right at the case's code, so no startup code has to run first.
            dbg.writeRegister(CoreRegister::pc, code);
            // Clears NZCV as well, which some rows depend on: "sbcs r0, r1" expects 5 - 2 - 1 = 2,
            // the extra 1 being the borrow of a clear carry.
            dbg.writeRegister(XPSR, tBit);
            // The loads read this pattern, and narrow stores must keep the rest of it: STRB of
            // 0xD4 at ram + 4 turns 0x8382'8180 into 0x8382'81D4. Without it the later checks mean
            // nothing, hence the ASSERT.
            ASSERT_TRUE(dbg.writeMemory(ram, ramBytes));
            // After the defaults above, so that a row's flagsIn replaces the cleared flags.
            for (const RegisterValue& r : k.before) dbg.writeRegister(r.r, r.value);
            // The first address past the code. It equals k.stop in rows that run straight through.
            const std::uint32_t end = code + 2u * static_cast<std::uint32_t>(program.size());
            // Stopping at the end as well as at k.stop catches code that went straight on when it
            // should have branched, before it spends the budget. The limit of 200 cycles ends a
            // run caught in some other "b ." loop. In either case the PC check reports it.
            const DebugStop s = dbg.runUntil(m->cycles() + 200, {k.stop, end}, {});
            EXPECT_EQ(dbg.readRegister(CoreRegister::pc), k.stop) << nameOf(s.reason) << " " << s.message;
            for (const RegisterValue& r : k.after) EXPECT_EQ(dbg.readRegister(r.r), r.value) << nameOf(r.r);
            for (const WordAt& w : k.memory) {
                std::uint8_t bytes[4] = {};
                ASSERT_TRUE(dbg.readMemory(w.address, bytes));
                // The first three bytes are promoted to int, where shifts by up to 16 fit. The top
                // byte is cast first, since 0x83 << 24 does not fit a signed int. Bytes D4 81 82
                // 83 give 0x8382'81D4.
                const std::uint32_t word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
                EXPECT_EQ(word, w.value) << "the word at " << w.address;
            }
            // The shift leaves just NZCV, so the Thumb bit and the exception number do not disturb
            // the comparison. Comparing 5 with 5 gives 6: Z, and C because there was no borrow.
            if (k.flags >= 0) EXPECT_EQ(dbg.readRegister(XPSR) >> 28, static_cast<std::uint32_t>(k.flags)) << "NZCV";
        }
    }
}

}  // namespace
}  // namespace emu::test
