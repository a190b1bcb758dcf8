// Finding the instruction of a block that made an access, from the registers
// as they were just before it.
#include <gtest/gtest.h>

#include <vector>

#include "emu/core/unicorn/access_locator.hpp"

namespace emu {
namespace {

struct Case {
    const char* text;
    std::uint16_t instruction;
    std::uint32_t address;
    std::uint32_t size;
    bool write;
};

class AccessOf : public testing::TestWithParam<Case> {};

TEST_P(AccessOf, ComputesTheEffectiveAddress) {
    std::array<std::uint32_t, 16> r{};
    r[0] = 0x1234;
    r[1] = 0x4004'8000;
    r[2] = 0x80;
    r[13] = 0x1000'7FF0;
    const Case& c = GetParam();
    auto a = accessOf(c.instruction, 0x200, r);
    ASSERT_TRUE(a.has_value()) << c.text;
    EXPECT_EQ(a->address, c.address) << c.text;
    EXPECT_EQ(a->size, c.size) << c.text;
    EXPECT_EQ(a->write, c.write) << c.text;
    EXPECT_EQ(a->pc, 0x200u);
}

INSTANTIATE_TEST_SUITE_P(Thumb, AccessOf,
                         testing::Values(Case{"str r0, [r1, #4]", 0x6048, 0x4004'8004, 4, true},
                                         Case{"ldrb r0, [r1, #3]", 0x78C8, 0x4004'8003, 1, false},
                                         Case{"ldrh r0, [r1, #6]", 0x88C8, 0x4004'8006, 2, false},
                                         Case{"str r0, [r1, r2]", 0x5088, 0x4004'8080, 4, true},
                                         Case{"ldrsh r0, [r1, r2]", 0x5E88, 0x4004'8080, 2, false},
                                         Case{"ldr r0, [sp, #8]", 0x9802, 0x1000'7FF8, 4, false},
                                         Case{"ldr r0, [pc, #4]", 0x4801, 0x208, 4, false},
                                         Case{"push {r4, lr}", 0xB510, 0x1000'7FE8, 8, true},
                                         Case{"pop {r4, pc}", 0xBD10, 0x1000'7FF0, 8, false},
                                         Case{"stmia r1!, {r0, r2}", 0xC105, 0x4004'8000, 8, true}));

TEST(LocateAccess, PicksTheFirstInstructionThatCoversTheAddress) {
    // movs r2, #4; ldr r0, [r1]; str r0, [r1, r2]; bx lr
    const std::vector<std::uint8_t> code = {0x04, 0x22, 0x08, 0x68, 0x88, 0x50, 0x70, 0x47};
    std::array<std::uint32_t, 16> r{};
    r[1] = 0x4000'0000;
    r[2] = 4;
    auto a = locateAccess(code.data(), 0x100, 8, r, 0x4000'0004);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->pc, 0x104u);
    EXPECT_TRUE(a->write);
    a = locateAccess(code.data(), 0x100, 8, r, 0x4000'0000);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->pc, 0x102u);
    EXPECT_FALSE(locateAccess(code.data(), 0x100, 8, r, 0x5000'0000).has_value());
}

TEST(LocateAccess, SkipsAnEarlierInstructionWhoseBaseWasRewrittenSince) {
    // str r1, [r0]; adds r0, #4; ldr r1, [r0]: with r0 as it is now, the
    // store seems to cover the address too, but it ran with r0 - 4.
    const std::vector<std::uint8_t> code = {0x01, 0x60, 0x04, 0x30, 0x01, 0x68};
    std::array<std::uint32_t, 16> r{};
    r[0] = 0x4000'0104;
    auto a = locateAccess(code.data(), 0x100, 6, r, 0x4000'0104);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->pc, 0x104u);
    EXPECT_FALSE(a->write);
}

TEST(RegistersWritten, NamesTheDestinations) {
    EXPECT_EQ(registersWritten(0x3004, 0), 1u << 0);          // adds r0, #4
    EXPECT_EQ(registersWritten(0x2804, 0), 0u);               // cmp r0, #4
    EXPECT_EQ(registersWritten(0x4208, 0), 0u);               // tst r0, r1
    EXPECT_EQ(registersWritten(0x4801, 0), 1u << 0);          // ldr r0, [pc, #4]
    EXPECT_EQ(registersWritten(0x6001, 0), 0u);               // str r1, [r0]
    EXPECT_EQ(registersWritten(0x6801, 0), 1u << 1);          // ldr r1, [r0]
    EXPECT_EQ(registersWritten(0xC80E, 0), 0xFu);             // ldmia r0!, {r1-r3}
    EXPECT_EQ(registersWritten(0xBD10, 0), (1u << 4) | (1u << 13) | (1u << 15));  // pop {r4, pc}
    EXPECT_EQ(registersWritten(0x4680, 0), 1u << 8);          // mov r8, r0
    EXPECT_EQ(registersWritten(0xF000, 0xF800), 1u << 14);    // bl
    EXPECT_EQ(registersWritten(0xF3EF, 0x8010), 1u << 0);     // mrs r0, primask
}

}  // namespace
}  // namespace emu
