/*
 * Checks the parametric bootstrap, from the drawing of single cohort lines up to c-hat, p-value
 * and intervals. Data simulated from fixed seeds are fitted, and the fit and its goodness of fit
 * go to the bootstrap, which simulates replicates from the fit and refits them. Data from the
 * fitted model must give a c-hat near 1, a mixture of two groups one well above it. Results may
 * depend on the seed but not on the number of threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fitter/bootstrap.h"
#include "fitter/check.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/model.h"
#include "fitter/splitmix.h"
#include "model_fixtures.h"
#include "simulated_input.h"

namespace kv::fit {
namespace {

SimulationParameters rates(double survival) {
    SimulationParameters s;
    s.years = 5;
    s.breeders = 1500;
    s.nonBreeders = 1500;
    s.survival = survival;
    return s;
}

// Simulated data fitted with the simulation's own structure, then bootstrapped.
struct Bootstrapped {
    FitResult fit;
    GofResult gof;
    BootstrapResult boot;
};

// Takes the input by value because matchSimulation changes it, so a caller can pass the same data
// again. The model is built from the changed input, and the derived quantities are stored in the
// fit before the bootstrap, which gives them intervals. The checks are EXPECT because ASSERT needs
// a function returning void.
Bootstrapped bootstrapFit(EngineInput in, long reps, std::uint64_t seed, int threads = 0) {
    testing::matchSimulation(in);
    const Model model(in);
    EXPECT_TRUE(checkModel(in, model).empty());
    Bootstrapped b;
    b.fit = fitModel(in, model);
    EXPECT_EQ(b.fit.verdict, Verdict::Converged) << b.fit.message;
    b.fit.derived = derivedQuantities(model, b.fit);
    b.gof = goodnessOfFit(in, model, b.fit);
    b.boot = parametricBootstrap(in, model, b.fit, b.gof, {reps, seed, threads, {}});
    return b;
}

TEST(Bootstrap, CHatNearOneForDataFromTheFittedModel) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        SCOPED_TRACE(type == DataType::Standard ? "standard" : "no-known-non-breeders");
        const Bootstrapped b = bootstrapFit(testing::simulatedInput(rates(0.8), type, 5), 200, 11);
        EXPECT_EQ(b.boot.refitted, 200);
        EXPECT_EQ(b.boot.notConverged, 0);
        EXPECT_DOUBLE_EQ(b.boot.observedDeviance, b.gof.g);
        EXPECT_GT(b.boot.cHatDeviance, 0.7);
        EXPECT_LT(b.boot.cHatDeviance, 1.3);
        ASSERT_TRUE(b.boot.cHatRatio.has_value());
        EXPECT_GT(*b.boot.cHatRatio, 0.7);
        EXPECT_LT(*b.boot.cHatRatio, 1.3);
        EXPECT_GT(b.boot.pValue, 0.05);
        // Percentile intervals of the derived quantities from every converged replicate, beside
        // the delta method's and close to them for data this size.
        EXPECT_EQ(b.boot.derivedReplicates, 200);
        ASSERT_EQ(b.boot.derived.size(), b.fit.derived.size());
        for (size_t i = 0; i < b.boot.derived.size(); ++i) {
            const DerivedEstimate& boot = b.boot.derived[i];
            const DerivedEstimate& delta = b.fit.derived[i];
            SCOPED_TRACE(derivedName(boot));
            EXPECT_TRUE(boot.bootstrap);
            ASSERT_TRUE(boot.hasSE && delta.hasSE) << boot.reason << " / " << delta.reason;
            // The point estimate stays the fit's own, bit for bit; the replicates supply the error
            // and the interval.
            EXPECT_EQ(boot.value, delta.value);
            EXPECT_LT(boot.lower, boot.value);
            EXPECT_GT(boot.upper, boot.value);
            EXPECT_NEAR(boot.se / delta.se, 1.0, 0.3);
        }
    }
}

TEST(Bootstrap, CHatWellAboveOneForTwoSurvivalGroupsPooledIntoOne) {
    EngineInput pooled = testing::simulatedInput(rates(0.95), DataType::Standard, 21);
    const EngineInput other = testing::simulatedInput(rates(0.35), DataType::Standard, 22);
    ASSERT_EQ(pooled.cohorts.size(), other.cohorts.size());
    for (size_t l = 0; l < pooled.cohorts.size(); ++l) {
        // The total has to grow with the cells, or the releases would no longer match the animals
        // counted in them.
        pooled.cohorts[l].total += other.cohorts[l].total;
        for (size_t k = 0; k < pooled.cohorts[l].cells.size(); ++k)
            pooled.cohorts[l].cells[k] += other.cohorts[l].cells[k];
    }
    const Bootstrapped b = bootstrapFit(pooled, 200, 11);
    EXPECT_GT(b.boot.cHatDeviance, 2.0);
    ASSERT_TRUE(b.boot.cHatRatio.has_value());
    EXPECT_GT(*b.boot.cHatRatio, 2.0);
    // An exact 0 is possible because nothing is added to the count: (0 + 1) / (200 + 1) would give
    // about 0.005.
    EXPECT_EQ(b.boot.pValue, 0.0);
}

TEST(Bootstrap, SameSeedSameResultsWhateverTheThreadCount) {
    const EngineInput in = testing::simulatedInput(rates(0.8), DataType::Standard, 7);
    const BootstrapResult one = bootstrapFit(in, 40, 99, 1).boot;
    for (int threads : {2, 5}) {
        const BootstrapResult many = bootstrapFit(in, 40, 99, threads).boot;
        // Exact equality is meant: summing replicates in the order threads finish could change the
        // last bits of a mean.
        EXPECT_EQ(many.meanDeviance, one.meanDeviance);
        EXPECT_EQ(many.pValue, one.pValue);
        EXPECT_EQ(many.cHatDeviance, one.cHatDeviance);
        EXPECT_EQ(many.meanCHat, one.meanCHat);
        ASSERT_EQ(many.derived.size(), one.derived.size());
        for (size_t i = 0; i < one.derived.size(); ++i) {
            EXPECT_EQ(many.derived[i].lower, one.derived[i].lower);
            EXPECT_EQ(many.derived[i].upper, one.derived[i].upper);
        }
    }
    // Another seed must give another mean, or the equalities above would also hold for a bootstrap
    // that ignores its seed.
    EXPECT_NE(bootstrapFit(in, 40, 100, 2).boot.meanDeviance, one.meanDeviance);
}

// The one generator behind the random starts and the replicates' seeds: a seed must keep giving
// the published splitmix64 sequence, or every seeded result changes.
TEST(SplitMix64, GivesThePublishedSequenceAndSeedsFromItsFirstNumber) {
    SplitMix64 g(0);
    for (std::uint64_t expected : {0xE220A8397B1DCDAFULL, 0x6E789E6AA1B965F4ULL, 0x06C45D188009454FULL,
                                   0xF88BB8A8724C81ECULL})
        EXPECT_EQ(g.next(), expected);
    EXPECT_EQ(splitMix(0), 0xE220A8397B1DCDAFULL);
    // The shift leaves 53 bits, which a double holds exactly, so the result lies in [0, 1) and
    // cannot round up to 1.
    EXPECT_EQ(SplitMix64(0).uniform(), static_cast<double>(0xE220A8397B1DCDAFULL >> 11) * 0x1.0p-53);
}

TEST(Bootstrap, SimulatedLinesKeepTheirReleasesAndDrawNoImpossibleCell) {
    const std::vector<CohortLine> cohorts = {
        testing::line(LineKind::WithinBreeder, 1, 0, 400, {100, 100, 50, 50}),
        testing::line(LineKind::WithinNonBreeder, 1, 0, 0, {0, 0}),
        testing::line(LineKind::WithinNonBreeder, 2, 0, 10.25, {5, 5}),  // weighted: a fraction
    };
    // Each row sums to 1 and has one entry more than the counts given to its line above.
    const std::vector<std::vector<double>> p = {{0.25, 0.25, 0.0, 0.25, 0.25}, {0.5, 0.25, 0.25}, {0.5, 0.5, 0}};
    double fractionTotal = 0;
    const int draws = 400;
    for (int r = 0; r < draws; ++r) {
        std::mt19937_64 g = replicateGenerator(3, r);
        const std::vector<CohortLine> sim = simulateCohorts(cohorts, p, g);
        ASSERT_EQ(sim.size(), 3u);
        EXPECT_EQ(sim[0].total, 400);
        double sum = 0;
        for (double n : sim[0].cells) sum += n;
        EXPECT_EQ(sum, 400);
        EXPECT_EQ(sim[0].cells[2], 0);  // probability 0
        EXPECT_EQ(sim[1].total, 0);
        // A total of 10.25 is drawn as 10 or 11; with 11 a quarter of the time the mean is 0.75 *
        // 10 + 0.25 * 11 = 10.25.
        EXPECT_TRUE(sim[2].total == 10 || sim[2].total == 11) << sim[2].total;
        EXPECT_EQ(sim[2].cells[0] + sim[2].cells[1], sim[2].total);
        fractionTotal += sim[2].total;
    }
    // The standard error of this mean is sqrt(0.25 * 0.75 / 400), about 0.022, so 0.08 leaves more
    // than three of them.
    EXPECT_NEAR(fractionTotal / draws, 10.25, 0.08);
}

}  // namespace
}  // namespace kv::fit
