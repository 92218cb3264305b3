// Estimates at 0 or 1: the fit reaches the maximum there (checked on the probability scale),
// boundary estimates carry no Wald SE and leave the GOF df, several seeded starts, and
// profile-likelihood intervals against a brute-force profile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "enginefiles/listing.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/listing_writer.h"
#include "fitter/model.h"
#include "model_fixtures.h"
#include "simulated_input.h"

namespace kv::fit {
namespace {

using ::testing::HasSubstr;

double invLogit(double x) { return 1 / (1 + std::exp(-x)); }

FitOptions optionsOf(const EngineInput& in, FitOptions::Profile profile = FitOptions::Profile::Off) {
    FitOptions o{in.novar, in.maxfn, in.nsig};
    o.profile = profile;
    return o;
}

// The converter's model (its own starting values) on 200 + 200 females over four years.
EngineInput fourYears(double deltaC, double phiNN, std::uint64_t seed, DataType type = DataType::Standard,
                      int years = 4) {
    SimulationParameters rates;
    rates.years = years;
    rates.breeders = 200;
    rates.nonBreeders = 200;
    rates.deltaC = deltaC;
    rates.phiNN = phiNN;
    return testing::simulatedInput(rates, type, seed);
}

// Data in which the converter's start used to stop short at a boundary, saying "converged":
// every calf seen (calf detection 1), and no non-breeder ever breeding (PSI-NC 0). The best
// ln L is the one that 30 random starts agree on. With every calf seen, the start stopped at a
// point that was no maximum (a parameter at 0 or 1 whose ln L rose inward); now it goes on to
// the maximum. With PSI-NC 0 the search stops at a true local maximum with PI of two years at 0
// and 1; the boundary starts (those PI moved back to 0.5 and refitted) get past it. Without them
// the fit stops there, and a profile fit that finds the higher ln L starts it again, or the fit
// is left in doubt: never "converged" short of a point the Engine has seen.
struct StopsShortCase {
    const char* name;
    double deltaC, phiNN;
    std::uint64_t seed;
    double stoppedShortAt;  // ln L where the fit without the boundary check (or without the
                            // boundary starts) said "converged"
    double maximum;
    bool boundaryStartsNeeded;
};
void PrintTo(const StopsShortCase& c, std::ostream* os) { *os << c.name; }

class StopsShort : public ::testing::TestWithParam<StopsShortCase> {};

TEST_P(StopsShort, TheFitReachesTheMaximumAtTheBoundary) {
    const StopsShortCase& c = GetParam();
    const EngineInput in = fourYears(c.deltaC, c.phiNN, c.seed);
    const Model model(in);
    const FitResult fit = fitModel(in, model, optionsOf(in));
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    EXPECT_NEAR(fit.logLik, c.maximum, 1e-3);
    // PSI-NC at 0 with standard data: the others' intervals may be too narrow, and a note says so.
    EXPECT_EQ(joinLinesCrlf(fit.notes).find("PSI-CC or PSI-NC is estimated at 0 or 1") != std::string::npos,
              c.phiNN == 1.0);
    if (c.boundaryStartsNeeded) {
        EXPECT_THAT(joinLinesCrlf(fit.notes), HasSubstr("found a higher ln L, now the estimate"));
        FitOptions plain = optionsOf(in);
        plain.boundaryStarts = false;
        // The search for other maxima (PSI-NC at 0 is one of its signs) gets there too.
        EXPECT_NEAR(fitModel(in, model, plain).logLik, c.maximum, 1e-3);
        plain.peakSearch = false;
        EXPECT_NEAR(fitModel(in, model, plain).logLik, c.stoppedShortAt, 1e-3);
        plain.profile = FitOptions::Profile::On;
        const FitResult profiled = fitModel(in, model, plain);
        if (profiled.verdict == Verdict::Converged) {
            EXPECT_NEAR(profiled.logLik, c.maximum, 1e-3);
            EXPECT_GE(profiled.profileRestarts, 1);
        } else {
            EXPECT_EQ(profiled.verdict, Verdict::MaximumInDoubt) << profiled.message;
        }
    }

    FitOptions many = optionsOf(in);
    many.starts = 30;
    many.seed = 11;
    const FitResult best = fitModel(in, model, many);
    ASSERT_EQ(best.verdict, Verdict::Converged) << best.message;
    EXPECT_NEAR(best.logLik, c.maximum, 1e-3);
    EXPECT_GE(best.startsReachedBest, 2);

    // A maximum: every estimate at a boundary loses ln L when moved inward, every other one
    // when moved either way.
    ASSERT_GT(fit.boundaryCount, 0);
    for (int j : model.usedColumns()) {
        const bool boundary = fit.columnAtBoundary[static_cast<size_t>(j)];
        const double b = fit.beta[static_cast<size_t>(j)];
        for (double moved : boundary ? std::vector<double>{b > 0 ? 6.9 : -6.9} : std::vector<double>{b - 1e-3, b + 1e-3}) {
            std::vector<double> beta = fit.beta;
            beta[static_cast<size_t>(j)] = moved;
            EXPECT_LT(model.logLikelihood(beta), fit.logLik) << "column " << j + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StopsShort,
    ::testing::Values(StopsShortCase{"CalvesAlwaysSeen", 1.0, 0.3, 5, -1588.9914, -1588.8164, false},
                      StopsShortCase{"NonBreedersNeverBreed", 0.5, 1.0, 1, -807.0372, -805.9152, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Calves always seen, in each data type: both calf-detection estimates at 1.
TEST(BoundaryEstimates, HaveNoWaldErrorAndLeaveTheGofDegreesOfFreedom) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        SCOPED_TRACE(type == DataType::Standard ? "standard" : "no-known-non-breeders");
        EngineInput in = fourYears(1.0, 0.3, 3, type);
        in.novar = false;
        const Model model(in);
        const FitResult fit = fitModel(in, model, optionsOf(in));
        ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
        int calf = 0;
        for (const RealEstimate& r : fit.reals) {
            if (r.param != Dlt1C && r.param != Dlt2C) continue;
            ++calf;
            EXPECT_TRUE(r.atBoundary);
            EXPECT_GT(r.value, 1 - kBoundaryTolerance);
            EXPECT_EQ(r.se, 0.0);
            EXPECT_TRUE(r.estimable);
        }
        EXPECT_EQ(calf, 8);
        // Boundary columns are neither marked not estimable nor given an SE, whatever rounding
        // leaves in their corner of the information matrix.
        int boundaryColumns = 0;
        for (int j : model.usedColumns()) {
            const size_t u = static_cast<size_t>(j);
            if (!fit.columnAtBoundary[u]) continue;
            ++boundaryColumns;
            EXPECT_TRUE(fit.estimable[u]);
            EXPECT_EQ(fit.betaSE[u], 0.0);
        }
        EXPECT_EQ(boundaryColumns, fit.boundaryCount);
        EXPECT_GE(fit.boundaryCount, 2);
        EXPECT_LE(fit.estimableCount, fit.parameterCount - fit.boundaryCount);

        // df take K less the boundary columns; AIC keeps K.
        const GofResult gof = goodnessOfFit(in, model, fit);
        std::vector<double> beta = fit.beta;
        const GofResult withK = goodnessOfFit(in, model.cellProbabilities(beta), model.structuralZeros(), fit.parameterCount);
        EXPECT_EQ(gof.df, withK.df + fit.boundaryCount);
        EXPECT_EQ(gof.pooledDf, withK.pooledDf + fit.boundaryCount);
        EXPECT_EQ(gof.parameterCount, fit.parameterCount);

        // The listing: "at boundary" where the SE would stand, the counts, and the reader's
        // fields as before.
        const ListingHeader header{"Varnholt", "2.0", "2024-01-01 12:00:00", "modelinp.001", "modelout.001"};
        const std::vector<std::string> lines = listingLines(header, in, model, fit, gof);
        const auto holds = [&](const std::string& text) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
        };
        const long boundaryReals = std::count_if(fit.reals.begin(), fit.reals.end(), [](const RealEstimate& r) { return r.atBoundary; });
        EXPECT_EQ(holds("   at boundary"), boundaryReals + fit.boundaryCount);  // real rows, beta rows
        EXPECT_EQ(holds("Used columns at a boundary (estimate within 1e-06 of 0 or 1, or beyond 7 on the logit scale with "
                        "its Wald interval there reaching 0; no standard error): " +
                        std::to_string(fit.boundaryCount) + "; not estimable: " + std::to_string(fit.notEstimableCount)),
                  1);
        EXPECT_EQ(holds("at a boundary (they fit no cell)"), 1);
        const FitStatistics s = ReadFitStatistics(lines, false);
        EXPECT_NEAR(std::stod(s.AIC), -2 * fit.logLik + 2 * fit.parameterCount, 1e-4);
        EXPECT_EQ(std::stoi(s.Df), gof.df);
        EXPECT_EQ(std::stoi(s.PooledDf), gof.pooledDf);
    }
}

TEST(Starts, AreDrawnFromTheSeedAndCounted) {
    const EngineInput in = fourYears(1.0, 0.3, 5);
    const Model model(in);
    FitOptions o = optionsOf(in);
    o.starts = 6;
    o.seed = 42;
    const FitResult a = fitModel(in, model, o);
    const FitResult b = fitModel(in, model, o);
    ASSERT_EQ(a.verdict, Verdict::Converged) << a.message;
    EXPECT_EQ(a.startsRequested, 6);
    EXPECT_GE(a.startsReachedBest, 1);
    EXPECT_LE(a.startsReachedBest, 6);
    EXPECT_EQ(a.beta, b.beta);
    EXPECT_EQ(a.evaluations, b.evaluations);
    EXPECT_EQ(a.startsReachedBest, b.startsReachedBest);
    o.seed = 43;
    EXPECT_NE(fitModel(in, model, o).evaluations, a.evaluations);  // other random starts
    const FitResult one = fitModel(in, model, optionsOf(in));
    EXPECT_EQ(one.startsRequested, 1);
    EXPECT_EQ(one.startsReachedBest, 1);
    EXPECT_GT(a.evaluations, one.evaluations);

    // The listing tells the count, and says so when the best was reached only once.
    const ListingHeader header{"Varnholt", "2.0", "2024-01-01 12:00:00", "modelinp.001", "modelout.001"};
    FitResult once = a;
    once.startsReachedBest = 1;
    for (const FitResult* f : {&a, static_cast<const FitResult*>(&once)}) {
        const std::vector<std::string> lines = listingLines(header, in, model, *f, goodnessOfFit(in, model, *f));
        const std::string all = joinLinesCrlf(lines);
        EXPECT_THAT(all, HasSubstr("Starts: 6 (the initial values and 5 random ones); " +
                                   std::to_string(f->startsReachedBest) + " reached the best ln L"));
        EXPECT_EQ(all.find("reached only once") != std::string::npos, f->startsReachedBest == 1);
    }
}

// ln L maximised over every used coefficient but column `held`, which is set to heldValue:
// damped Newton on the exact derivatives, a maximiser of its own.
double bruteProfile(const Model& model, std::vector<double> beta, int held, double heldValue) {
    const auto& used = model.usedColumns();
    beta[static_cast<size_t>(held)] = heldValue;
    std::vector<size_t> free;
    for (size_t j = 0; j < used.size(); ++j)
        if (used[j] != held) free.push_back(j);
    const Eigen::Index n = static_cast<Eigen::Index>(free.size());
    double lnL = model.logLikelihood(beta);
    for (int iter = 0; iter < 200; ++iter) {
        const LogLikDerivatives d = model.derivatives(beta, true);
        Eigen::VectorXd g(n);
        Eigen::MatrixXd h(n, n);
        const size_t K = used.size();
        for (Eigen::Index a = 0; a < n; ++a) {
            g[a] = d.gradient[free[static_cast<size_t>(a)]];
            for (Eigen::Index b = 0; b < n; ++b) h(a, b) = -d.hessian[free[static_cast<size_t>(a)] * K + free[static_cast<size_t>(b)]];
        }
        if (g.cwiseAbs().maxCoeff() < 1e-10) break;
        double mu = 0;
        bool improved = false;
        for (int tries = 0; tries < 40 && !improved; ++tries) {
            const Eigen::VectorXd step = (h + mu * Eigen::MatrixXd::Identity(n, n)).ldlt().solve(g);
            std::vector<double> next = beta;
            for (Eigen::Index a = 0; a < n; ++a) next[static_cast<size_t>(used[free[static_cast<size_t>(a)]])] += step[a];
            const double l = model.logLikelihood(next);
            if (std::isfinite(l) && l >= lnL) {
                beta = next;
                lnL = l;
                improved = true;
            }
            mu = mu == 0 ? 1e-6 * h.diagonal().cwiseAbs().maxCoeff() : 10 * mu;
        }
        if (!improved) break;
    }
    return lnL;
}

// Where the brute-force deviance crosses 3.8415 on one side: a grid of steps of 0.1 on the
// link scale (from 15 for an estimate beyond it), then steps of 0.002 over the last coarse
// step, and linear interpolation between the two fine points around the crossing.
double bruteBound(const Model& model, const FitResult& fit, int column, int dir) {
    constexpr double kTarget = 3.841458820694124;
    const double start = std::clamp(fit.beta[static_cast<size_t>(column)], -15.0, 15.0);
    const auto deviance = [&](double eta) { return 2 * (fit.logLik - bruteProfile(model, fit.beta, column, eta)); };
    double from = start;
    for (double eta = start + dir * 0.1;; eta += dir * 0.1) {
        if (std::abs(eta) > 15) return dir > 0 ? 1.0 : 0.0;
        if (deviance(eta) >= kTarget) break;
        from = eta;
    }
    double prevEta = from, prevDev = deviance(from);
    for (double eta = from + dir * 0.002;; eta += dir * 0.002) {
        const double dev = deviance(eta);
        if (dev >= kTarget) return invLogit(prevEta + (eta - prevEta) * (kTarget - prevDev) / (dev - prevDev));
        prevEta = eta;
        prevDev = dev;
    }
}

TEST(ProfileIntervals, AgreeWithABruteForceProfile) {
    // A tiny model: three years, one survival, one transition, PI by year, one capture
    // probability, one calf-detection probability for both occasions; calves always seen, so
    // that the calf detection is a boundary estimate.
    SimulationParameters rates;
    rates.years = 3;
    rates.breeders = 150;
    rates.nonBreeders = 150;
    rates.deltaC = 1.0;
    EngineInput in = testing::simulatedInput(rates, DataType::Standard, 2);
    in.pim[Dlt2C] = in.pim[Dlt1C];
    in.novar = false;
    const Model model(in);
    const FitResult fit = fitModel(in, model, optionsOf(in, FitOptions::Profile::Auto));
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    ASSERT_LE(fit.parameterCount, kProfileAutoMaxParameters);

    int compared = 0;
    for (const RealEstimate& r : fit.reals) {
        if (r.fixed || r.entry != 0 || !(r.param == SrvC || r.param == P1C || r.param == Dlt1C)) continue;
        SCOPED_TRACE(paramName(r.param, in.type));
        ASSERT_TRUE(r.hasProfile);
        const int column = r.designRow - 1;  // identity design
        EXPECT_NEAR(r.profileLower, bruteBound(model, fit, column, -1), 2e-4);
        if (r.atBoundary) {
            EXPECT_EQ(r.profileUpper, 1.0);
        } else {
            EXPECT_NEAR(r.profileUpper, bruteBound(model, fit, column, +1), 2e-4);
            // Close to the Wald interval where the estimate lies well inside.
            EXPECT_NEAR(r.profileLower, r.lower, 0.2 * (r.upper - r.lower));
            EXPECT_NEAR(r.profileUpper, r.upper, 0.2 * (r.upper - r.lower));
        }
        EXPECT_LT(r.profileLower, r.value);
        ++compared;
    }
    EXPECT_EQ(compared, 3);
    EXPECT_TRUE(std::any_of(fit.reals.begin(), fit.reals.end(), [](const RealEstimate& r) { return r.param == Dlt1C && r.atBoundary; }));

    // Off by option; shown only with standard errors.
    const FitResult off = fitModel(in, model, optionsOf(in, FitOptions::Profile::Off));
    EXPECT_TRUE(std::none_of(off.reals.begin(), off.reals.end(), [](const RealEstimate& r) { return r.hasProfile; }));
    EXPECT_EQ(off.logLik, fit.logLik);
    const ListingHeader header{"Varnholt", "2.0", "2024-01-01 12:00:00", "modelinp.001", "modelout.001"};
    for (bool novar : {false, true}) {
        EngineInput shown = in;
        shown.novar = novar;
        const std::string all = joinLinesCrlf(listingLines(header, shown, model, fit, goodnessOfFit(in, model, fit)));
        EXPECT_EQ(all.find("Profile-likelihood 95% intervals") != std::string::npos, !novar);
    }
}

// Where non-breeders never breed (PSI-NC at 0, PI after the first year without information),
// every profile bound of survival and capture rests on its deviance: it agrees with the
// brute-force profile, and none sits on the estimate.
TEST(ProfileIntervals, RestOnTheirDevianceWhereNonBreedersNeverBreed) {
    for (std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        EngineInput in = fourYears(0.5, 1.0, seed);
        const testing::Columns col = testing::matchSimulation(in);
        const Model model(in);
        const FitResult fit = fitModel(in, model, optionsOf(in, FitOptions::Profile::Auto));
        ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
        for (int column : {col.survival, col.captureC, col.captureN}) {
            SCOPED_TRACE(column + 1);
            const auto r = std::find_if(fit.reals.begin(), fit.reals.end(),
                                        [&](const RealEstimate& e) { return e.designRow == column + 1; });
            ASSERT_NE(r, fit.reals.end());
            ASSERT_TRUE(r->hasProfile);
            ASSERT_TRUE(r->estimable);
            for (int dir : {-1, +1}) {
                const double bound = dir < 0 ? r->profileLower : r->profileUpper;
                ASSERT_TRUE(std::isfinite(bound));
                EXPECT_GT(std::abs(bound - r->value), 1e-3);
                EXPECT_NEAR(bound, bruteBound(model, fit, column, dir), 2e-4);
            }
        }
    }
}

// A real whose design row uses several columns is profiled as the real itself: its linear
// predictor held, the other coefficients free in the subspace that keeps it. Three designs of
// one model (the converter's, a survival per state): each survival its own column; SRV-N as
// SRV-C's column plus a state effect; SRV-C as SRV-N's column plus one. Each survival gets the
// same profile interval whether its row is one column or two.
TEST(ProfileIntervals, ARealOfSeveralColumnsIsProfiledAsTheRealItself) {
    const EngineInput identity = fourYears(0.5, 0.3, 6);
    ASSERT_EQ(identity.pim[SrvC][0], 1);
    ASSERT_EQ(identity.pim[SrvN][0], 3);
    const int K = identity.designCols;
    struct Design {
        const char* name;
        int row, column;  // one more 1 in the design: row (1-based) gains column (0-based)
    };
    const Design designs[] = {{"identity", 0, 0}, {"SRV-N = SRV-C + state", 3, 0}, {"SRV-C = SRV-N + state", 1, 2}};
    std::vector<std::pair<double, double>> first;
    for (const Design& d : designs) {
        SCOPED_TRACE(d.name);
        EngineInput in = identity;
        if (d.row > 0) {
            in.identity = false;
            in.design[static_cast<size_t>(d.row - 1) * static_cast<size_t>(K) + static_cast<size_t>(d.column)] = 1.0;
            in.initialBeta.assign(static_cast<size_t>(K), 0.0);
        }
        const Model model(in);
        const FitResult fit = fitModel(in, model, optionsOf(in, FitOptions::Profile::Auto));
        ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
        std::vector<std::pair<double, double>> intervals;
        for (int p : {SrvC, SrvN}) {
            const RealEstimate& r = fit.reals[static_cast<size_t>(std::find_if(fit.reals.begin(), fit.reals.end(), [&](const RealEstimate& e) {
                                                                  return e.param == p;
                                                              }) - fit.reals.begin())];
            ASSERT_TRUE(r.hasProfile) << paramName(p, in.type);
            EXPECT_LT(r.profileLower, r.value);
            EXPECT_GT(r.profileUpper, r.value);
            intervals.push_back({r.profileLower, r.profileUpper});
        }
        if (first.empty()) {
            first = intervals;
            continue;
        }
        for (size_t k = 0; k < intervals.size(); ++k) {
            EXPECT_NEAR(intervals[k].first, first[k].first, 2e-4);
            EXPECT_NEAR(intervals[k].second, first[k].second, 2e-4);
        }
    }
}

TEST(ProfileIntervals, OnByDefaultOnlyUpToFortyParameters) {
    // Every entry its own column, PSI-CC fixed: five years give K = 46.
    EngineInput in = fourYears(0.5, 0.3, 4, DataType::Standard, 5);
    const int k = testing::numberEveryEntry(in);
    in.designRows = in.designCols = k;
    in.design.assign(static_cast<size_t>(k) * k, 0.0);
    for (int i = 0; i < k; ++i) in.design[static_cast<size_t>(i) * k + i] = 1.0;
    in.initialBeta.assign(static_cast<size_t>(k), 0.0);
    in.pim[PsiCC].assign(in.pim[PsiCC].size(), 0);
    const Model model(in);
    ASSERT_GT(static_cast<int>(model.usedColumns().size()), kProfileAutoMaxParameters);
    const FitResult fit = fitModel(in, model, optionsOf(in, FitOptions::Profile::Auto));
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    EXPECT_TRUE(std::none_of(fit.reals.begin(), fit.reals.end(), [](const RealEstimate& r) { return r.hasProfile; }));
}

// A real within 1e-6 of 0 or 1 is at the boundary; so is one farther out on the logit scale
// whose Wald interval there reaches across 0. The fit stops at its start (MAXFN = 1), where
// PSI-NC is 5e-6: at the boundary, with no Wald interval of [0, 1]; the others, near the
// middle, keep theirs.
TEST(BoundaryEstimates, TheRuleIsOnTheLogitScaleRelativeToTheSE) {
    for (double psiNC : {5e-6, 5e-8}) {
        SCOPED_TRACE(psiNC);
        EngineInput in = fourYears(0.5, 0.3, 3);
        in.maxfn = 1;
        in.novar = false;
        const int column = in.pim[PsiNC][0] - 1;
        in.initialBeta[static_cast<size_t>(column)] = std::log(psiNC / (1 - psiNC));
        const Model model(in);
        const FitResult fit = fitModel(in, model, optionsOf(in));
        EXPECT_EQ(fit.verdict, Verdict::MaxEvaluations);
        for (const RealEstimate& r : fit.reals) {
            if (r.fixed) continue;
            SCOPED_TRACE(paramName(r.param, in.type));
            EXPECT_EQ(r.atBoundary, r.param == PsiNC);
            if (!r.atBoundary && r.estimable) {
                EXPECT_FALSE(r.lower < 1e-6 && r.upper > 1 - 1e-6);
            }
        }
        EXPECT_TRUE(fit.columnAtBoundary[static_cast<size_t>(column)]);
    }
}

}  // namespace
}  // namespace kv::fit
