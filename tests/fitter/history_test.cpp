// HISTORY lines: the statement, the full-history likelihood (forward algorithm of the hidden
// Markov model, conditioned on the first sighting) and its restricted form, which must give the
// cohort lines' ln L.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "fitter/check.h"
#include "fitter/engine_api.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "fitter/results_writer.h"
#include "model_fixtures.h"
#include "simulation/simulator.h"
#include "simulation_structure.h"
#include "summary/history_lines.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

namespace kv::fit {
namespace {

using ::testing::HasSubstr;

// Every PIM entry its own identity column, at random reals in [0.1, 0.9].
RealTable randomReals(const EngineInput& in, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.1, 0.9);
    RealTable r;
    for (int p = 0; p < kParamCount; ++p)
        for (int t = 0; t < pimEntryCount(p, in.years, in.type); ++t) r[static_cast<size_t>(p)].push_back(u(gen));
    return r;
}

// Every history of Y years seen at least once, one female each.
std::vector<HistoryLine> everyHistory(int years) {
    std::vector<HistoryLine> all;
    int total = 1;
    for (int j = 0; j < years; ++j) total *= kPairOutcomeCount;
    for (int n = 1; n < total; ++n) {
        HistoryLine h;
        h.count = 1;
        for (int j = 0, m = n; j < years; ++j, m /= kPairOutcomeCount)
            h.years.push_back(static_cast<std::uint8_t>(m % kPairOutcomeCount));
        all.push_back(h);
    }
    return all;
}

int firstSeen(const HistoryLine& h) {
    int f = 0;
    while (h.years[static_cast<size_t>(f)] == O00) ++f;
    return f;
}

EngineInput historyInput(int years, DataType type) {
    EngineInput in = testing::makeInput(years, type, 1);
    const int K = testing::numberEveryEntry(in);
    in = [&] {
        EngineInput out = testing::makeInput(years, type, K);
        out.pim = in.pim;
        return out;
    }();
    in.histories = everyHistory(years);
    return in;
}

const char* kTypeNames[] = {"standard", "no-known-non-breeders"};

// P(history | first sighting) of every history of a 3-year study sums to 1 for each year of
// first sighting (and, for standard data, each class of that sighting, C or N, on which it is
// conditioned); a female of standard data first seen without a calf in the last year adds
// nothing (probability 1).
TEST(HistoryLikelihood, ProbabilitiesOfAllHistoriesSumToOnePerFirstSighting) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        const EngineInput in = historyInput(3, type);
        const Model model(in);
        for (unsigned seed : {1u, 2u}) {
            const std::vector<double> p = model.historyProbabilities(randomReals(in, seed));
            std::map<std::pair<int, bool>, double> sums;
            for (size_t k = 0; k < in.histories.size(); ++k) {
                const HistoryLine& h = in.histories[k];
                const int f = firstSeen(h);
                const bool calf = type == DataType::Standard && pairHasCalf(h.years[static_cast<size_t>(f)]);
                if (type == DataType::Standard && !calf && f == in.years - 1) {
                    EXPECT_EQ(p[k], 1.0);
                    continue;
                }
                sums[{f, calf}] += p[k];
            }
            EXPECT_EQ(sums.size(), type == DataType::Standard ? 5u : 3u);
            for (const auto& [key, sum] : sums)
                EXPECT_NEAR(sum, 1.0, 1e-12) << kTypeNames[static_cast<int>(type)] << ", first seen in year "
                                             << key.first + 1 << (key.second ? " with a calf" : "");
        }
    }
}

// The probability of a history written out as a sum over every path of states (breeder,
// non-breeder, dead) from the first sighting on, from the occasions' own probabilities.
double bruteForce(const HistoryLine& h, const RealTable& r, DataType type) {
    const int Y = static_cast<int>(h.years.size());
    auto at = [&r](int p, int t) { return r[static_cast<size_t>(p)][static_cast<size_t>(t)]; };
    // P(pair | state) in year j; state 0 breeder, 1 non-breeder, 2 dead.
    auto emit = [&](int state, int j, int pair) {
        double e = 1;
        for (int k = 0; k < 2; ++k) {
            const char o = occasionOf(pair, k);
            if (state == 2) {
                e *= o == '0' ? 1 : 0;
            } else if (state == 0) {
                const double pk = at(k == 0 ? P1C : P2C, j), dk = at(k == 0 ? Dlt1C : Dlt2C, j);
                e *= o == 'C' ? pk * dk : o == 'N' ? pk * (1 - dk) : 1 - pk;
            } else {
                const double qk = at(k == 0 ? P1N : P2N, j);
                e *= o == 'C' ? 0 : o == 'N' ? qk : 1 - qk;
            }
        }
        return e;
    };
    auto classProbability = [&](int state, int j, bool calf, bool any) {
        double sum = 0;
        for (int c = 1; c < kPairOutcomeCount; ++c)
            if (any || pairHasCalf(c) == calf) sum += emit(state, j, c);
        return sum;
    };
    auto move = [&](int from, int to, int t) {
        if (from == 2) return to == 2 ? 1.0 : 0.0;
        const double s = at(from == 0 ? SrvC : SrvN, t), psi = at(from == 0 ? PsiCC : PsiNC, t);
        return to == 2 ? 1 - s : to == 0 ? s * psi : s * (1 - psi);
    };
    int f = 0;
    while (h.years[static_cast<size_t>(f)] == O00) ++f;
    const int first = h.years[static_cast<size_t>(f)];
    const bool calf = pairHasCalf(first);
    double start[2];
    if (type == DataType::Standard) {
        if (!calf && f == Y - 1) return 1;
        const double pi = calf ? 1 : at(PiOrAlpha, f);
        start[0] = pi * emit(0, f, first) / classProbability(0, f, calf, false);
        start[1] = pi == 1 ? 0 : (1 - pi) * emit(1, f, first) / classProbability(1, f, calf, false);
    } else {
        const double alpha = at(PiOrAlpha, f);
        start[0] = alpha * emit(0, f, first) / classProbability(0, f, false, true);
        start[1] = (1 - alpha) * emit(1, f, first) / classProbability(1, f, false, true);
    }
    double total = 0;
    const int steps = Y - 1 - f;
    int paths = 1;
    for (int k = 0; k < steps; ++k) paths *= 3;
    for (int s0 = 0; s0 < 2; ++s0)
        for (int path = 0; path < paths; ++path) {
            double p = start[s0];
            int state = s0;
            for (int j = f + 1, m = path; j < Y; ++j, m /= 3) {
                const int next = m % 3;
                p *= move(state, next, j - 1) * emit(next, j, h.years[static_cast<size_t>(j)]);
                state = next;
            }
            total += p;
        }
    return total;
}

TEST(HistoryLikelihood, ForwardAlgorithmEqualsTheSumOverStatePaths) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        const EngineInput in = historyInput(4, type);
        const Model model(in);
        const RealTable r = randomReals(in, 7);
        const std::vector<double> p = model.historyProbabilities(r);
        for (size_t k = 0; k < in.histories.size(); ++k) {
            const double expected = bruteForce(in.histories[k], r, type);
            ASSERT_NEAR(p[k], expected, 1e-14 + 1e-12 * expected)
                << kTypeNames[static_cast<int>(type)] << ", history " << k;
        }
    }
}

// A long history is rescaled on its way; its ln L stays that of the unscaled product.
TEST(HistoryLikelihood, LongHistoriesDoNotUnderflow) {
    const int Y = 400;
    EngineInput in = testing::makeInput(Y, DataType::Standard, 1);
    in.pim[PsiCC].assign(Y - 1, 0);
    in.pim[SrvC].assign(Y - 1, 1);
    in.pim[PsiNC].assign(Y - 1, 1);
    in.pim[SrvN].assign(Y - 1, 1);
    in.pim[PiOrAlpha].assign(Y - 1, 1);
    for (int p = P1C; p < kParamCount; ++p) in.pim[static_cast<size_t>(p)].assign(Y, 1);
    HistoryLine h;
    h.count = 1;
    for (int j = 0; j < Y; ++j) h.years.push_back(j % 2 == 0 ? OC0 : ON0);
    in.histories = {h};
    const Model model(in);
    // Every real 0.5, PSI-CC 0: each C0 is a breeder's (a1 z2 = 1/8), each N0 after it a
    // non-breeder's (q1 (1 - q2) = 1/4); year 1 gives (1/8) / P(C | breeder) = (1/8) / (7/16),
    // each breeder-to-non-breeder year 1/2 * 1/4, each non-breeder-to-breeder year 1/4 * 1/8.
    const double lnL = model.logLikelihood(std::vector<double>{0.0});
    const double expected = std::log(2.0 / 7.0) + 200 * std::log(0.125) + 199 * std::log(1.0 / 32);
    ASSERT_LT(expected, -745.0);  // the product itself is below the smallest double
    EXPECT_NEAR(lnL, expected, 1e-12 * std::abs(expected));
}

struct ParseCase {
    const char* name;
    const char* data;   // the data lines of a 3-year standard input
    const char* error;  // "" when it parses
    long line;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

std::string standardInput(const std::string& data) {
    return "proc model addcell strata=2 nyrs=3 npar=10;\n" + data +
           "PROC ESTIMATE NAME=M;\nPIM;\nPSI-CC; 0 0;\nSRV-C; 1 1;\nPSI-NC; 2 2;\nSRV-N; 3 3;\nPI; 4 4;\n"
           "P1-C; 5 5 5;\nP2-C; 5 5 5;\nP1-N; 6 6 6;\nP2-N; 6 6 6;\nDLT1-C; 7 7 7;\nDLT2-C; 7 7 7;\n"
           "design matrix rows=7 cols=7 identity;\nPROC STOP;\n";
}

class HistoryParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HistoryParse, ReadsHistoriesAndNamesTheLineOfEachError) {
    const ParseCase& c = GetParam();
    const ParseOutcome out = parseInput(standardInput(c.data), "in.txt");
    if (std::string(c.error).empty()) {
        for (const Error& e : out.errors) ADD_FAILURE() << formatInputError(e);
        return;
    }
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_THAT(out.errors[0].message, HasSubstr(c.error));
    EXPECT_EQ(out.errors[0].line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryParse,
    ::testing::Values(
        ParseCase{"Valid", "HISTORY=2: CC N0 00;\nhistory=0.5: 00 0n NC;\n", "", 0},
        ParseCase{"TooFewYears", "HISTORY=2: CC N0 00;\nHISTORY=1: CC N0;\n", "3 years expected (nyrs=3), 2 found", 3},
        ParseCase{"TooManyYears", "HISTORY=1: CC N0 00 00;\n", "3 years expected (nyrs=3), 4 found", 2},
        ParseCase{"UnknownOutcome", "HISTORY=1: CC NX 00;\n", "year 2: 'NX' is not a year's outcome", 2},
        ParseCase{"NeverSeen", "HISTORY=4: 00 00 00;\n", "never seen", 2},
        ParseCase{"NegativeCount", "HISTORY=-1: CC 00 00;\n", "is negative", 2},
        ParseCase{"CohortAfterHistory", "HISTORY=1: CC 00 00;\nCOHORT=1: 0 0 0 0;\n", "not both", 3},
        ParseCase{"HistoryAfterCohort",
                  "COHORT=1:0 0 0 0;\nCOHORT=0:0 0 0 0;\nCOHORT=0:0 0 0 0;\nCOHORT=0:0 0;\nCOHORT=0:0 0;\n"
                  "COHORT=0:0 0;\nCOHORT=1:0 0 0 1;\nCOHORT=0:0 0;\nCOHORT=0:0 0 0 0;\nCOHORT=0:0 0;\n"
                  "COHORT=0:0 0 0 0;\nCOHORT=0:0 0;\nHISTORY=1: CC 00 00;\n",
                  "not both", 14}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryParse, KeepsCountsAndOutcomes) {
    const ParseOutcome out = parseInput(standardInput("HISTORY=2.5: CC N0 00;\nHISTORY=1: 0n nc cN;\n"), "in.txt");
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(out.input.histories.size(), 2u);
    EXPECT_TRUE(out.input.cohorts.empty());
    EXPECT_EQ(out.input.histories[0].count, 2.5);
    EXPECT_EQ(out.input.histories[0].years, (std::vector<std::uint8_t>{OCC, ON0, O00}));
    EXPECT_EQ(out.input.histories[1].years, (std::vector<std::uint8_t>{O0N, ONC, OCN}));
    EXPECT_EQ(out.input.histories[1].sourceLine, 3);
}

// A history the model makes impossible by its index-0 entries is an input error that names the
// line and says why, as a cohort cell's structural zero is.
TEST(HistoryCheck, ImpossibleAndUndefinedHistoriesAreInputErrors) {
    ParseOutcome out = parseInput(standardInput("HISTORY=2: CC 0C 00;\nHISTORY=3: CN N0 00;\n"), "in.txt");
    ASSERT_TRUE(out.ok());
    Model model(out.input);
    std::vector<Error> errors = checkModel(out.input, model);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 2);
    EXPECT_THAT(errors[0].message, HasSubstr("CC 0C 00"));
    EXPECT_THAT(errors[0].message, HasSubstr("a breeder seen with a calf in two successive years while PSI-CC is fixed"));

    // Non-breeders never seen in year 2 (P1-N, P2-N of year 2 fixed): a female first seen then
    // without a calf has no defined chance of being a breeder.
    std::string text = standardInput("HISTORY=1: 00 N0 C0;\nHISTORY=1: CC 00 00;\n");
    text.replace(text.find("P1-N; 6 6 6"), 11, "P1-N; 6 0 6");
    text.replace(text.find("P2-N; 6 6 6"), 11, "P2-N; 6 0 6");
    out = parseInput(text, "in.txt");
    ASSERT_TRUE(out.ok());
    model = Model(out.input);
    errors = checkModel(out.input, model);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 2);
    EXPECT_THAT(errors[0].message, HasSubstr("a non-breeder can never be seen in year 2"));
}

// ---- the restricted form against the cohort lines ----

// The cohort input and the history input of the same capture histories.
struct SameData {
    EngineInput cohorts, histories;
};

SameData fromRecords(const std::vector<std::string>& lines, int years, DataType type, bool weights = false) {
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    ConversionSettings settings;
    settings.years = years;
    settings.weights = weights;
    settings.dataType = type == DataType::Standard ? CaptureDataType::Standard : CaptureDataType::NoKnownNonBreeders;
    SameData d;
    auto summary = summarizeLines(records, settings);
    auto groups = groupHistories(records, settings);
    EXPECT_TRUE(summary.ok() && groups.ok());
    if (!summary.ok() || !groups.ok()) return d;
    ParseOutcome c = parseInput(writeEngineInput(*summary, settings), "cohorts.inp");
    ParseOutcome h = parseInput(writeHistoryInput(*groups, years, settings), "histories.inp");
    for (const Error& e : c.errors) ADD_FAILURE() << formatInputError(e);
    for (const Error& e : h.errors) ADD_FAILURE() << formatInputError(e);
    d.cohorts = c.input;
    d.histories = h.input;
    return d;
}

// The restricted history ln L against the cohort ln L of the same model at several points.
void expectRestrictedEqualsCohorts(SameData d, const std::string& what) {
    ASSERT_FALSE(d.histories.histories.empty()) << what;
    d.histories.historyForm = HistoryForm::Restricted;
    const Model cohorts(d.cohorts), histories(d.histories);
    std::mt19937 gen(5);
    std::normal_distribution<double> z(0.0, 1.0);
    for (int point = 0; point < 4; ++point) {
        std::vector<double> beta = d.cohorts.initialBeta;
        beta.resize(static_cast<size_t>(cohorts.columnCount()), 0.0);
        if (point > 0)
            for (double& b : beta) b += 0.7 * z(gen);
        const double expected = cohorts.logLikelihood(beta);
        if (!std::isfinite(expected)) {
            // A model that makes some counted cell impossible makes some history impossible.
            EXPECT_EQ(histories.logLikelihood(beta), expected) << what;
            return;
        }
        EXPECT_NEAR(histories.logLikelihood(beta), expected, 1e-9 * std::abs(expected)) << what << ", point " << point;
    }
    // The full form is another likelihood: it uses what the restricted one leaves out.
    d.histories.historyForm = HistoryForm::Full;
    EXPECT_NE(Model(d.histories).logLikelihood(d.cohorts.initialBeta), cohorts.logLikelihood(d.cohorts.initialBeta));
}

// The model of a parsed input, on both inputs of the same data.
void setModel(SameData& d, const EngineInput& model) {
    for (EngineInput* in : {&d.cohorts, &d.histories}) {
        in->pim = model.pim;
        in->designRows = model.designRows;
        in->designCols = model.designCols;
        in->identity = model.identity;
        in->design = model.design;
        in->initialBeta = model.initialBeta;
    }
}

std::vector<std::string> fileLines(const std::filesystem::path& path) {
    auto text = readFile(path);
    EXPECT_TRUE(text.ok()) << path;
    return text.ok() ? splitLines(*text) : std::vector<std::string>{};
}

// The reference inputs with the data they were made from, each with its own model (PIM and
// design), and every PIM entry free.
TEST(HistoryRestrictedForm, EqualsTheCohortLikelihoodOnTheReferenceInputs) {
    const std::filesystem::path data = KV_TEST_DATA_DIR;
    const std::filesystem::path examples = std::filesystem::path(KV_TEST_DATA_DIR) / ".." / ".." / "examples";
    struct Reference {
        std::filesystem::path records, input;
        int years;
        bool weights;
    };
    for (const Reference& r : {Reference{examples / "simdata.txt", examples / "modelinp.001", 5, false},
                               Reference{examples / "simdata.txt", examples / "modelinp.002", 5, false},
                               Reference{data / "caphist" / "example5.txt", data / "caphist" / "example5.inp", 3, false},
                               Reference{data / "caphist" / "weighted.txt", data / "caphist" / "example5.inp", 3, true}}) {
        auto text = readFile(r.input);
        ASSERT_TRUE(text.ok()) << r.input;
        const ParseOutcome reference = parseInput(*text, r.input.string());
        ASSERT_TRUE(reference.ok()) << r.input;
        for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
            SameData d = fromRecords(fileLines(r.records), r.years, type, r.weights);
            if (type == reference.input.type) {
                // The reference input's cohort lines are the converter's from these records.
                if (!r.weights) {
                    ASSERT_EQ(d.cohorts.cohorts.size(), reference.input.cohorts.size());
                    for (size_t k = 0; k < d.cohorts.cohorts.size(); ++k)
                        EXPECT_EQ(d.cohorts.cohorts[k].cells, reference.input.cohorts[k].cells) << r.input << " line " << k;
                }
                SameData own = d;
                setModel(own, reference.input);
                expectRestrictedEqualsCohorts(own, r.input.string());
            }
            EngineInput every = testing::makeInput(r.years, type, 1);
            const int K = testing::numberEveryEntry(every);
            EngineInput model = testing::makeInput(r.years, type, K);
            model.pim = every.pim;
            setModel(d, model);
            expectRestrictedEqualsCohorts(d, r.records.string() + ", " + kTypeNames[static_cast<int>(type)] + ", every entry free");
        }
    }
}

SameData simulatedData(DataType type, std::uint64_t seed, int years) {
    SimulationParameters rates;
    rates.years = years;
    rates.breeders = 400;
    rates.nonBreeders = 500;
    rates.survival = 0.85;
    rates.phiCC = 0.0;
    rates.phiNN = 0.6;
    rates.pC = 0.5;
    rates.pN = 0.4;
    rates.deltaC = 0.6;
    Mt19937Source source(seed);
    auto sim = simulate(rates, source);
    EXPECT_TRUE(sim.ok());
    return fromRecords(sim.ok() ? splitLines(sim->data) : std::vector<std::string>{}, years, type);
}

TEST(HistoryRestrictedForm, EqualsTheCohortLikelihoodOnSimulatedData) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders})
        for (std::uint64_t seed : {3u, 4u}) {
            SameData d = simulatedData(type, seed, 6);
            const std::string what = std::string(kTypeNames[static_cast<int>(type)]) + ", seed " + std::to_string(seed);
            EngineInput model = testing::makeInput(6, type, 1);
            testing::matchSimulation(model);
            setModel(d, model);
            expectRestrictedEqualsCohorts(d, what + ", the simulation's model");
            EngineInput every = testing::makeInput(6, type, 1);
            const int K = testing::numberEveryEntry(every);
            model = testing::makeInput(6, type, K);
            model.pim = every.pim;
            setModel(d, model);
            expectRestrictedEqualsCohorts(d, what + ", every entry free");
        }
}

// AICc's n: the sightings before the last year, the releases of the cohort lines of the same data.
TEST(HistoryResults, SampleSizeIsTheCohortLinesReleases) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        const SameData d = simulatedData(type, 8, 5);
        EXPECT_GT(releaseCount(d.cohorts), 0.0);
        EXPECT_EQ(releaseCount(d.histories), releaseCount(d.cohorts));
    }
}

// The exact derivatives of the full-history ln L against differences of ln L and of the
// gradient.
TEST(HistoryLikelihood, GradientAndHessianMatchFiniteDifferences) {
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        SameData d = simulatedData(type, 9, 4);
        EngineInput in = d.histories;
        const int K = testing::numberEveryEntry(in);
        EngineInput shaped = testing::makeInput(4, type, K);
        shaped.pim = in.pim;
        shaped.histories = in.histories;
        const Model model(shaped);
        std::mt19937 gen(23);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> beta(static_cast<size_t>(K));
        for (double& b : beta) b = u(gen);
        testing::expectDerivativesMatchDifferences(model, beta);
    }
}

// The listing of a history input says which likelihood it used; a cohort input's says nothing of
// it (its listing stays as it was); the results file says it for both. An impossible history
// stops the Engine with exit status 2.
TEST(HistoryEngine, ListingNamesTheFullHistoryLikelihood) {
    const std::string data = "HISTORY=20: CC N0 00;\nHISTORY=7: 0N 00 C0;\nHISTORY=12: CN NN 0C;\n"
                             "HISTORY=9: N0 CC 00;\nHISTORY=5: 00 0C N0;\nHISTORY=4: NN NN N0;\n";
    EngineTextResult r = runEngineText({standardInput(data), "in.txt", "out.txt", {"profile=off"}, {}});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_THAT(r.listing, HasSubstr("Likelihood:         full-history likelihood"));
    EXPECT_THAT(r.listing, HasSubstr("History lines:      6 (57 females)"));
    EXPECT_THAT(r.listing, HasSubstr("not computed for HISTORY lines"));
    EXPECT_THAT(r.results, HasSubstr("\"data_type\": \"standard\",\n \"likelihood\": \"full-history\",\n"));

    r = runEngineText({standardInput(data + "HISTORY=1: CC CC 00;\n"), "in.txt", "out.txt", {}, {}});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.errors, HasSubstr("in.txt:8: error: the HISTORY line CC CC 00 of 1 females"));

    auto cohort = readFile(std::filesystem::path(KV_TEST_DATA_DIR) / ".." / ".." / "examples" / "modelinp.001");
    ASSERT_TRUE(cohort.ok());
    r = runEngineText({*cohort, "modelinp.001", "modelout.001", {"profile=off"}, {}});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_THAT(r.listing, ::testing::Not(HasSubstr("Likelihood:")));
    EXPECT_THAT(r.listing, HasSubstr("Cohort lines:"));
    EXPECT_THAT(r.results, HasSubstr("\"likelihood\": \"cohort\""));
}

}  // namespace
}  // namespace kv::fit
