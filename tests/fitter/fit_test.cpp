// The fit: convergence by the gradient rule, MAXFN, the restart from beta = 0, standard errors
// from the information matrix, and the rank and not-estimable marks.
#include "common/normal_quantile.h"
#include "fitter/fit.h"

#include <Eigen/Dense>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fitter/model.h"
#include "model_fixtures.h"
#include "simulated_input.h"

namespace kv::fit {
namespace {

using ::testing::HasSubstr;

double invLogit(double x) { return 1 / (1 + std::exp(-x)); }

// The converter's model on 400 + 400 simulated females over four years.
EngineInput smallData(DataType type = DataType::Standard, double phiCC = 0.0) {
    SimulationParameters rates;
    rates.years = 4;
    rates.breeders = 400;
    rates.nonBreeders = 400;
    rates.phiCC = phiCC;
    return testing::simulatedInput(rates, type, 7);
}

double criterion(const FitResult& fit, int nsig = 9) {
    return std::pow(10.0, -nsig) * std::max(1.0, std::abs(fit.logLik));
}

TEST(Fit, ConvergesToTheMaximumByTheGradientRule) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        const EngineInput in = smallData(type);
        const Model model(in);
        const FitResult fit = fitModel(in, model);
        ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
        EXPECT_THAT(fit.message, HasSubstr("Converged"));
        EXPECT_LT(fit.maxGradient, criterion(fit));
        EXPECT_DOUBLE_EQ(fit.logLik, model.logLikelihood(fit.beta));
        EXPECT_LE(fit.evaluations, in.maxfn);
        EXPECT_GT(fit.iterations, 0);
        EXPECT_EQ(fit.parameterCount, static_cast<int>(model.usedColumns().size()));
        // No coefficient moved either way raises ln L.
        for (int j : model.usedColumns())
            for (double h : {-1e-3, 1e-3}) {
                std::vector<double> beta = fit.beta;
                beta[static_cast<size_t>(j)] += h;
                EXPECT_LT(model.logLikelihood(beta), fit.logLik) << "column " << j;
            }
    }
}

TEST(Fit, StandardErrorsComeFromTheInverseInformationMatrix) {
    EngineInput in = smallData();
    in.novar = true;  // computed all the same; only the listing leaves them out
    const Model model(in);
    const FitResult fit = fitModel(in, model);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    ASSERT_EQ(fit.estimableCount, fit.parameterCount);

    // The information matrix by differences of ln L, inverted independently.
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
    Eigen::MatrixXd info(K, K);
    const double h = 1e-4;
    auto lnL = [&](Eigen::Index a, double da, Eigen::Index b, double db) {
        std::vector<double> beta = fit.beta;
        beta[static_cast<size_t>(used[static_cast<size_t>(a)])] += da;
        beta[static_cast<size_t>(used[static_cast<size_t>(b)])] += db;
        return model.logLikelihood(beta);
    };
    for (Eigen::Index a = 0; a < K; ++a)
        for (Eigen::Index b = 0; b < K; ++b)
            info(a, b) = -(lnL(a, h, b, h) - lnL(a, h, b, -h) - lnL(a, -h, b, h) + lnL(a, -h, b, -h)) / (4 * h * h);
    const Eigen::MatrixXd cov = info.inverse();
    for (Eigen::Index a = 0; a < K; ++a) {
        const size_t col = static_cast<size_t>(used[static_cast<size_t>(a)]);
        EXPECT_NEAR(fit.betaSE[col], std::sqrt(cov(a, a)), 1e-3 * std::sqrt(cov(a, a))) << "column " << col;
    }

    // A real parameter: SE by the delta method, interval on the link scale.
    for (const RealEstimate& e : fit.reals) {
        if (e.fixed) {
            EXPECT_EQ(e.value, 0);
            EXPECT_EQ(e.designRow, 0);
            continue;
        }
        const size_t col = static_cast<size_t>(e.designRow - 1);  // identity design
        const double eta = fit.beta[col], se = fit.betaSE[col];
        const double theta = invLogit(eta);
        EXPECT_TRUE(e.estimable);
        EXPECT_DOUBLE_EQ(e.value, theta);
        EXPECT_NEAR(e.se, theta * (1 - theta) * se, 1e-12);
        EXPECT_NEAR(e.lower, invLogit(eta - kNormal975 * se), 1e-12);
        EXPECT_NEAR(e.upper, invLogit(eta + kNormal975 * se), 1e-12);
    }
    int entries = 0;
    for (int p = 0; p < kParamCount; ++p) entries += static_cast<int>(in.pim[p].size());
    EXPECT_EQ(static_cast<int>(fit.reals.size()), entries);
}

TEST(Fit, StoppedByMaxfnIsNotConverged) {
    EngineInput in = smallData();
    in.maxfn = 5;
    const Model model(in);
    const FitResult fit = fitModel(in, model);
    EXPECT_EQ(fit.verdict, Verdict::MaxEvaluations);
    EXPECT_THAT(fit.message, HasSubstr("Not converged"));
    EXPECT_THAT(fit.message, HasSubstr("MAXFN = 5"));
    EXPECT_LE(fit.evaluations, 5);
    EXPECT_GE(fit.maxGradient, criterion(fit));
    EXPECT_TRUE(std::isfinite(fit.logLik));
    EXPECT_FALSE(fit.reals.empty());
}

TEST(Fit, StartsFromZeroWhenLnLIsNotFiniteAtTheStartingValues) {
    EngineInput in = smallData();
    const int capture = in.pim[P1C][0] - 1;
    in.initialBeta[static_cast<size_t>(capture)] = -800;  // capture probability 0: counted cells impossible
    const Model model(in);
    ASSERT_EQ(model.logLikelihood(in.initialBeta), -INFINITY);
    const FitResult fit = fitModel(in, model);
    EXPECT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    EXPECT_THAT(fit.notes, ::testing::Contains(HasSubstr("started from beta = 0")));
}

TEST(Fit, ParameterRunningToZeroStillConverges) {
    // PSI-CC free on data in which no breeder stays a breeder: its estimate goes to 0.
    EngineInput in = smallData();
    const int k = in.designCols + 1;
    EngineInput free = testing::makeInput(in.years, in.type, k);
    free.cohorts = in.cohorts;
    free.pim = in.pim;
    free.pim[PsiCC].assign(free.pim[PsiCC].size(), k);
    const Model model(free);
    const FitResult fit = fitModel(free, model);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    EXPECT_LT(invLogit(fit.beta[static_cast<size_t>(k - 1)]), 1e-4);
}

TEST(Fit, ConfoundedColumnsAreNotEstimable) {
    // A design whose last column repeats the survival column: only their sum counts.
    const EngineInput base = smallData();
    const int K = base.designCols;
    EngineInput in = base;
    in.identity = false;
    in.designCols = K + 1;
    in.design.assign(static_cast<size_t>(K) * (K + 1), 0.0);
    for (int i = 0; i < K; ++i) in.design[static_cast<size_t>(i) * (K + 1) + i] = 1.0;
    const int survivalRow = in.pim[SrvC][0];
    in.design[static_cast<size_t>(survivalRow - 1) * (K + 1) + K] = 1.0;
    in.initialBeta.assign(static_cast<size_t>(K + 1), 0.0);
    const Model model(in);
    const FitResult fit = fitModel(in, model);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    EXPECT_EQ(fit.parameterCount, K + 1);
    EXPECT_EQ(fit.estimableCount, K);
    for (int j = 0; j <= K; ++j) {
        const bool confounded = j == survivalRow - 1 || j == K;
        EXPECT_EQ(fit.estimable[static_cast<size_t>(j)], !confounded) << "column " << j;
        if (confounded) {
            EXPECT_EQ(fit.betaSE[static_cast<size_t>(j)], 0);
        } else {
            EXPECT_GT(fit.betaSE[static_cast<size_t>(j)], 0);
        }
    }
    for (const RealEstimate& e : fit.reals) {
        if (e.fixed) continue;
        EXPECT_EQ(e.estimable, e.designRow != survivalRow) << paramName(e.param, in.type) << " " << e.entry;
        if (!e.estimable) {
            EXPECT_EQ(e.se, 0);
        }
    }
}

// The rank rule where some columns hold nothing but rounding. Non-breeders that never breed
// (PSI-NC 0, breeders only in the first year) leave PI of the later years without information:
// its diagonal is rounding, which the scaling by the diagonal used to blow up into a matrix whose
// largest eigenvalue hid every other, so that survival and the capture and calf probabilities
// were marked not estimable (the smallest case found: the simulation's structure, six years).
// Those PI are marked, and the rest keep their standard errors.
TEST(Fit, ColumnsWithoutInformationDoNotHideTheOthers) {
    SimulationParameters rates;
    rates.years = 6;
    rates.phiNN = 1.0;
    EngineInput in = testing::simulatedInput(rates, DataType::Standard, 4);
    const testing::Columns col = testing::matchSimulation(in);
    const Model model(in);
    FitOptions options{in.novar, in.maxfn, in.nsig};
    options.profile = FitOptions::Profile::Off;
    const FitResult fit = fitModel(in, model, options);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    for (int j : {col.survival, col.captureC, col.captureN, col.calf}) {
        EXPECT_TRUE(fit.estimable[static_cast<size_t>(j)]) << "column " << j + 1;
        EXPECT_GT(fit.betaSE[static_cast<size_t>(j)], 0) << "column " << j + 1;
    }
    EXPECT_GT(fit.notEstimableCount, 0);
    EXPECT_EQ(fit.estimableCount, fit.parameterCount - fit.boundaryCount - fit.notEstimableCount);
    EXPECT_THAT(::testing::PrintToString(fit.notes), HasSubstr("no information beyond rounding"));
}

// A time-dependent model that the data identify by construction: every entry its own column,
// the counts the expected counts under rates inside (0, 1), so the maximum sits at those rates
// and every column is estimable. Eighty-odd columns, whose scaled eigenvalues span orders.
TEST(Fit, RankRuleCountsEveryColumnOfALargeIdentifiableModel) {
    SimulationParameters rates;
    rates.years = 8;
    rates.phiCC = 0.4;
    EngineInput in = testing::simulatedInput(rates, DataType::NoKnownNonBreeders, 5);
    const int K = testing::numberEveryEntry(in);
    in.designRows = in.designCols = K;
    in.identity = true;
    in.design.assign(static_cast<size_t>(K) * K, 0.0);
    for (int i = 0; i < K; ++i) in.design[static_cast<size_t>(i) * K + i] = 1.0;
    std::vector<double> truth(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k) truth[static_cast<size_t>(k)] = std::log(0.35 + 0.3 * std::fmod(0.618 * k, 1.0)) -
                                                               std::log(0.65 - 0.3 * std::fmod(0.618 * k, 1.0));
    const std::vector<std::vector<double>> p = Model(in).cellProbabilities(truth);
    for (size_t l = 0; l < in.cohorts.size(); ++l) {
        in.cohorts[l].total = 1000;
        in.cohorts[l].cells.resize(p[l].size());
        for (size_t c = 0; c < p[l].size(); ++c) in.cohorts[l].cells[c] = 1000 * p[l][c];
    }
    in.initialBeta.assign(static_cast<size_t>(K), 0.0);
    const Model model(in);
    FitOptions options{in.novar, in.maxfn, in.nsig};
    options.profile = FitOptions::Profile::Off;
    const FitResult fit = fitModel(in, model, options);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    for (int k = 0; k < K; ++k) EXPECT_NEAR(fit.beta[static_cast<size_t>(k)], truth[static_cast<size_t>(k)], 1e-4) << k;
    EXPECT_EQ(fit.boundaryCount, 0);
    EXPECT_EQ(fit.estimableCount, K);
    EXPECT_EQ(fit.notEstimableCount, 0);
}

// A criterion finer than the arithmetic can meet: where the gradient stays above it by less
// than a factor 10 at a positive-definite Hessian whose Newton step gains nothing, the fit is at
// the maximum ("gradient limited by rounding") and gets its profile intervals; beyond that
// factor it has failed.
TEST(Fit, GradientLimitedByRoundingIsConvergedWithinASmallFactor) {
    const EngineInput base = smallData();
    const Model model(base);
    const FitResult reference = fitModel(base, model);
    ASSERT_EQ(reference.verdict, Verdict::Converged) << reference.message;
    int limited = 0, failed = 0;
    for (int nsig = 12; nsig <= 19; ++nsig) {
        SCOPED_TRACE(nsig);
        EngineInput in = base;
        in.nsig = nsig;
        const FitResult fit = fitModel(in, model);
        EXPECT_NEAR(fit.logLik, reference.logLik, 1e-8 * std::abs(reference.logLik));
        if (fit.roundingLimited) {
            ++limited;
            EXPECT_EQ(fit.verdict, Verdict::Converged);
            EXPECT_GE(fit.maxGradient, criterion(fit, nsig));
            EXPECT_LT(fit.maxGradient, kRoundingFactor * criterion(fit, nsig));
            EXPECT_THAT(fit.message, HasSubstr("Converged (gradient limited by rounding)"));
            EXPECT_TRUE(std::any_of(fit.reals.begin(), fit.reals.end(), [](const RealEstimate& r) { return r.hasProfile; }));
        } else if (fit.verdict == Verdict::Converged) {
            EXPECT_LT(fit.maxGradient, criterion(fit, nsig));
        } else {
            ++failed;
            EXPECT_EQ(fit.verdict, Verdict::Failed);
            EXPECT_GE(fit.maxGradient, criterion(fit, nsig));
        }
    }
    EXPECT_GE(limited, 1);
    EXPECT_GE(failed, 1);
}

TEST(Fit, UnusedColumnKeepsItsStartingValue) {
    const EngineInput base = smallData();
    const int K = base.designCols;
    EngineInput in = testing::makeInput(base.years, base.type, K + 1);
    in.cohorts = base.cohorts;
    in.pim = base.pim;
    in.initialBeta[static_cast<size_t>(K)] = 0.7;
    const Model model(in);
    const FitResult fit = fitModel(in, model);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    EXPECT_EQ(fit.parameterCount, K);
    ASSERT_EQ(fit.used.size(), static_cast<size_t>(K + 1));
    EXPECT_FALSE(fit.used[static_cast<size_t>(K)]);
    EXPECT_EQ(fit.beta[static_cast<size_t>(K)], 0.7);
    EXPECT_EQ(fit.betaSE[static_cast<size_t>(K)], 0);
}

TEST(Fit, RefusesMoreParametersThanItCanHandle) {
    // One design row over 3001 columns: every column is used.
    EngineInput in = testing::makeInput(2, DataType::Standard, 0);
    in.designRows = 1;
    in.designCols = 3001;
    in.identity = false;
    in.design.assign(3001, 1e-3);
    in.initialBeta.assign(3001, 0.0);
    for (int p = 0; p < kParamCount; ++p) in.pim[p].assign(static_cast<size_t>(pimEntryCount(p, 2, in.type)), 1);
    in.cohorts = {testing::line(LineKind::WithinBreeder, 1, 0, 5, {1, 1, 1, 1})};
    const Model model(in);
    const FitResult fit = fitModel(in, model);
    EXPECT_EQ(fit.verdict, Verdict::Failed);
    EXPECT_THAT(fit.message, HasSubstr("3001 parameters"));
    EXPECT_TRUE(std::isfinite(fit.logLik));
    EXPECT_EQ(fit.reals.size(), 17u);
    for (const RealEstimate& e : fit.reals) EXPECT_FALSE(e.estimable);
}

}  // namespace
}  // namespace kv::fit
