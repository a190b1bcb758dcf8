// The own core's native translation on its own: which runs it takes, that
// its code reaches memory only inside the arrays it is given (every other
// address a side exit before the access, the state as before it), and that
// the buffer it runs from is never writable and executable at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "emu/core/own/own_block_plan.hpp"
#include "emu/core/own/own_cpu.hpp"

#if defined(EMU_OWN_NATIVE)
#include "emu/core/own/native/native_code_buffer.hpp"
#include "emu/core/own/native/native_translator.hpp"
#endif

namespace emu::test::native {
namespace {

#if defined(EMU_OWN_NATIVE)

using own::native::CodeBuffer;

// Thumb encodings (low registers unless named).
std::uint16_t lsrs(unsigned d, unsigned m, unsigned imm) { return static_cast<std::uint16_t>(0x0800 | imm << 6 | m << 3 | d); }
std::uint16_t lsls(unsigned d, unsigned m, unsigned imm) { return static_cast<std::uint16_t>(imm << 6 | m << 3 | d); }
std::uint16_t addsReg(unsigned d, unsigned n, unsigned m) { return static_cast<std::uint16_t>(0x1800 | m << 6 | n << 3 | d); }
std::uint16_t addsImm(unsigned d, unsigned imm) { return static_cast<std::uint16_t>(0x3000 | d << 8 | imm); }
std::uint16_t addHi(unsigned d, unsigned m) { return static_cast<std::uint16_t>(0x4400 | (d >> 3) << 7 | m << 3 | (d & 7u)); }
std::uint16_t strImm(unsigned t, unsigned n, unsigned words) { return static_cast<std::uint16_t>(0x6000 | words << 6 | n << 3 | t); }
std::uint16_t strbImm(unsigned t, unsigned n, unsigned imm) { return static_cast<std::uint16_t>(0x7000 | imm << 6 | n << 3 | t); }
std::uint16_t ldrImm(unsigned t, unsigned n, unsigned words) { return static_cast<std::uint16_t>(0x6800 | words << 6 | n << 3 | t); }
std::uint16_t ldrbReg(unsigned t, unsigned n, unsigned m) { return static_cast<std::uint16_t>(0x5C00 | m << 6 | n << 3 | t); }
std::uint16_t ldrReg(unsigned t, unsigned n, unsigned m) { return static_cast<std::uint16_t>(0x5800 | m << 6 | n << 3 | t); }
std::uint16_t strReg(unsigned t, unsigned n, unsigned m) { return static_cast<std::uint16_t>(0x5000 | m << 6 | n << 3 | t); }
constexpr std::uint16_t nop = 0xBF00, beqBack = 0xD0F0, bl0 = 0xF000, bl1 = 0xF800;

own::native::Run runOf(const std::vector<std::uint16_t>& halfwords) {
    own::native::Run run;
    std::uint32_t at = 0x200;
    for (std::size_t i = 0; i < halfwords.size(); ++i) {
        const Decoded d = decodeThumb(halfwords[i], i + 1 < halfwords.size() ? halfwords[i + 1] : 0);
        run.instructions.push_back(d);
        run.addresses.push_back(at);
        run.costs.push_back(d.cycles);
        at += 2u * d.halfwords;
        i += d.halfwords - 1u;
    }
    run.handlers = own::blockHandlers(run.instructions);
    return run;
}

TEST(NativeTranslator, TakesOnlyRunsOfItsSet) {
    // The demo's pixel (a planned bus write in it), and the row's end.
    const std::vector<std::uint16_t> pixel = {lsrs(0, 3, 24), lsls(0, 0, 8), lsrs(1, 2, 24), addsReg(0, 0, 1), ldrbReg(0, 4, 0),
                                              lsls(0, 0, 2), ldrReg(1, 5, 0), strImm(1, 6, 0), strbImm(1, 7, 1), addHi(2, 8),
                                              strbImm(7, 7, 1), addHi(3, 9)};
    std::vector<std::uint16_t> row = pixel;
    row.insert(row.end(), pixel.begin(), pixel.end());
    row.push_back(lsls(0, 3, 16));
    row.push_back(beqBack);
    struct Row {
        const char* what;
        std::vector<std::uint16_t> code;
        bool taken;
    };
    const Row rows[] = {
        {"the demo's pixels and the row's end", row, true},
        {"ADCS, SBCS, NEGS, compares, logic and MULS",
         {0x4148 /* adcs r0, r1 */, 0x4190 /* sbcs r0, r2 */, 0x4248 /* negs r0, r1 */, 0x2805 /* cmp r0, #5 */,
          0x4288 /* cmp r0, r1 */, 0x42C8 /* cmn r0, r1 */, 0x4208 /* tst r0, r1 */, 0x4008 /* ands */, 0x4048 /* eors */,
          0x4308 /* orrs */, 0x4388 /* bics */, 0x43C8 /* mvns */, 0x4348 /* muls */, nop},
         true},
        {"a BL at the end", {addsImm(0, 1), addsImm(1, 1), addsImm(2, 1), bl0, bl1}, true},
        {"eight registers written, five more only read (from the core's state)",
         {addsImm(0, 1), addsImm(1, 1), addsImm(2, 1), addsImm(3, 1), addsImm(4, 1), addsImm(5, 1), addsImm(6, 1),
          addsImm(7, 1), addHi(0, 8), addHi(1, 9), addHi(2, 10), addHi(3, 11), addHi(4, 12)},
         true},
        {"twelve registers written: more than the host keeps",
         {addsImm(0, 1), addsImm(1, 1), addsImm(2, 1), addsImm(3, 1), addsImm(4, 1), addsImm(5, 1), addsImm(6, 1),
          addsImm(7, 1), addHi(8, 0), addHi(9, 0), addHi(10, 0), addHi(11, 0)},
         false},
        {"a shift by a register", {addsImm(0, 1), 0x4088 /* lsls r0, r1 */, addsImm(0, 1), nop}, false},
        {"an ADD to the SP", {addsImm(0, 1), 0x448D /* add sp, r1 */, addsImm(0, 1), nop}, false},
        {"a CMP with the PC", {addsImm(0, 1), 0x4578 /* cmp r0, pc */, addsImm(0, 1), nop}, false},
        {"an STM", {addsImm(0, 1), 0xC102 /* stm r1!, {r1} */, addsImm(0, 1), nop}, false},
        {"bus writes through other registers (not planned)",
         {strImm(1, 6, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1), strImm(1, 5, 0), strbImm(1, 7, 1), nop, strbImm(7, 7, 1)},
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(own::native::translatable(runOf(r.code)), r.taken);
    }
}

// The code's accesses: RAM and flash in their arrays, anything else (and
// an unaligned address, a store into a line of code) a side exit before
// the access with nothing of it done.
TEST(NativeTranslator, AccessesOnlyInsideItsArraysElseExitsBeforeThem) {
    constexpr std::uint32_t ramBase = 0x1000'0000, ramSize = 64, flashSize = 32;
    own::native::Memory memory;
    memory.ramBase = ramBase;
    memory.ramSize = ramSize;
    memory.flashSize = flashSize;
    memory.flashDataWait = 2;
    CodeBuffer buffer(1 << 16);
    ASSERT_TRUE(buffer.ok());
    const auto place = [&](const std::vector<std::uint16_t>& code) {
        own::native::Translation t;
        EXPECT_TRUE(own::native::translate(runOf(code), memory, {}, t));
        return reinterpret_cast<own::native::Code>(const_cast<void*>(buffer.place(t.bytes.data(), t.bytes.size())));
    };
    // ldr r0, [r1]; adds r0, #1; str r0, [r2]; adds r3, #1 (and past the
    // end); and the same with register offsets, r4 = 0 - 4 and r1 and r2
    // 4 past the addresses (the sums wrap).
    const own::native::Code immediate = place({ldrImm(0, 1, 0), addsImm(0, 1), strImm(0, 2, 0), addsImm(3, 1)});
    const own::native::Code byRegister = place({ldrReg(0, 1, 4), addsImm(0, 1), strReg(0, 2, 4), addsImm(3, 1)});
    ASSERT_NE(immediate, nullptr);
    ASSERT_NE(byRegister, nullptr);
    struct Case {
        const char* what;
        std::uint32_t load, store;
        bool codeLine;             // the store's line has held decoded code
        std::uint32_t exit;        // the copy's slot it stops before (4: past the run)
        std::uint32_t r0, waits;   // r0: the value loaded (0x7777: none)
    };
    const Case cases[] = {
        {"RAM to RAM", ramBase + 8, ramBase + 16, false, 4, 0x0303'0303, 0},
        {"flash to RAM, with its wait", 28, ramBase + 60, false, 4, 0x1F1E'1D1C, 2},
        {"a load past RAM's end", ramBase + ramSize, ramBase, false, 0, 0x7777, 0},
        {"a load below RAM (not flash)", ramBase - 4, ramBase, false, 0, 0x7777, 0},
        {"a load past flash's end", flashSize, ramBase, false, 0, 0x7777, 0},
        {"an unaligned load", ramBase + 2, ramBase, false, 0, 0x7777, 0},
        {"the last word of the address space", 0xFFFF'FFFCu, ramBase, false, 0, 0x7777, 0},
        {"a store past RAM's end", ramBase, ramBase + ramSize, false, 2, 0x0101'0101, 0},
        {"a store to a device", ramBase, 0xA000'2188u, false, 2, 0x0101'0101, 0},
        {"an unaligned store", ramBase, ramBase + 6, false, 2, 0x0101'0101, 0},
        {"a store into a line of code", ramBase, ramBase + 40, true, 2, 0x0101'0101, 0},
    };
    for (const bool registerOffset : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(registerOffset ? "register offsets" : "immediate offsets");
        const own::native::Code code = registerOffset ? byRegister : immediate;
        const std::uint32_t past = registerOffset ? 4u : 0u;
        std::vector<std::uint8_t> ram(ramSize), flash(flashSize), lines(ramSize / 32 + 1, 0);
        for (std::uint32_t i = 0; i < ramSize; ++i) ram[i] = static_cast<std::uint8_t>(i / 4 + 1);
        for (std::uint32_t i = 0; i < flashSize; ++i) flash[i] = static_cast<std::uint8_t>(i);
        if (c.codeLine) lines[(c.store - ramBase) / 32] = 1;
        const std::vector<std::uint8_t> ramBefore = ram;
        own::CoreState st;
        st.r[0] = 0x7777;
        st.r[1] = c.load + past;
        st.r[2] = c.store + past;
        st.r[3] = 100;
        st.r[4] = 0u - past;
        own::native::Context context;
        context.ramData = ram.data();
        context.flashData = flash.data();
        context.ramCodeLines = lines.data();
        const std::uint32_t exit = code(&st, &context);
        EXPECT_EQ(exit, c.exit);
        EXPECT_EQ(st.r[0], c.r0 + (c.exit >= 2 ? 1u : 0u));
        EXPECT_EQ(st.r[3], c.exit == 4 ? 101u : 100u);
        EXPECT_EQ(context.waits, c.waits);
        std::vector<std::uint8_t> expected = ramBefore;
        if (c.exit == 4) std::memcpy(&expected[c.store - ramBase], &st.r[0], 4);
        EXPECT_EQ(ram, expected);
    }
}

// The permissions of the mapping that holds p, as /proc/self/maps lists them.
std::string permissionsOf(const void* p) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) == 3 && at >= from && at < to) return perms;
    }
    return "(not mapped)";
}

TEST(NativeCodeBuffer, IsNeverWritableAndExecutableAtOnceAndStartsAgainWhenCleared) {
    // mov eax, 42; ret
    const std::vector<std::uint8_t> code = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
    CodeBuffer buffer(4096);
    ASSERT_TRUE(buffer.ok());
    const void* first = buffer.place(code.data(), code.size());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(permissionsOf(first), "r-xp");
    EXPECT_EQ(reinterpret_cast<int (*)()>(const_cast<void*>(first))(), 42);
    // Full: nothing placed, the pieces there still run.
    const void* last = first;
    while (const void* p = buffer.place(code.data(), code.size())) last = p;
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(last), reinterpret_cast<std::uintptr_t>(first));
    EXPECT_EQ(buffer.place(code.data(), code.size()), nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(const_cast<void*>(last))(), 42);
    EXPECT_EQ(permissionsOf(last), "r-xp");
    // Cleared: from the start again.
    buffer.clear();
    EXPECT_EQ(buffer.place(code.data(), code.size()), first);
    EXPECT_EQ(reinterpret_cast<int (*)()>(const_cast<void*>(first))(), 42);
}

#else

TEST(NativeTranslator, IsNotBuiltHereAndTheCoreSaysSo) {
    EXPECT_FALSE(OwnCpu::nativeBuilt);
}

#endif

}  // namespace
}  // namespace emu::test::native
