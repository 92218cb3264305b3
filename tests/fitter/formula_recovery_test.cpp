// A covariate effect simulated year by year is found again: the covariate model built from
// formulas over the converter's input, fitted by the Engine's code, covers the true slope and is
// preferred by AICc to the constant model. A handful of fixed replicates; the many-replicate
// study is bench/fit_recovery_study.cpp.
#include <gtest/gtest.h>

#include "formula_recovery.h"

namespace kv::test {
namespace {

TEST(FormulaRecovery, TheCovariateSlopeIsRecoveredAndPreferred) {
    const RecoveryDesign design;
    int covered = 0, preferred = 0;
    const int replicates = 3;
    for (int rep = 0; rep < replicates; ++rep) {
        const RecoveryReplicate r = recoveryReplicate(design, 101 + static_cast<std::uint64_t>(rep));
        ASSERT_TRUE(r.ok) << r.problem;
        EXPECT_TRUE(r.converged) << rep;
        EXPECT_GT(r.slopeSE, 0) << rep;
        EXPECT_LT(std::fabs(r.slope - design.slope), 4 * r.slopeSE) << rep << ": " << r.slope << " +- " << r.slopeSE;
        covered += r.slopeCovered;
        preferred += r.aiccCovariate < r.aiccConstant;
    }
    EXPECT_GE(covered, 2);
    EXPECT_EQ(preferred, replicates);
}

}  // namespace
}  // namespace kv::test
