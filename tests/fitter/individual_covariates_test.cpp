// Individual covariates on HISTORY lines: the statement, the sections of a line, the design cells
// that name them, and the likelihood with each line's own reals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "fitter/engine_api.h"
#include "fitter/fit.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "model_fixtures.h"

namespace kv::fit {
namespace {

using ::testing::HasSubstr;

// A 3-year standard input: `declare` before the data, `design` the general design's rows (7 rows,
// 8 columns; column 8 is free for a covariate's slope).
std::string covariateInput(const std::string& declare, const std::string& data, const std::string& design) {
    return "proc model addcell strata=2 nyrs=3 npar=8;\n" + declare + data +
           "PROC ESTIMATE NAME=M;\nPIM;\nPSI-CC; 0 0;\nSRV-C; 1 1;\nPSI-NC; 2 2;\nSRV-N; 3 3;\nPI; 4 4;\n"
           "P1-C; 5 5 5;\nP2-C; 5 5 5;\nP1-N; 6 6 6;\nP2-N; 6 6 6;\nDLT1-C; 7 7 7;\nDLT2-C; 7 7 7;\n"
           "design matrix rows=7 cols=8;\n" +
           design + "PROC STOP;\n";
}

const char* kPlainDesign =
    "1 0 0 0 0 0 0 0;\n0 1 0 0 0 0 0 0;\n0 0 1 0 0 0 0 0;\n0 0 0 1 0 0 0 0;\n0 0 0 0 1 0 0 0;\n"
    "0 0 0 0 0 1 0 0;\n0 0 0 0 0 0 1 0;\n";
// SRV-C's row with a slope on injury.
const char* kInjuryDesign =
    "1 0 0 0 0 0 0 injury;\n0 1 0 0 0 0 0 0;\n0 0 1 0 0 0 0 0;\n0 0 0 1 0 0 0 0;\n0 0 0 0 1 0 0 0;\n"
    "0 0 0 0 0 1 0 0;\n0 0 0 0 0 0 1 0;\n";

struct ErrorCase {
    const char* name;
    const char* declare;
    const char* data;
    const char* design;
    const char* error;
    long line;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CovariateErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CovariateErrors, NameTheLineAndTheFault) {
    const ErrorCase& c = GetParam();
    const ParseOutcome out = parseInput(covariateInput(c.declare, c.data, c.design), "in.txt");
    if (std::string(c.error).empty()) {
        for (const Error& e : out.errors) ADD_FAILURE() << formatInputError(e);
        return;
    }
    ASSERT_FALSE(out.errors.empty());
    bool found = false;
    for (const Error& e : out.errors) found = found || (e.message.find(c.error) != std::string::npos && e.line == c.line);
    EXPECT_TRUE(found) << formatInputError(out.errors[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CovariateErrors,
    ::testing::Values(
        ErrorCase{"Valid", "individual covariates injury age.1;\n",
                  "HISTORY=2: 00 CC N0 / injury 1 / age.1 . 3 4;\nHISTORY=1: 0N NC CC / age.1 2 2.5 3 / injury 0;\n",
                  kInjuryDesign, "", 0},
        ErrorCase{"ValuesBeforeTheFirstSightingAreNotNeeded", "individual covariates x;\n",
                  "HISTORY=1: 00 0N 00 / x . 1 .;\n", kInjuryDesign, "not known ('.') in year 3", 3},
        ErrorCase{"UnknownNameInACell", "individual covariates injury;\n", "HISTORY=1: CC N0 00 / injury 1;\n",
                  "1 0 0 0 0 0 0 injurx;\n0 1 0 0 0 0 0 0;\n0 0 1 0 0 0 0 0;\n0 0 0 1 0 0 0 0;\n0 0 0 0 1 0 0 0;\n"
                  "0 0 0 0 0 1 0 0;\n0 0 0 0 0 0 1 0;\n",
                  "'injurx' is neither a number nor a declared individual covariate", 18},
        ErrorCase{"DeclaredTwice", "individual covariates injury injury;\n", "HISTORY=1: CC N0 00 / injury 1;\n",
                  kInjuryDesign, "'injury' is declared twice", 2},
        ErrorCase{"NotAName", "individual covariates 2x;\n", "HISTORY=1: CC N0 00;\n", kPlainDesign,
                  "'2x' is not a name", 2},
        ErrorCase{"SectionMissing", "individual covariates injury age;\n", "HISTORY=1: CC N0 00 / injury 1;\n",
                  kInjuryDesign, "no section for covariate 'age'", 3},
        ErrorCase{"SectionOfTheWrongLength", "individual covariates injury;\n", "HISTORY=1: CC N0 00 / injury 1 0;\n",
                  kInjuryDesign, "1 value (the same every year) or 3 (one per year) expected, 2 found", 3},
        ErrorCase{"SectionGivenTwice", "individual covariates injury;\n",
                  "HISTORY=1: CC N0 00 / injury 1 / injury 0;\n", kInjuryDesign, "'injury' is given twice", 3},
        ErrorCase{"UndeclaredSection", "individual covariates injury;\n", "HISTORY=1: CC N0 00 / injury 1 / age 3;\n",
                  kInjuryDesign, "'age' is not a declared individual covariate", 3},
        ErrorCase{"ValueNeededButNotKnown", "individual covariates injury;\n",
                  "HISTORY=1: 00 CN 0C / injury 0 1 .;\n", kInjuryDesign,
                  "covariate 'injury' is not known ('.') in year 3, a year from the female's first sighting (year 2)",
                  3},
        ErrorCase{"NotANumber", "individual covariates injury;\n", "HISTORY=1: CC N0 00 / injury yes;\n",
                  kInjuryDesign, "'yes' is neither a number nor '.'", 3},
        ErrorCase{"SectionWithoutDeclaration", "", "HISTORY=1: CC N0 00 / injury 1;\n", kPlainDesign,
                  "without an 'individual covariates' statement", 2},
        ErrorCase{"WithCohortLines", "individual covariates injury;\n",
                  "COHORT=1:0 0 0 0;\nCOHORT=0:0 0 0 0;\nCOHORT=0:0 0 0 0;\nCOHORT=0:0 0;\nCOHORT=0:0 0;\n"
                  "COHORT=0:0 0;\nCOHORT=1:0 0 0 1;\nCOHORT=0:0 0;\nCOHORT=0:0 0 0 0;\nCOHORT=0:0 0;\n"
                  "COHORT=0:0 0 0 0;\nCOHORT=0:0 0;\n",
                  kPlainDesign, "individual covariates with cohort lines", 2},
        ErrorCase{"AfterTheHistories", "", "HISTORY=1: CC N0 00;\nindividual covariates injury;\n", kPlainDesign,
                  "is out of place", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CovariateErrors, ANameCellNeedsAGeneralDesign) {
    std::string text = covariateInput("individual covariates injury;\n", "HISTORY=1: CC N0 00 / injury 1;\n", "");
    const std::string general = "design matrix rows=7 cols=8;\n";
    text.replace(text.find(general), general.size(), "design matrix rows=7 cols=7 identity;\n");
    const ParseOutcome out = parseInput(text, "in.txt");
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_THAT(out.errors[0].message, HasSubstr("individual covariates with an identity design matrix"));
    EXPECT_EQ(out.errors[0].line, 2);
}

// The design holds a covariate cell at the count-weighted mean of the values its row's entries
// use (from each female's first sighting on); the range covers those values only.
TEST(CovariateInput, DesignCellsAreAtTheMeansOfTheValuesUsed) {
    const ParseOutcome out =
        parseInput(covariateInput("individual covariates x;\n",
                                  "HISTORY=3: CC N0 00 / x 2;\nHISTORY=1: 00 0N CC / x 100 4 4;\n",
                                  "1 0 0 0 0 0 0 0.5*x;\n0 1 0 0 0 0 0 0;\n0 0 1 0 0 0 0 0;\n0 0 0 1 0 0 0 0;\n"
                                  "0 0 0 0 1 0 0 0;\n0 0 0 0 0 1 0 0;\n0 0 0 0 0 0 1 0;\n"),
                   "in.txt");
    ASSERT_TRUE(out.ok()) << formatInputError(out.errors[0]);
    const EngineInput& in = out.input;
    // SRV-C entries are years 1 and 2: year 1 has the first line only (2 x 3), year 2 both (2 x 3 + 4).
    EXPECT_DOUBLE_EQ(in.design[7], 0.5 * (2 * 3 + 2 * 3 + 4) / 7.0);
    ASSERT_EQ(in.covariateRanges.size(), 1u);
    EXPECT_EQ(in.covariateRanges[0].min, 2);
    EXPECT_EQ(in.covariateRanges[0].max, 4);  // 100 stands before the first sighting
}

// Random histories of Y years (seen at least once), each with a fixed covariate x and a by-year
// covariate z.
struct Female {
    std::vector<std::uint8_t> years;
    double x = 0;
    std::vector<double> z;
};

std::string historyText(const Female& f, bool withCovariates) {
    std::string line = "HISTORY=1:";
    for (std::uint8_t c : f.years) line += std::string(" ") + kPairOutcomeNames[c];
    if (withCovariates) {
        line += " / x " + formatNumber(f.x) + " / z";
        for (double v : f.z) line += " " + formatNumber(v);
    }
    return line + ";\n";
}

// A general design over Y years of either data type: every PIM row its own design row and column
// (PSI-CC fixed at 0 when `fixPsiCC`); `cells` (PIM row, cell) add a last column each, the cell in
// the design row of that PIM row.
std::string modelText(int years, DataType type, const std::vector<Female>& females,
                      const std::vector<std::pair<int, std::string>>& cells, bool withCovariates,
                      bool fixPsiCC = false) {
    const int shift = fixPsiCC ? 0 : 1;  // design row of PIM row p: p + shift
    const int rows = kParamCount - 1 + shift;
    const int cols = rows + static_cast<int>(cells.size());
    std::string text = "proc model addcell strata=2 nyrs=" + std::to_string(years) + ";\n";
    if (withCovariates) text += "individual covariates x z;\n";
    for (const Female& f : females) text += historyText(f, withCovariates);
    text += "PROC ESTIMATE NAME=M;\nPIM;\n";
    for (int p = 0; p < kParamCount; ++p) {
        text += std::string(paramName(p, type)) + ";";
        for (int t = 0; t < pimEntryCount(p, years, type); ++t)
            text += " " + std::to_string(p == PsiCC && fixPsiCC ? 0 : p + shift);
        text += ";\n";
    }
    text += "design matrix rows=" + std::to_string(rows) + " cols=" + std::to_string(cols) + ";\n";
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= rows; ++c) text += c == r ? "1 " : "0 ";
        for (const auto& [p, cell] : cells) text += (p + shift == r ? cell : std::string("0")) + " ";
        text += ";\n";
    }
    return text + "PROC STOP;\n";
}

std::vector<Female> randomFemales(int count, int years, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> outcome(0, kPairOutcomeCount - 1);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<Female> out;
    while (static_cast<int>(out.size()) < count) {
        Female f;
        for (int j = 0; j < years; ++j) f.years.push_back(static_cast<std::uint8_t>(outcome(gen)));
        if (std::all_of(f.years.begin(), f.years.end(), [](std::uint8_t c) { return c == O00; })) continue;
        f.x = normal(gen);
        for (int j = 0; j < years; ++j) f.z.push_back(normal(gen));
        out.push_back(f);
    }
    return out;
}

Model parsedModel(const std::string& text) {
    const ParseOutcome out = parseInput(text, "in.txt");
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : formatInputError(out.errors[0]));
    return Model(out.input);
}

// Covariates on survival (x), on detection and calf detection (z, by year) and on PI or ALPHA
// (x): the exact gradient and Hessian against differences, for both data types and both
// history forms.
TEST(CovariateLikelihood, GradientAndHessianMatchFiniteDifferences) {
    const std::vector<Female> females = randomFemales(40, 4, 5);
    const std::vector<std::pair<int, std::string>> cells = {
        {SrvC, "x"}, {SrvN, "-0.5*x"}, {P1C, "z"}, {Dlt2C, "z"}, {PiOrAlpha, "x"}, {PsiNC, "z"}};
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders})
        for (HistoryForm form : {HistoryForm::Full, HistoryForm::Restricted}) {
            ParseOutcome out = parseInput(modelText(4, type, females, cells, true), "in.txt");
            ASSERT_TRUE(out.ok()) << formatInputError(out.errors[0]);
            out.input.historyForm = form;
            const Model model(out.input);
            ASSERT_EQ(model.usedColumns().size(), 11u + cells.size());
            std::mt19937 gen(7);
            std::uniform_real_distribution<double> u(-0.8, 0.8);
            std::vector<double> beta(model.usedColumns().size());
            for (double& b : beta) b = u(gen);
            SCOPED_TRACE(std::string(type == DataType::Standard ? "standard" : "no-known-non-breeders") +
                         (form == HistoryForm::Full ? ", full" : ", restricted"));
            testing::expectDerivativesMatchDifferences(model, beta);
        }
}

// A covariate with one value for every female only rescales its column: ln L, its gradient and
// the reals (at the means) are those of the input where the cell is that number.
TEST(CovariateLikelihood, ACovariateTheSameForEveryFemaleChangesNothing) {
    std::vector<Female> females = randomFemales(30, 4, 11);
    for (Female& f : females) {
        f.x = 2.0;
        std::fill(f.z.begin(), f.z.end(), 0.5);
    }
    const Model with = parsedModel(modelText(4, DataType::Standard, females, {{SrvC, "0.5*x"}, {P1N, "z"}}, true));
    const Model without = parsedModel(modelText(4, DataType::Standard, females, {{SrvC, "1"}, {P1N, "0.5"}}, false));
    std::vector<double> beta(13);
    for (size_t j = 0; j < beta.size(); ++j) beta[j] = 0.1 * static_cast<double>(j) - 0.4;
    const LogLikDerivatives a = with.derivatives(beta, true), b = without.derivatives(beta, true);
    EXPECT_NEAR(a.value, b.value, 1e-11 * std::abs(b.value));
    ASSERT_EQ(a.gradient.size(), b.gradient.size());
    for (size_t j = 0; j < a.gradient.size(); ++j) EXPECT_NEAR(a.gradient[j], b.gradient[j], 1e-9);
    for (size_t j = 0; j < a.hessian.size(); ++j) EXPECT_NEAR(a.hessian[j], b.hessian[j], 1e-8);
    EXPECT_EQ(with.reals(beta), without.reals(beta));
}

// Histories drawn from the model with survival logit 1.2 + 1.0 x (x standard normal, fixed per
// female): the fit recovers the slope.
TEST(CovariateLikelihood, RecoversASimulatedSurvivalSlope) {
    const int years = 8;
    std::mt19937 gen(2024);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Female> females;
    for (int k = 0; k < 1500; ++k) {
        Female f;
        f.x = normal(gen);
        f.z.assign(years, 0.0);
        const double survival = invLogit(1.2 + 1.0 * f.x);
        const int entry = static_cast<int>(u(gen) * (years - 1));
        bool breeder = u(gen) < 0.5, alive = true;
        for (int j = 0; j < years; ++j) {
            if (j > entry && alive) {
                alive = u(gen) < survival;
                breeder = breeder ? false : u(gen) < 0.6;
            }
            if (j < entry || !alive) {
                f.years.push_back(O00);
                continue;
            }
            std::string pair;
            for (int k2 = 0; k2 < 2; ++k2) {
                const bool seen = u(gen) < (breeder ? 0.5 : 0.4);
                pair += !seen ? '0' : breeder && u(gen) < 0.7 ? 'C' : 'N';
            }
            int code = 0;
            while (pair != kPairOutcomeNames[code]) ++code;
            f.years.push_back(static_cast<std::uint8_t>(code));
        }
        if (std::any_of(f.years.begin(), f.years.end(), [](std::uint8_t c) { return c != O00; }))
            females.push_back(f);
    }
    // PSI-CC fixed at 0 as simulated; the slope's cell on both survival rows, in the last column.
    std::string text = modelText(years, DataType::Standard, females, {{SrvC, "x"}}, true, true);
    const std::string srvN = "\n0 0 1 0 0 0 0 0 0 0 0 ;";
    const size_t at = text.find(srvN);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, srvN.size(), "\n0 0 1 0 0 0 0 0 0 0 x ;");
    const ParseOutcome out = parseInput(text, "in.txt");
    ASSERT_TRUE(out.ok()) << formatInputError(out.errors[0]);
    const Model model(out.input);
    FitOptions options;
    options.profile = FitOptions::Profile::Off;
    const FitResult fit = fitModel(out.input, model, options);
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    EXPECT_NEAR(fit.beta[10], 1.0, 0.25);
    EXPECT_NEAR(fit.beta[0], 1.2, 0.3);
}

// The listing names the covariates and says where the reals stand; the results file lists them.
TEST(CovariateEngine, ListingAndResultsNameTheCovariates) {
    const std::string text = covariateInput("individual covariates injury;\n",
                                            "HISTORY=20: CC N0 00 / injury 0;\nHISTORY=7: 0N 00 C0 / injury 1;\n"
                                            "HISTORY=12: CN NN 0C / injury 1;\nHISTORY=9: N0 CC 00 / injury 0;\n"
                                            "HISTORY=5: 00 0C N0 / injury . 0 0;\nHISTORY=4: NN NN N0 / injury 1;\n",
                                            kInjuryDesign);
    const EngineTextResult r = runEngineText({text, "in.txt", "out.txt", {"profile=off"}, {}});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_THAT(r.listing, HasSubstr("    injury: 0 to 1\r\n"));
    EXPECT_THAT(r.listing, HasSubstr("the real parameters below are at the covariates'"));
    EXPECT_THAT(r.results, HasSubstr("\"individual_covariates\": [{\"name\":\"injury\",\"min\":0.0,\"max\":1.0}]"));
    EXPECT_THAT(r.results, HasSubstr("\"reals_at\": \"covariate means\""));
}

}  // namespace
}  // namespace kv::fit
