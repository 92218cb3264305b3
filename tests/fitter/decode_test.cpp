// Decoding each female's history: the forward-backward posteriors and the Viterbi path against
// brute-force sums over every path of states, the yearly expected breeders and their SEs, and the
// breeding years recovered from simulated data whose true states are known.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/random_source.h"
#include "fitter/decode.h"
#include "fitter/engine_api.h"
#include "fitter/fit.h"
#include "fitter/model.h"
#include "model_fixtures.h"
#include "simulation/simulator.h"

namespace kv::fit {
namespace {

using ::testing::HasSubstr;

// Every history of Y years seen at least once, one female each, every PIM entry its own column.
EngineInput everyHistoryInput(int years, DataType type) {
    EngineInput shape = testing::makeInput(years, type, 1);
    const int K = testing::numberEveryEntry(shape);
    EngineInput in = testing::makeInput(years, type, K);
    in.pim = shape.pim;
    int total = 1;
    for (int j = 0; j < years; ++j) total *= kPairOutcomeCount;
    for (int n = 1; n < total; ++n) {
        HistoryLine h;
        h.count = 1;
        for (int j = 0, m = n; j < years; ++j, m /= kPairOutcomeCount)
            h.years.push_back(static_cast<std::uint8_t>(m % kPairOutcomeCount));
        in.histories.push_back(h);
    }
    return in;
}

std::vector<double> randomBeta(int columns, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 0.9);
    std::vector<double> beta;
    for (int j = 0; j < columns; ++j) beta.push_back(testing::logit(u(gen)));
    return beta;
}

// Every path of states from the first sighting on (breeder 0, non-breeder 1, dead 2), weighed
// by the line's own rates: the posteriors per year, P(history) and the most probable path.
struct BruteForce {
    double total = 0;
    std::vector<std::array<double, 3>> posterior;
    std::string best;
};

BruteForce enumerate(const HistoryRates& r, int years) {
    BruteForce out;
    out.posterior.assign(static_cast<size_t>(years), {0, 0, 0});
    const int f = r.first;
    auto emit = [&](int j, int s) { return s == 2 ? (j > r.last ? 1.0 : 0.0) : r.emission[static_cast<size_t>(j)][static_cast<size_t>(s)]; };
    auto move = [&](int t, int s, int u) {
        const auto& m = r.moves[static_cast<size_t>(t)];
        if (s == 2) return u == 2 ? 1.0 : 0.0;
        if (u == 2) return s == 0 ? m[4] : m[5];
        return m[static_cast<size_t>(s * 2 + u)];
    };
    int paths = 1;
    for (int j = f + 1; j < years; ++j) paths *= 3;
    double bestP = -1;
    for (int s0 = 0; s0 < 2; ++s0)
        for (int code = 0; code < paths; ++code) {
            std::vector<int> states{s0};
            for (int j = f + 1, m = code; j < years; ++j, m /= 3) states.push_back(m % 3);
            double p = r.start[static_cast<size_t>(s0)];
            for (size_t k = 1; k < states.size(); ++k) {
                const int j = f + static_cast<int>(k);
                p *= move(j - 1, states[k - 1], states[k]) * emit(j, states[k]);
            }
            out.total += p;
            for (size_t k = 0; k < states.size(); ++k)
                out.posterior[static_cast<size_t>(f) + k][static_cast<size_t>(states[k])] += p;
            if (p > bestP) {
                bestP = p;
                out.best.assign(static_cast<size_t>(years), '.');
                for (size_t k = 0; k < states.size(); ++k) out.best[static_cast<size_t>(f) + k] = "BND"[states[k]];
            }
        }
    for (auto& row : out.posterior)
        for (double& x : row) x /= out.total;
    return out;
}

// Every history of a 4-year study, both data types: the posteriors equal the brute-force sums,
// the Viterbi path is the most probable path, P(history) is the full-history likelihood's, and a
// year's breeder and non-breeder posteriors sum to P(alive) = 1 - P(dead) (0 dead up to her last
// sighting).
TEST(Decode, PosteriorsAndPathEqualTheSumsOverEveryPathOfStates) {
    const int Y = 4;
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        const EngineInput in = everyHistoryInput(Y, type);
        const Model model(in);
        const std::vector<double> beta = randomBeta(model.columnCount(), 11);
        const std::vector<double> likelihood = model.historyProbabilities(model.reals(beta));
        int decoded = 0;
        for (size_t k = 0; k < in.histories.size(); ++k) {
            const HistoryRates r = model.historyRates(static_cast<int>(k), beta);
            const DecodedHistory d = decodeHistory(r, Y);
            if (!r.startKnown) {
                EXPECT_FALSE(d.decoded);
                EXPECT_THAT(d.reason, HasSubstr("not known"));
                continue;
            }
            ASSERT_TRUE(d.decoded) << k << ": " << d.reason;
            ++decoded;
            const BruteForce b = enumerate(r, Y);
            ASSERT_NEAR(d.probability, b.total, 1e-13 + 1e-11 * b.total) << k;
            ASSERT_NEAR(d.probability, likelihood[k], 1e-13 + 1e-11 * b.total) << k;
            EXPECT_EQ(d.path, b.best) << "history " << k;
            double calves = 0;
            for (int j = 0; j < Y; ++j) {
                const size_t e = static_cast<size_t>(j);
                if (j < r.first) {
                    EXPECT_TRUE(std::isnan(d.breeder[e]));
                    continue;
                }
                EXPECT_NEAR(d.breeder[e], b.posterior[e][0], 1e-12) << k << " year " << j;
                EXPECT_NEAR(d.nonBreeder[e], b.posterior[e][1], 1e-12) << k << " year " << j;
                EXPECT_NEAR(d.breeder[e] + d.nonBreeder[e], 1 - d.dead[e], 1e-12);
                if (j <= r.last) {
                    EXPECT_EQ(d.dead[e], 0.0);
                }
                calves += d.breeder[e];
            }
            EXPECT_NEAR(d.expectedCalves, calves, 1e-12);
        }
        EXPECT_GT(decoded, 6000);
    }
}

// Histories with individual covariates (a fixed x on survival and PI or ALPHA, a by-year z on
// detection and PSI-NC): each line is decoded at its own rates, so P(history) is exp of that
// line's own ln L term, the posteriors are the brute-force sums at those rates, and two lines
// with one history but other values decode differently.
TEST(Decode, ALineWithCovariatesIsDecodedAtItsOwnRates) {
    const int Y = 4;
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        EngineInput in = everyHistoryInput(Y, type);
        const int K = in.designCols;
        // Two more columns, the slopes of x and z; the design is general from here on.
        std::vector<double> design(static_cast<size_t>(K) * static_cast<size_t>(K + 2), 0.0);
        for (int k = 0; k < K; ++k) design[static_cast<size_t>(k) * static_cast<size_t>(K + 2) + static_cast<size_t>(k)] = 1;
        in.design = design;
        in.designCols = in.npar = K + 2;
        in.identity = false;
        in.initialBeta.assign(static_cast<size_t>(K + 2), 0.0);
        in.covariateNames = {"x", "z"};
        for (int p : {SrvC, PiOrAlpha})
            for (int row : in.pim[static_cast<size_t>(p)]) in.covariateCells.push_back({row, K, 0, 1.0});
        for (int p : {P1C, PsiNC})
            for (int row : in.pim[static_cast<size_t>(p)]) in.covariateCells.push_back({row, K + 1, 1, -0.7});
        std::mt19937 gen(23);
        std::normal_distribution<double> normal(0.0, 1.0);
        // Every history twice, with other values each time.
        std::vector<HistoryLine> lines;
        for (int copy = 0; copy < 2; ++copy)
            for (HistoryLine h : in.histories) {
                const double x = normal(gen);
                h.covariates.assign(2 * static_cast<size_t>(Y), x);
                for (int j = 0; j < Y; ++j) h.covariates[static_cast<size_t>(Y + j)] = normal(gen);
                lines.push_back(h);
            }
        in.histories = lines;
        const Model model(in);
        ASSERT_FALSE(model.covariateLayout().entries.empty());
        std::vector<double> beta = randomBeta(model.columnCount(), 5);
        beta[static_cast<size_t>(K)] = 0.9;
        beta[static_cast<size_t>(K + 1)] = -0.6;
        const size_t half = lines.size() / 2;
        int compared = 0, differ = 0;
        for (size_t k = 0; k < lines.size(); k += 7) {
            const HistoryRates r = model.historyRates(static_cast<int>(k), beta);
            const DecodedHistory d = decodeHistory(r, Y);
            if (!r.startKnown) continue;
            ASSERT_TRUE(d.decoded) << k << ": " << d.reason;
            EngineInput one = in;
            one.histories = {lines[k]};
            const double own = std::exp(Model(one).logLikelihood(beta));
            ASSERT_NEAR(d.probability, own, 1e-13 + 1e-11 * own) << k;
            const BruteForce b = enumerate(r, Y);
            ASSERT_NEAR(d.probability, b.total, 1e-13 + 1e-11 * b.total) << k;
            EXPECT_EQ(d.path, b.best) << k;
            for (int j = r.first; j < Y; ++j) {
                EXPECT_NEAR(d.breeder[static_cast<size_t>(j)], b.posterior[static_cast<size_t>(j)][0], 1e-12) << k;
                EXPECT_NEAR(d.nonBreeder[static_cast<size_t>(j)], b.posterior[static_cast<size_t>(j)][1], 1e-12) << k;
            }
            const size_t twin = k < half ? k + half : k - half;
            const DecodedHistory other = decodeHistory(model.historyRates(static_cast<int>(twin), beta), Y);
            if (std::abs(other.probability - d.probability) > 1e-9 * d.probability) ++differ;
            ++compared;
        }
        EXPECT_GT(compared, 1000);
        EXPECT_GT(differ, compared * 9 / 10);
    }
}

// The yearly expected breeders are the counts times the breeder posteriors, summed over the
// females marked by then; their SE is the delta method's, here against differences of the sum
// taken by hand over one column with a variance of its own.
TEST(Decode, YearlyExpectedBreedersAndTheirDeltaMethodSE) {
    const int Y = 3;
    EngineInput in = everyHistoryInput(Y, DataType::Standard);
    for (size_t k = 0; k < in.histories.size(); ++k) in.histories[k].count = 1 + static_cast<double>(k % 3);
    const Model model(in);
    const std::vector<double> beta = randomBeta(model.columnCount(), 3);
    const int column = 1;  // SRV-C of the first interval
    const std::vector<double> variance{0.04};
    const Decoding d = decodeHistories(model, beta, variance, {column});
    ASSERT_EQ(d.years.size(), 3u);
    auto sums = [&](const std::vector<double>& b) {
        std::vector<double> s(Y, 0.0), marked(Y, 0.0);
        for (size_t k = 0; k < in.histories.size(); ++k) {
            const DecodedHistory h = decodeHistory(model.historyRates(static_cast<int>(k), b), Y);
            for (int t = std::max(h.first, 0); t < Y; ++t) {
                marked[static_cast<size_t>(t)] += in.histories[k].count;
                if (h.decoded) s[static_cast<size_t>(t)] += in.histories[k].count * h.breeder[static_cast<size_t>(t)];
            }
        }
        return std::make_pair(s, marked);
    };
    const auto [expected, marked] = sums(beta);
    std::vector<double> up = beta, down = beta;
    up[column] += 1e-4;
    down[column] -= 1e-4;
    const auto su = sums(up).first, sd = sums(down).first;
    for (int t = 0; t < Y; ++t) {
        const size_t e = static_cast<size_t>(t);
        EXPECT_NEAR(d.years[e].expected, expected[e], 1e-9 * expected[e]);
        EXPECT_DOUBLE_EQ(d.years[e].marked, marked[e]);
        const double slope = (su[e] - sd[e]) / 2e-4;
        EXPECT_NEAR(d.years[e].se, std::abs(slope) * 0.2, 1e-6 * std::max(1.0, std::abs(slope))) << "year " << t + 1;
    }
    // The females first seen without a calf in the last year are marked but not decoded.
    EXPECT_GT(d.years[2].notDecoded, 0);
    EXPECT_EQ(d.years[0].notDecoded, 0);
    // Without a covariance there are no SEs.
    const Decoding none = decodeHistories(model, beta, {}, {});
    EXPECT_TRUE(std::isnan(none.years[1].se));
}

// Simulated data whose true states are known: the converter's model fitted to the histories, then
// each female decoded at the estimate. Most breeding years after her first sighting (and before
// her death) are called a breeder's at P > 0.5, and most non-breeding years a non-breeder's.
TEST(Decode, RecoversMostBreedingYearsOfSimulatedFemales) {
    SimulationParameters prm;
    prm.years = 8;
    prm.breeders = 600;
    prm.nonBreeders = 600;
    prm.survival = 0.9;
    prm.phiCC = 0.1;
    prm.phiNN = 0.4;
    prm.pC = 0.7;
    prm.pN = 0.5;
    prm.deltaC = 0.7;
    Mt19937Source source(20261218);
    const auto sim = simulate(prm, nullptr, source, true);
    ASSERT_TRUE(sim);
    const int Y = 8;
    EngineInput in = testing::makeInput(Y, DataType::Standard, 1);
    // The converter's model: SRV-C, SRV-N, PSI-CC, PSI-NC constant, PI by year, one capture
    // probability per state, calf detection per occasion.
    in.pim[PsiCC].assign(Y - 1, 1);
    in.pim[SrvC].assign(Y - 1, 2);
    in.pim[PsiNC].assign(Y - 1, 3);
    in.pim[SrvN].assign(Y - 1, 4);
    in.pim[PiOrAlpha].clear();
    for (int t = 0; t < Y - 1; ++t) in.pim[PiOrAlpha].push_back(5 + t);
    const int c = 5 + Y - 1;
    in.pim[P1C].assign(Y, c);
    in.pim[P2C].assign(Y, c);
    in.pim[P1N].assign(Y, c + 1);
    in.pim[P2N].assign(Y, c + 1);
    in.pim[Dlt1C].assign(Y, c + 2);
    in.pim[Dlt2C].assign(Y, c + 2);
    const int K = c + 2;
    EngineInput sized = testing::makeInput(Y, DataType::Standard, K);
    sized.pim = in.pim;
    in = sized;
    std::istringstream data(sim->data), states(sim->states);
    std::string line, truth;
    std::vector<std::string> truths;
    while (std::getline(data, line) && std::getline(states, truth)) {
        HistoryLine h;
        h.count = 1;
        bool seen = false;
        for (int j = 0; j < Y; ++j) {
            const std::string pair = line.substr(static_cast<size_t>(3 * j), 2);
            int code = 0;
            while (code < kPairOutcomeCount && pair != kPairOutcomeNames[code]) ++code;
            ASSERT_LT(code, kPairOutcomeCount) << pair;
            h.years.push_back(static_cast<std::uint8_t>(code));
            seen = seen || code != O00;
        }
        if (!seen) continue;
        in.histories.push_back(h);
        truths.push_back(truth);
    }
    const Model model(in);
    FitOptions options;
    options.profile = FitOptions::Profile::Off;
    options.peakSearch = false;
    const FitResult fit = fitModel(in, model, options);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    const Decoding d = decodeHistories(model, fit.beta, betaCovariance(model, fit.beta), model.usedColumns());
    int breeding = 0, breedingRight = 0, other = 0, otherRight = 0;
    for (size_t k = 0; k < truths.size(); ++k) {
        const DecodedHistory& h = d.lines[k];
        if (!h.decoded) continue;
        for (int j = h.first; j < Y; ++j) {
            const char s = truths[k][static_cast<size_t>(j)];
            if (s == 'D') continue;
            const bool called = h.breeder[static_cast<size_t>(j)] > 0.5;
            if (s == 'B') {
                ++breeding;
                breedingRight += called;
            } else {
                ++other;
                otherRight += !called;
            }
        }
    }
    ASSERT_GT(breeding, 1000);
    EXPECT_GT(static_cast<double>(breedingRight) / breeding, 0.7) << breedingRight << " of " << breeding;
    EXPECT_GT(static_cast<double>(otherRight) / other, 0.8) << otherRight << " of " << other;
    for (const YearBreeders& y : d.years) {
        EXPECT_GT(y.se, 0);
        EXPECT_LT(y.se, 0.2 * y.expected + 5);
    }
}

// Through the Engine's door: decode= takes the fitted input (its estimate as initial values) and
// the females' HISTORY lines, and gives JSON; a mismatch of the two inputs is refused.
TEST(Decode, EngineTextDecodesHistoriesAtTheGivenEstimate) {
    const std::string model =
        "proc title 'x';\nproc model addcell strata=2 nyrs=3 npar=4;\n"
        "HISTORY=5: CC 0N N0;\nHISTORY=4: 0N C0 00;\nHISTORY=3: NN 00 CN;\nHISTORY=2: 00 C0 NN;\n"
        "PROC ESTIMATE MAXFN=64000 NSIG=9 NAME=a;\nPIM;\nPSI-CC; 0 0;\nSRV-C; 1 1;\nPSI-NC; 2 2;\nSRV-N; 1 1;\n"
        "PI; 3 3;\nP1-C; 4 4 4;\nP2-C; 4 4 4;\nP1-N; 4 4 4;\nP2-N; 4 4 4;\nDLT1-C; 3 3 3;\nDLT2-C; 3 3 3;\n"
        "design matrix rows=4 cols=4 identity;\ninitial; .77 .43 .52 .6;\nPROC STOP;\n";
    std::string histories = model;
    histories.replace(histories.find("HISTORY=5"), histories.find("PROC ESTIMATE") - histories.find("HISTORY=5"),
                      "HISTORY=1: CC 0N N0;\nHISTORY=1: 00 C0 NN;\n");
    EngineTextRequest request;
    request.inputText = model;
    request.inputName = "fitted.inp";
    request.listingName = "decoding.json";
    request.options = {"decode=females.inp"};
    request.decodeText = histories;
    const EngineTextResult r = runEngineText(request);
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto j = nlohmann::json::parse(r.results);
    EXPECT_EQ(j["likelihood"], "full-history");
    ASSERT_EQ(j["lines"].size(), 2u);
    EXPECT_EQ(j["lines"][0]["path"].get<std::string>().substr(0, 1), "B");
    EXPECT_EQ(j["lines"][1]["path"].get<std::string>().substr(0, 1), ".");
    EXPECT_TRUE(j["lines"][1]["p_breeder"][0].is_null());
    ASSERT_EQ(j["by_year"].size(), 3u);
    EXPECT_GT(j["by_year"][2]["se"].get<double>(), 0);
    EXPECT_EQ(j["by_year"][1]["marked"].get<double>(), 2);

    std::string other = histories;
    other.replace(other.find("nyrs=3"), 6, "nyrs=3");
    other.replace(other.find("DLT2-C; 3 3 3"), 13, "DLT2-C; 4 4 4");
    request.decodeText = other;
    const EngineTextResult refused = runEngineText(request);
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.errors, HasSubstr("differ from fitted.inp"));
}

}  // namespace
}  // namespace kv::fit
