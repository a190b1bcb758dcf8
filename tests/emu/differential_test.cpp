// The own core against Unicorn on seeded random instruction sequences (a
// short run of each kind; scripts/diff-cores runs millions).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "emu/core/cpu.hpp"
#ifdef EMU_HAVE_UNICORN
#include "emu/differential/differential.hpp"
#endif

namespace emu {
namespace {

TEST(Differential, TheOwnCoreAgreesWithUnicornOnRandomSequences) {
#ifndef EMU_HAVE_UNICORN
    GTEST_SKIP() << "this build has no Unicorn core: the own core is not checked against it";
#else
    DifferentialRunner runner;
    ASSERT_EQ(runner.setupError(), "");
    constexpr std::uint64_t sequences = 5000;
    std::uint64_t disagreements = 0, excluded = 0, selfModifying = 0, selfModifyingLeftOut = 0;
    std::uint64_t ends[DifferentialRunner::endKinds] = {};
    for (std::uint64_t seed = 1; seed <= sequences; ++seed) {
        const DifferentialRunner::Result r = runner.run(seed);
        ++ends[r.endKind];
        if (r.selfModifying) ++selfModifying;
        if (r.outcome == DifferentialRunner::Outcome::excluded && r.selfModifying) ++selfModifyingLeftOut;
        else if (r.outcome == DifferentialRunner::Outcome::excluded) ++excluded;
        if (r.outcome == DifferentialRunner::Outcome::disagree && disagreements++ < 3) ADD_FAILURE() << r.report;
    }
    EXPECT_EQ(disagreements, 0u);
    // The sequences reach every way of ending, so each is compared.
    for (int k = 0; k + 1 < DifferentialRunner::endKinds; ++k)
        EXPECT_GT(ends[k], 0u) << DifferentialRunner::endName(k);
    EXPECT_LT(excluded, sequences / 100);
    // Sequences in RAM that ran code their own stores had changed are found,
    // and only those differ; they stay a small part.
    EXPECT_GT(selfModifying, 0u);
    EXPECT_LT(selfModifying, sequences / 20);
    std::printf("%llu of %llu sequences ran code they had changed (%llu of them differ: left out); %llu left out otherwise\n",
                static_cast<unsigned long long>(selfModifying), static_cast<unsigned long long>(sequences),
                static_cast<unsigned long long>(selfModifyingLeftOut), static_cast<unsigned long long>(excluded));
#endif
}

#ifdef EMU_HAVE_UNICORN
// Sequence 671385 changes an instruction of its own into an IT, which
// Unicorn's model executes (the sequence is left out); the IT state it
// leaves must not make the next sequence, a straight run, differ.
TEST(Differential, ASequenceLeavesNothingBehindForTheNext) {
    DifferentialRunner runner;
    ASSERT_EQ(runner.setupError(), "");
    const DifferentialRunner::Result first = runner.run(671385, DifferentialRunner::Kind::random);
    EXPECT_TRUE(first.selfModifying);
    EXPECT_EQ(first.outcome, DifferentialRunner::Outcome::excluded);
    const DifferentialRunner::Result next = runner.run(671386, DifferentialRunner::Kind::straight);
    EXPECT_EQ(next.outcome, DifferentialRunner::Outcome::agree) << next.report;
}

// Block-length straight runs (the LCD bus writes among them), such runs that
// change a later instruction of their own, and such runs with SysTick
// pending before each of their instructions in turn: a short run of each,
// which must agree throughout and reach what the kind is for.
struct KindCase {
    DifferentialRunner::Kind kind;
    std::uint64_t sequences;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << DifferentialRunner::kindName(c.kind) << ", " << c.sequences << " sequences"; }

class DifferentialKinds : public testing::TestWithParam<KindCase> {};

TEST_P(DifferentialKinds, TheOwnCoreAgreesWithUnicorn) {
    const KindCase c = GetParam();
    DifferentialRunner runner;
    ASSERT_EQ(runner.setupError(), "");
    std::uint64_t disagreements = 0, excluded = 0, endedAtBkpt = 0, withWords = 0, changedCode = 0, boundaries = 0,
                  instructions = 0;
    for (std::uint64_t seed = 1; seed <= c.sequences; ++seed) {
        const DifferentialRunner::Result r = runner.run(seed, c.kind);
        if (r.outcome == DifferentialRunner::Outcome::disagree && disagreements++ < 2) ADD_FAILURE() << r.report;
        if (r.outcome == DifferentialRunner::Outcome::excluded) ++excluded;
        if (r.endKind == 0) ++endedAtBkpt;
        if (r.lcdWords > 0) ++withWords;
        if (r.selfModifying) ++changedCode;
        boundaries += static_cast<std::uint64_t>(r.boundaries);
        instructions += static_cast<std::uint64_t>(r.instructions);
    }
    EXPECT_EQ(disagreements, 0u);
    EXPECT_LT(excluded, c.sequences / 50);
    // Long runs that mostly get to their end, and drive the LCD bus.
    EXPECT_GT(instructions, 15 * c.sequences);
    EXPECT_GT(endedAtBkpt, c.sequences * 3 / 4);
    EXPECT_GT(withWords, c.sequences / 3);
    if (c.kind == DifferentialRunner::Kind::selfModifying) EXPECT_GT(changedCode, c.sequences * 9 / 10);
    else EXPECT_EQ(changedCode, 0u);
    // An interrupt due at every boundary of each run that got to its end.
    if (c.kind == DifferentialRunner::Kind::interrupts) EXPECT_GT(boundaries, 15 * endedAtBkpt);
    else EXPECT_EQ(boundaries, 0u);
}

INSTANTIATE_TEST_SUITE_P(Differential, DifferentialKinds,
                         testing::Values(KindCase{DifferentialRunner::Kind::straight, 1500},
                                         KindCase{DifferentialRunner::Kind::selfModifying, 600},
                                         KindCase{DifferentialRunner::Kind::interrupts, 150}),
                         [](const testing::TestParamInfo<KindCase>& info) {
                             switch (info.param.kind) {
                             case DifferentialRunner::Kind::straight: return std::string("Straight");
                             case DifferentialRunner::Kind::selfModifying: return std::string("SelfModifying");
                             case DifferentialRunner::Kind::interrupts: return std::string("Interrupts");
                             default: return std::string("Random");
                             }
                         });
#endif

}  // namespace
}  // namespace emu
