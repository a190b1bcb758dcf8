// The own core against Unicorn on seeded random instruction sequences (a
// short run; scripts/diff-cores runs millions).
#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
}  // namespace emu
