// The Thumb cost decoder against the core's timing table.
#include <gtest/gtest.h>

#include <vector>

#include "emu/core/unicorn/cycle_cost.hpp"

namespace emu {
namespace {

// Checks the decoder at two levels: the table feeds costOf single instructions and compares
// cycles, length and block end, while the BlockCost tests feed costOfBlock short runs of code and
// check the sums, the end taken from the last instruction and the idle loop flag. The block tests
// build their input with bytes(), since costOfBlock takes raw bytes and a byte count where costOf
// takes halfwords.
struct Case {
    const char* text;
    // The second halfword matters for the 32-bit encodings such as bl; the 16-bit rows pass 0.
    std::uint16_t first, second;
    int cycles;
    int halfwords;
    BlockEnd end;
};

class InstructionCost : public testing::TestWithParam<Case> {};

TEST_P(InstructionCost, MatchesTheTimingTable) {
    const Case& c = GetParam();
    // Qualified because the fixture above has the same name and hides the decoder's result type
    // here.
    const emu::InstructionCost cost = costOf(c.first, c.second);
    EXPECT_EQ(cost.cycles, c.cycles) << c.text;
    EXPECT_EQ(cost.halfwords, c.halfwords) << c.text;
    EXPECT_EQ(cost.end, c.end) << c.text;
}

// Block transfers cost one cycle plus one for each register, so push of five takes 6; loading pc
// adds one more, so pop of five with pc takes 7. A conditional branch is listed at its untaken
// cost, and svc does not count as a block end.
INSTANTIATE_TEST_SUITE_P(
    Thumb, InstructionCost,
    testing::Values(Case{"movs r0, #1", 0x2001, 0, 1, 1, BlockEnd::none},
                    Case{"adds r0, r1, r2", 0x1888, 0, 1, 1, BlockEnd::none},
                    Case{"lsls r0, r1, #3", 0x00C8, 0, 1, 1, BlockEnd::none},
                    Case{"muls r0, r1", 0x4348, 0, 1, 1, BlockEnd::none},
                    Case{"uxtb r0, r0", 0xB2C0, 0, 1, 1, BlockEnd::none},
                    Case{"rev r0, r0", 0xBA00, 0, 1, 1, BlockEnd::none},
                    Case{"add sp, #8", 0xB002, 0, 1, 1, BlockEnd::none},
                    Case{"adr r0, x", 0xA001, 0, 1, 1, BlockEnd::none},
                    Case{"mov r8, r0", 0x4680, 0, 1, 1, BlockEnd::none},
                    Case{"ldr r0, [r1]", 0x6808, 0, 2, 1, BlockEnd::none},
                    Case{"strb r0, [r1, #1]", 0x7048, 0, 2, 1, BlockEnd::none},
                    Case{"ldrh r0, [r1, #2]", 0x8848, 0, 2, 1, BlockEnd::none},
                    Case{"ldrb r0, [r1, r2]", 0x5C88, 0, 2, 1, BlockEnd::none},
                    Case{"str r0, [sp, #4]", 0x9001, 0, 2, 1, BlockEnd::none},
                    Case{"ldr r0, [pc, #4]", 0x4801, 0, 2, 1, BlockEnd::none},
                    Case{"push {r4-r7, lr}", 0xB5F0, 0, 6, 1, BlockEnd::none},
                    Case{"pop {r4}", 0xBC10, 0, 2, 1, BlockEnd::none},
                    Case{"pop {r4-r7, pc}", 0xBDF0, 0, 7, 1, BlockEnd::branch},
                    Case{"ldmia r0!, {r1-r3}", 0xC80E, 0, 4, 1, BlockEnd::none},
                    Case{"stmia r0!, {r1, r2}", 0xC006, 0, 3, 1, BlockEnd::none},
                    Case{"beq (untaken cost)", 0xD0FE, 0, 1, 1, BlockEnd::conditional},
                    Case{"b .", 0xE7FE, 0, 2, 1, BlockEnd::branch},
                    Case{"bx lr", 0x4770, 0, 2, 1, BlockEnd::branch},
                    Case{"blx r3", 0x4798, 0, 2, 1, BlockEnd::call},
                    Case{"mov pc, lr", 0x46F7, 0, 2, 1, BlockEnd::branch},
                    Case{"add pc, r1", 0x448F, 0, 2, 1, BlockEnd::branch},
                    Case{"bl", 0xF000, 0xF800, 3, 2, BlockEnd::call},
                    Case{"mrs r0, primask", 0xF3EF, 0x8010, 3, 2, BlockEnd::none},
                    Case{"msr primask, r0", 0xF380, 0x8810, 3, 2, BlockEnd::none},
                    Case{"dsb", 0xF3BF, 0x8F4F, 3, 2, BlockEnd::none},
                    Case{"cpsid i", 0xB672, 0, 1, 1, BlockEnd::none},
                    Case{"wfi", 0xBF30, 0, 2, 1, BlockEnd::none},
                    Case{"nop", 0xBF00, 0, 1, 1, BlockEnd::none},
                    Case{"svc 0", 0xDF00, 0, 1, 1, BlockEnd::none}));

// Lays halfwords out low byte first, as Thumb code lies in memory: 0xE7FE becomes FE, E7.
std::vector<std::uint8_t> bytes(std::initializer_list<std::uint16_t> halfwords) {
    std::vector<std::uint8_t> b;
    for (std::uint16_t h : halfwords) {
        b.push_back(static_cast<std::uint8_t>(h));
        b.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    return b;
}

TEST(BlockCost, SumsItsInstructionsAndKeepsTheLastOnesEnd) {
    // movs; ldr; bl (32-bit); then a block ending in bne.
    const auto call = bytes({0x2001, 0x6808, 0xF000, 0xF800});
    BlockCost c = costOfBlock(call.data(), static_cast<std::uint32_t>(call.size()));
    EXPECT_EQ(c.cycles, 1u + 2u + 3u);
    // Four halfwords but three instructions, as the bl pair counts once.
    EXPECT_EQ(c.instructions, 3u);
    EXPECT_EQ(c.end, BlockEnd::call);
    EXPECT_FALSE(c.idleLoop);

    // The bne offset is -6 from its own address plus 4, which leads back to the subs.
    const auto loop = bytes({0x3801, 0xD1FD});  // subs r0, #1; bne
    c = costOfBlock(loop.data(), static_cast<std::uint32_t>(loop.size()));
    // One for the subs and one for the bne as if untaken; the sum leaves out the extra cost of
    // taking it.
    EXPECT_EQ(c.cycles, 2u);
    EXPECT_EQ(c.end, BlockEnd::conditional);
}

TEST(BlockCost, RecognisesOnlyABranchToItselfAsIdle) {
    const auto self = bytes({0xE7FE});
    EXPECT_TRUE(costOfBlock(self.data(), 2).idleLoop);
    // Offset -6 instead of -4, so the target is two bytes before the branch.
    const auto back = bytes({0xE7FD});  // b to the halfword before
    EXPECT_FALSE(costOfBlock(back.data(), 2).idleLoop);
    // The branch does target itself, but a nop precedes it in the block, so the block as a whole
    // is not idle.
    const auto twice = bytes({0xBF00, 0xE7FE});
    EXPECT_FALSE(costOfBlock(twice.data(), 4).idleLoop);
}

}  // namespace
}  // namespace emu
