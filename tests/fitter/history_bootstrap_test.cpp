// The parametric bootstrap of HISTORY inputs: histories simulated from the fitted model within
// each group of first sighting, refitted, and their deviance against the saturated model of each
// group's shares. Every check runs from fixed seeds (the replicates' generators are seeded from
// the seed and the replicate's number alone), so the figures are the same on every run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "fitter/bootstrap.h"
#include "fitter/check.h"
#include "fitter/derived.h"
#include "fitter/engine_api.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "model_fixtures.h"
#include "simulation/simulator.h"
#include "simulation_structure.h"
#include "summary/history_lines.h"
#include "summary/input_writer.h"

namespace kv::fit {
namespace {

using ::testing::HasSubstr;

// Simulated records as the HISTORY lines convert --individual writes, parsed.
EngineInput simulatedHistories(const SimulationParameters& rates, DataType type, std::uint64_t seed) {
    Mt19937Source source(seed);
    auto sim = simulate(rates, source);
    EXPECT_TRUE(sim.ok());
    if (!sim.ok()) return {};
    const std::vector<std::string> lines = splitLines(sim->data);
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    ConversionSettings settings;
    settings.years = rates.years;
    settings.dataType = type == DataType::Standard ? CaptureDataType::Standard : CaptureDataType::NoKnownNonBreeders;
    auto groups = groupHistories(records, settings);
    EXPECT_TRUE(groups.ok());
    if (!groups.ok()) return {};
    ParseOutcome parsed = parseInput(writeHistoryInput(*groups, rates.years, settings), "histories.inp");
    for (const Error& e : parsed.errors) ADD_FAILURE() << formatInputError(e);
    return parsed.input;
}

SimulationParameters rates(double survival, int females) {
    SimulationParameters s;
    s.years = 5;
    s.breeders = females;
    s.nonBreeders = females;
    s.survival = survival;
    return s;
}

struct Bootstrapped {
    FitResult fit;
    BootstrapResult boot;
};

// Fitted with the simulation's own structure, then bootstrapped.
Bootstrapped bootstrapFit(EngineInput in, long reps, std::uint64_t seed, int threads = 0) {
    testing::matchSimulation(in);
    const Model model(in);
    EXPECT_TRUE(checkModel(in, model).empty());
    Bootstrapped b;
    b.fit = fitModel(in, model);
    EXPECT_EQ(b.fit.verdict, Verdict::Converged) << b.fit.message;
    b.fit.derived = derivedQuantities(model, b.fit);
    b.boot = parametricBootstrap(in, model, b.fit, goodnessOfFit(in, model, b.fit), {reps, seed, threads, {}});
    return b;
}

// The simulated histories follow the model: within each group of first sighting the share of
// every history of a 3-year study is its probability under the model (the one the likelihood
// uses, given the group) within 5 binomial SEs, at random reals; each group keeps its females;
// histories the likelihood does not model are kept as they are.
TEST(HistoryBootstrap, SimulatedHistoriesFollowTheModelsProbabilities) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        SCOPED_TRACE(type == DataType::Standard ? "standard" : "no-known-non-breeders");
        EngineInput in = testing::makeInput(3, type, 1);
        const int K = testing::numberEveryEntry(in);
        const EngineInput shaped = in;
        in = testing::makeInput(3, type, K);
        in.pim = shaped.pim;
        // One line per group of first sighting, 40,000 females each; one line never modelled.
        const std::vector<std::vector<std::uint8_t>> starts = {{OCC, O00, O00}, {ON0, O00, O00}, {O00, O0C, O00},
                                                               {O00, ONN, O00}, {O00, O00, OC0}, {O00, O00, O0N}};
        for (const auto& years : starts) in.histories.push_back(HistoryLine{40000, years, 0, {}});
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> u(0.15, 0.85);
        RealTable reals;
        for (int p = 0; p < kParamCount; ++p)
            for (int t = 0; t < pimEntryCount(p, in.years, in.type); ++t) reals[static_cast<size_t>(p)].push_back(u(gen));

        std::mt19937_64 generator(77);
        EngineInput drawn = in;
        drawn.histories = simulateHistories(in, reals, generator);
        std::map<int, double> females, expected;
        for (const HistoryLine& h : in.histories) expected[historyGroup(h, type, 3)] += h.count;
        for (const HistoryLine& h : drawn.histories) females[historyGroup(h, type, 3)] += h.count;
        EXPECT_EQ(females, expected);
        if (type == DataType::Standard) {
            EXPECT_EQ(females[-1], 40000);  // 00 00 0N kept as it is
        }

        const std::vector<double> p = Model(drawn).historyProbabilities(reals);
        ASSERT_EQ(p.size(), drawn.histories.size());
        for (std::size_t l = 0; l < p.size(); ++l) {
            const HistoryLine& h = drawn.histories[l];
            const int g = historyGroup(h, type, 3);
            if (g < 0) continue;
            const double n = expected[g], share = h.count / n;
            EXPECT_GT(p[l], 0) << "history " << l;  // nothing impossible is drawn
            EXPECT_NEAR(share, p[l], 5 * std::sqrt(p[l] * (1 - p[l]) / n) + 1e-4) << "history " << l;
        }
    }
}

// The deviance against each group's observed shares: 0 when the model gives every history its
// share, and 2 sum n ln(n / (N P)) worked by hand otherwise; lines of one history count as one.
TEST(HistoryBootstrap, DevianceIsAgainstTheObservedSharesOfEachGroup) {
    EngineInput in = testing::makeInput(2, DataType::Standard, 1);
    in.histories = {HistoryLine{3, {OCC, O00}, 0, {}}, HistoryLine{1, {OCC, OCN}, 0, {}}, HistoryLine{2, {ON0, O0N}, 0, {}},
                    HistoryLine{1, {OCC, OCN}, 0, {}}, HistoryLine{5, {O00, ONN}, 0, {}}};
    // Group (1, C): 3 and 2 of 5; group (1, N): 2 of 2; (2, N) not modelled.
    EXPECT_NEAR(historyDeviance(in, {0.6, 0.4, 1.0, 0.4, 1.0}), 0, 1e-12);
    const double byHand = 2 * (3 * std::log(3 / (5 * 0.5)) + 2 * std::log(2 / (5 * 0.25)) + 2 * std::log(2 / (2 * 0.8)));
    EXPECT_NEAR(historyDeviance(in, {0.5, 0.25, 0.8, 0.25, 0.3}), byHand, 1e-12);
    EXPECT_TRUE(std::isinf(historyDeviance(in, {0.0, 0.25, 0.8, 0.25, 1.0})));
}

// Data from the fitted model give a bootstrap c-hat near 1 and a P-value that does not reject;
// data of two capture groups pooled into one model give a P of 0. The same seed gives the same
// figures whatever the number of threads.
TEST(HistoryBootstrap, CHatNearOneForTheModelThatMadeTheDataAndPZeroForPooledGroups) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        SCOPED_TRACE(type == DataType::Standard ? "standard" : "no-known-non-breeders");
        const EngineInput in = simulatedHistories(rates(0.8, 400), type, 5);
        const Bootstrapped b = bootstrapFit(in, 60, 11);
        EXPECT_TRUE(b.boot.histories);
        EXPECT_EQ(b.boot.refitted, 60);
        EXPECT_GT(b.boot.observedDeviance, 0);
        EXPECT_GT(b.boot.cHatDeviance, 0.75);
        EXPECT_LT(b.boot.cHatDeviance, 1.3);
        EXPECT_GT(b.boot.pValue, 0.05);
        EXPECT_FALSE(b.boot.cHatRatio.has_value());  // no chi-square for histories
        EXPECT_EQ(b.boot.derivedReplicates, 60 - b.boot.notConverged);

        const BootstrapResult one = bootstrapFit(in, 12, 4, 1).boot;
        const BootstrapResult two = bootstrapFit(in, 12, 4, 2).boot;
        EXPECT_EQ(one.meanDeviance, two.meanDeviance);
        EXPECT_EQ(one.pValue, two.pValue);
    }
    // Capture 0.15 and 0.9 in two sets pooled into one model: a clear misfit that every replicate
    // falls short of. With sparse histories most of the deviance is the sparseness itself, so c-hat
    // stays near 1 (1.11 here) while P is 0: the P-value is the test.
    SimulationParameters low = rates(0.8, 150), high = rates(0.8, 150);
    low.pC = low.pN = 0.15;
    high.pC = high.pN = 0.9;
    EngineInput pooled = simulatedHistories(low, DataType::Standard, 21);
    const EngineInput other = simulatedHistories(high, DataType::Standard, 22);
    pooled.histories.insert(pooled.histories.end(), other.histories.begin(), other.histories.end());
    const Bootstrapped b = bootstrapFit(pooled, 40, 11);
    EXPECT_GT(b.boot.cHatDeviance, 1.05);
    EXPECT_EQ(b.boot.pValue, 0.0);
}

// b=REPS on a HISTORY input runs the bootstrap: the listing describes it, the results file gives
// the observed deviance beside the bootstrap's figures.
TEST(HistoryBootstrap, TheEngineRunsItAndWritesItsFigures) {
    const std::string data = "HISTORY=20: CC N0 00;\nHISTORY=7: 0N 00 C0;\nHISTORY=12: CN NN 0C;\n"
                             "HISTORY=9: N0 CC 00;\nHISTORY=5: 00 0C N0;\nHISTORY=4: NN NN N0;\n";
    const std::string input = "proc title 't';\nproc model addcell strata=2 nyrs=3 npar=6;\n" + data +
                              "PROC ESTIMATE MAXFN=64000 NSIG=9 NAME=M;\nPIM;\nPSI-CC; 0 0;\nSRV-C; 1 1;\n"
                              "PSI-NC; 2 2;\nSRV-N; 1 1;\nPI; 3 3;\nP1-C; 4 4 4;\nP2-C; 4 4 4;\nP1-N; 4 4 4;\n"
                              "P2-N; 4 4 4;\nDLT1-C; 5 5 5;\nDLT2-C; 5 5 5;\n"
                              "design matrix rows=5 cols=5 identity;\nPROC STOP;\n";
    EngineTextResult r = runEngineText({input, "in.txt", "out.txt", {"profile=off", "b=20", "s=3"}, {}});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_THAT(r.listing, HasSubstr("Parametric bootstrap of the goodness of fit: 20 replicates, seed 3"));
    EXPECT_THAT(r.listing, HasSubstr("G = 2 sum n_h ln(n_h /"));
    EXPECT_THAT(r.listing, ::testing::Not(HasSubstr("not run")));
    EXPECT_NE(r.results.find("\"observed_deviance\":"), std::string::npos);
    EXPECT_NE(r.results.find("\"c_hat_ratio\":null"), std::string::npos);
}

}  // namespace
}  // namespace kv::fit
