#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fitter/gof.h"

namespace kv::fit {
namespace {

using ::testing::ElementsAre;

TEST(ChiSquare, UpperTailMatchesKnownQuantiles) {
    struct Case {
        double x, df, p;
    };
    // Quantiles of the chi-square distribution; the first four take the continued fraction,
    // the next two the series (x / 2 < df / 2 + 1).
    const Case cases[] = {
        {3.841458820694124, 1, 0.05},  {5.991464547107979, 2, 0.05},   {18.307038053275146, 10, 0.05},
        {124.3421134339, 100, 0.05},   {3.940299136119, 10, 0.95},     {77.929465156, 100, 0.95},
        {10, 2, std::exp(-5.0)},       {0.0, 7, 1.0},                  {1e-12, 1, 1.0 - 7.978845608e-7},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(chiSquareUpperTail(c.x, c.df), c.p, 1e-8) << "x=" << c.x << " df=" << c.df;
    }
    // Far in the tail: tiny but not negative, and never above 1.
    double far = chiSquareUpperTail(5000, 10);
    EXPECT_GE(far, 0);
    EXPECT_LT(far, 1e-300);
    EXPECT_EQ(chiSquareUpperTail(HUGE_VAL, 3), 0);
    EXPECT_TRUE(std::isnan(regularizedGammaQ(0, 1)));
}

// Lines with given totals and counts; probabilities and structural zeros are given directly.
struct Fixture {
    EngineInput in;
    std::vector<std::vector<double>> p;
    std::vector<std::vector<bool>> zero;

    void add(double total, std::vector<double> observed, std::vector<double> probabilities,
             std::vector<bool> structural = {}) {
        CohortLine line;
        line.total = total;
        line.cells = std::move(observed);
        if (structural.empty()) structural.assign(line.cells.size(), false);
        in.cohorts.push_back(line);
        p.push_back(std::move(probabilities));
        zero.push_back(std::move(structural));
    }
};

Fixture threeLines() {
    Fixture f;
    // E = 3, .5, 1, .5, 5: groups [3] [.5 1 .5] [5].
    f.add(10, {4, 0, 1, 1, 4}, {.3, .05, .1, .05, .5});
    // A line with nobody in it takes no part.
    f.add(0, {0, 0, 0}, {.2, .3, .5});
    // A structural zero first; E = 2.4, 1.2, .4: the short last group joins the first.
    f.add(4, {0, 2, 1, 1}, {0, .6, .3, .1}, {true, false, false, false});
    // E = 3, 3.
    f.add(6, {6, 0}, {.5, .5});
    return f;
}

TEST(GoodnessOfFit, PoolsLineByLineAndCountsDegreesOfFreedom) {
    Fixture f = threeLines();
    GofResult r = goodnessOfFit(f.in, f.p, f.zero, 2);
    ASSERT_EQ(r.lines.size(), 3u);
    const GofLine& a = r.lines[0];
    EXPECT_EQ(a.cohort, 0);
    EXPECT_EQ(a.groups, 3);
    EXPECT_EQ(a.df, 4);
    EXPECT_NEAR(a.chiSquare, 1.0 / 3 + 0 + 1.0 / 5, 1e-12);
    EXPECT_NEAR(a.g, 2 * (4 * std::log(4 / 3.0) + std::log(1 / 0.5) + 4 * std::log(4 / 5.0)), 1e-12);
    std::vector<int> groups;
    for (const GofCell& c : a.cells) groups.push_back(c.group);
    EXPECT_THAT(groups, ElementsAre(0, 1, 1, 1, 2));

    const GofLine& b = r.lines[1];
    EXPECT_EQ(b.cohort, 2);
    EXPECT_EQ(b.groups, 1);
    EXPECT_EQ(b.df, 2);  // the structural zero is not counted
    EXPECT_EQ(b.chiSquare, 0);
    EXPECT_TRUE(b.cells[0].structuralZero);
    EXPECT_EQ(b.cells[0].group, -1);
    EXPECT_EQ(b.cells[3].group, 0);
    EXPECT_NEAR(b.g, 2 * (2 * std::log(2 / 2.4) + std::log(1 / 1.2) + std::log(1 / 0.4)), 1e-12);

    const GofLine& d = r.lines[2];
    EXPECT_NEAR(d.chiSquare, 6, 1e-12);
    EXPECT_NEAR(d.g, 12 * std::log(2.0), 1e-12);

    EXPECT_EQ(r.df, 4 + 2 + 1 - 2);
    EXPECT_EQ(r.pooledDf, 2 + 0 + 1 - 2);
    EXPECT_NEAR(r.g, a.g + b.g + d.g, 1e-12);
    EXPECT_NEAR(r.chiSquare, 6 + 8.0 / 15, 1e-12);
    ASSERT_TRUE(r.pG && r.pChiSquare && r.cHat);
    EXPECT_NEAR(*r.pG, chiSquareUpperTail(r.g, 5), 1e-15);
    EXPECT_NEAR(*r.cHat, r.chiSquare / 1, 1e-12);
}

TEST(GoodnessOfFit, NoDegreesOfFreedomLeaveNoPValueAndNoCHat) {
    Fixture f = threeLines();
    GofResult r = goodnessOfFit(f.in, f.p, f.zero, 10);
    EXPECT_EQ(r.df, 0);  // never below 0
    EXPECT_EQ(r.pooledDf, 0);
    EXPECT_FALSE(r.pG);
    EXPECT_FALSE(r.pChiSquare);
    EXPECT_FALSE(r.cHat);
    EXPECT_GT(r.g, 0);  // the statistics themselves are still given
}

TEST(GoodnessOfFit, CellExpectedNothingButObservedMakesGInfinite) {
    Fixture f;
    f.add(5, {1, 4}, {0, 1});  // a probability that underflowed to 0, not a structural zero
    GofResult r = goodnessOfFit(f.in, f.p, f.zero, 0);
    EXPECT_TRUE(std::isinf(r.g));
    EXPECT_EQ(r.lines[0].groups, 1);  // E = 0 then 5: one group, merged
}

}  // namespace
}  // namespace kv::fit
