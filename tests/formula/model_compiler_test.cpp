// The compiler against PIMs and designs worked by hand for three years (tests/data/fitter/
// standard3.inp: PSI-CC 0 0; SRV-C 1 1; PSI-NC 2 2; SRV-N 3 3; PI 4 5; the four capture rows 6;
// DLT1-C 7; DLT2-C 8; identity design; initial .95 .6 .95 .4 .5 .1).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/textfile.h"
#include "enginefiles/model_set.h"
#include "formula/model_compiler.h"

namespace kv {
namespace {

std::string standard3() {
    auto text = readFile(std::string(KV_TEST_DATA_DIR) + "/fitter/standard3.inp");
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::string();
}

using Pim = std::array<std::vector<long long>, kFormulaRowCount>;
using Design = std::vector<std::vector<double>>;

struct Case {
    const char* description;
    Pim pim;
    Design design;
    std::vector<std::string> names;
};

double logit(double p) { return std::log(p / (1 - p)); }

TEST(ModelCompiler, FormulasGiveTheirPimAndDesign) {
    const Case cases[] = {
        // Time on one row: the intercept is entry 1, time2 the second entry's difference. The
        // rows left alone keep an identity column per index, numbered by first use in PIM order.
        {"SRV-C ~ time",
         {{{0, 0}, {1, 2}, {3, 3}, {4, 4}, {5, 6}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {8, 8, 8}, {9, 9, 9}}},
         {{1, 0, 0, 0, 0, 0, 0, 0, 0},
          {1, 1, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 1, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 1, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 1, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 0, 0, 0, 1}},
         {"SRV-C:(Intercept)", "SRV-C:time2", "PSI-NC:input2", "SRV-N:input3", "PI:input4", "PI:input5",
          "P1-C:input6", "DLT1-C:input7", "DLT2-C:input8"}},
        // Two rows sharing a time effect with a constant difference: SRV-C is the baseline, and
        // SRV-N's entries come after PSI-NC's in the numbering.
        {"SRV-C, SRV-N ~ state + time\n"
         "PSI-NC = 0\nPI ~ 1\nP1-C, P2-C, P1-N, P2-N ~ 1\nDLT1-C ~ trend\nDLT2-C ~ same(DLT1-C)",
         {{{0, 0}, {1, 2}, {0, 0}, {3, 4}, {5, 5}, {6, 6, 6}, {6, 6, 6}, {6, 6, 6}, {6, 6, 6}, {7, 8, 9}, {7, 8, 9}}},
         {{1, 0, 0, 0, 0, 0, 0},
          {1, 0, 1, 0, 0, 0, 0},
          {1, 1, 0, 0, 0, 0, 0},
          {1, 1, 1, 0, 0, 0, 0},
          {0, 0, 0, 1, 0, 0, 0},
          {0, 0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 1, 1},
          {0, 0, 0, 0, 0, 1, 2}},
         {"SRV-C,SRV-N:(Intercept)", "SRV-C,SRV-N:stateSRV-N", "SRV-C,SRV-N:time2", "PI:(Intercept)",
          "P1-C,P2-C,P1-N,P2-N:(Intercept)", "DLT1-C:(Intercept)", "DLT1-C:trend"}},
        // Rows of different lengths on one line: time runs to the longest row; additive terms
        // add their columns entry by entry.
        {"PSI-CC, PSI-NC, SRV-C, SRV-N, PI = 0\nP1-C, P1-N ~ time + state\nP2-C, P2-N, DLT1-C, DLT2-C = 0",
         {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 2, 3}, {0, 0, 0}, {4, 5, 6}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
         {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 0}, {1, 0, 0, 1}, {1, 1, 0, 1}, {1, 0, 1, 1}},
         {"P1-C,P1-N:(Intercept)", "P1-C,P1-N:time2", "P1-C,P1-N:time3", "P1-C,P1-N:stateP1-N"}},
    };
    const std::string input = standard3();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        CompileOutcome out = compileModelText(input, "standard3.inp", c.description, nullptr);
        ASSERT_TRUE(out.ok()) << (out.errors.empty() ? "" : out.errors[0].message);
        EXPECT_EQ(out.model->pim, c.pim);
        EXPECT_EQ(out.model->design, c.design);
        EXPECT_EQ(out.model->columnNames, c.names);
    }
}

TEST(ModelCompiler, KeptColumnsStartFromTheInputsValuesOnTheLogitScale) {
    CompileOutcome out = compileModelText(standard3(), "standard3.inp", "SRV-C ~ time", nullptr);
    ASSERT_TRUE(out.ok());
    const std::vector<double>& v = out.model->initial;
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_NEAR(v[2], logit(.6), 1e-12);   // PSI-NC's old index 2
    EXPECT_NEAR(v[3], logit(.95), 1e-12);  // SRV-N's old index 3
    EXPECT_NEAR(v[4], logit(.4), 1e-12);
    EXPECT_NEAR(v[5], logit(.5), 1e-12);
    EXPECT_NEAR(v[6], logit(.1), 1e-12);
    EXPECT_EQ(v[7], 0.0);  // index 7: no value given
}

// The written input reads back as the model: the reader of the desktop and model sets finds
// the same PIM, design, names and starting values, and NPAR and NAME= follow the model.
TEST(ModelCompiler, WrittenInputReadsBackAsTheModel) {
    CompileOutcome out =
        compileModelText(standard3(), "standard3.inp", "SRV-C, SRV-N ~ state + time  # additive\nPI ~ 1", nullptr);
    ASSERT_TRUE(out.ok());
    const CompiledModel& m = *out.model;
    EXPECT_EQ(m.name, "SRV-C,SRV-N~state+time PI~1");
    auto back = readInputModel(m.text, "built");
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_FALSE(back->identity);
    EXPECT_EQ(back->design, m.design);
    EXPECT_EQ(back->columnNames, m.columnNames);
    for (std::size_t r = 0; r < kFormulaRowCount; ++r) EXPECT_EQ(back->rows[r].indices, m.pim[r]);
    EXPECT_NE(m.text.find("npar=" + std::to_string(m.parameterCount()) + ";"), std::string::npos);
    EXPECT_NE(m.text.find("NAME=SRV-C,SRV-N~state+time PI~1;"), std::string::npos);
    EXPECT_NE(m.text.find("COHORT=2:1 0 0 1 ;"), std::string::npos);  // the data stay
    // The source's marker named the source model ('MOD1'): the built one names itself.
    EXPECT_NE(m.text.find("PROC STOP /* MODELNAME='SRV-C,SRV-N~state+time PI~1' */;"), std::string::npos);
    EXPECT_EQ(m.text.find("MOD1"), std::string::npos);

    // Compiling the written input again (every row named) gives the same input.
    CompileOutcome again = compileModelText(m.text, "built", "SRV-C, SRV-N ~ state + time\nPI ~ 1", nullptr);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.model->text, m.text);
}

// A built model is an input for analysis: the input's NOVAR is left out, with a comment before
// PROC ESTIMATE, unless kept; the two texts differ in nothing else.
TEST(ModelCompiler, NovarOfTheInputIsLeftOutUnlessKept) {
    const std::string input = standard3();
    ASSERT_NE(input.find("PROC ESTIMATE NOVAR "), std::string::npos);
    CompileOutcome out = compileModelText(input, "standard3.inp", "PI ~ trend", nullptr);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(out.model->novarLeftOut);
    EXPECT_NE(out.model->text.find(std::string(kNovarLeftOutComment) + "\r\nPROC ESTIMATE MAXFN=64000 NSIG=9 NAME=PI~trend;"),
              std::string::npos)
        << out.model->text;
    EXPECT_EQ(out.model->text.find("NOVAR MAXFN"), std::string::npos);

    CompileOutcome kept = compileModelText(input, "standard3.inp", "PI ~ trend", nullptr, {}, NovarChoice::Keep);
    ASSERT_TRUE(kept.ok());
    EXPECT_FALSE(kept.model->novarLeftOut);
    EXPECT_EQ(kept.model->text.find(kNovarLeftOutComment), std::string::npos);
    std::string expected = kept.model->text;
    expected.replace(expected.find("PROC ESTIMATE NOVAR "), 20,
                     std::string(kNovarLeftOutComment) + "\r\nPROC ESTIMATE ");
    EXPECT_EQ(out.model->text, expected);
}

// A general input: a kept row keeps its design rows over the columns it uses, and their names.
TEST(ModelCompiler, RowsOfAGeneralInputKeepTheirColumns) {
    CompileOutcome first =
        compileModelText(standard3(), "standard3.inp", "DLT1-C, DLT2-C ~ state + trend", nullptr);
    ASSERT_TRUE(first.ok());
    CompileOutcome out = compileModelText(first.model->text, "built", "SRV-C ~ trend\nDLT2-C = 0", nullptr);
    ASSERT_TRUE(out.ok()) << out.errors[0].message;
    const CompiledModel& m = *out.model;
    const std::vector<std::string> names = {"SRV-C:(Intercept)", "SRV-C:trend", "PSI-NC:input2", "SRV-N:input3",
                                            "PI:input4", "PI:input5", "P1-C:input6",
                                            "DLT1-C,DLT2-C:(Intercept)", "DLT1-C,DLT2-C:trend"};
    EXPECT_EQ(m.columnNames, names);
    EXPECT_EQ(m.pim[9], (std::vector<long long>{8, 9, 10}));
    EXPECT_EQ(m.pim[10], (std::vector<long long>{0, 0, 0}));
    EXPECT_EQ(m.design[9], (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 1, 2}));
    // The state column acts on DLT2-C alone, which is now fixed: it is not carried over.
    EXPECT_EQ(m.design.size(), 10u);
}

// No-known-non-breeders data: the fifth row is ALPHA, one entry a year, and either name finds it.
TEST(ModelCompiler, AlphaRowIsNamedAsTheInputNamesIt) {
    std::string input = standard3();
    input.replace(input.find("PI; 4 5;"), 8, "ALPHA; 4 5 5;");
    CompileOutcome out = compileModelText(input, "in", "PI ~ trend", nullptr);
    ASSERT_TRUE(out.ok()) << out.errors[0].message;
    EXPECT_EQ(out.model->columnNames[3], "ALPHA:(Intercept)");
    EXPECT_EQ(out.model->columnNames[4], "ALPHA:trend");
    EXPECT_EQ(out.model->pim[4], (std::vector<long long>{4, 5, 6}));
    EXPECT_NE(out.model->text.find("\r\nALPHA; 4 5 6;\r\n"), std::string::npos);

    CompileOutcome bad = compileModelText(input, "in", "alpha ~ same(SRV-C)", nullptr);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.errors[0].message.find("ALPHA has 3 entries and SRV-C has 2"), std::string::npos)
        << bad.errors[0].message;
}

CovariateTable table(const char* csv) {
    auto t = parseCovariates(csv, "cov.csv");
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().describe());
    return t.ok() ? *t : CovariateTable{};
}

TEST(ModelCompiler, CovariatesTakeTheEntrysYearOrALaggedOne) {
    // 2000 precedes the study, which starts in 2001.
    const CovariateTable cov = table("year,prey,ice\n2000,8,1\n2001,1,0\n2002,2,1\n2003,4,NA\n");
    CovariateOptions raw;
    raw.firstYear = 2001;
    raw.standardise = false;
    const std::string input = standard3();
    CompileOutcome out = compileModelText(input, "in", "PSI-CC ~ lag(prey,-1)\nPSI-NC ~ prey\nSRV-N ~ lag(prey, 1)", &cov, raw);
    ASSERT_TRUE(out.ok()) << out.errors[0].message;
    const CompiledModel& m = *out.model;
    auto row = [&](int r, std::size_t e) { return m.design[static_cast<std::size_t>(m.pim[static_cast<std::size_t>(r)][e] - 1)]; };
    // Columns in PIM order: PSI-CC's two, SRV-C's kept one, PSI-NC's two, SRV-N's two, ...
    EXPECT_EQ(m.columnNames[1], "PSI-CC:lag(prey,-1)");
    EXPECT_EQ(m.columnNames[3], "PSI-NC:(Intercept)");
    EXPECT_EQ(m.columnNames[4], "PSI-NC:prey");
    EXPECT_EQ(m.columnNames[6], "SRV-N:lag(prey,1)");
    EXPECT_EQ(row(0, 0)[1], 2.0);  // a lead of one year: the interval's end, 2002
    EXPECT_EQ(row(0, 1)[1], 4.0);
    EXPECT_EQ(row(2, 0)[4], 1.0);  // interval 2001-2002 takes 2001
    EXPECT_EQ(row(2, 1)[4], 2.0);
    EXPECT_EQ(row(3, 0)[6], 8.0);  // lag 1: 2000
    EXPECT_EQ(row(3, 1)[6], 1.0);
    EXPECT_EQ(row(3, 1)[4], 0.0);  // not PSI-NC's column
    ASSERT_EQ(m.covariates.size(), 1u);
    EXPECT_FALSE(m.covariates[0].standardised);

    // Standardised over the study years 2001-2003 (1, 2, 4): mean 7/3, SD sqrt(7/3).
    CovariateOptions z;
    z.firstYear = 2001;
    CompileOutcome s = compileModelText(input, "in", "PSI-NC ~ prey", &cov, z);
    ASSERT_TRUE(s.ok());
    const double mean = 7.0 / 3, sd = std::sqrt(7.0 / 3);
    EXPECT_NEAR(s.model->covariates[0].mean, mean, 1e-12);
    EXPECT_NEAR(s.model->covariates[0].sd, sd, 1e-12);
    const auto& d = s.model->design;
    const auto& pim = s.model->pim[2];
    EXPECT_NEAR(d[static_cast<std::size_t>(pim[0] - 1)][2], (1 - mean) / sd, 1e-9);
    EXPECT_NEAR(d[static_cast<std::size_t>(pim[1] - 1)][2], (2 - mean) / sd, 1e-9);
    EXPECT_NE(s.model->text.find("/* covariate prey: standardised"), std::string::npos);

    // Without --first-year the file's first row is year 1: 2000 to 2002.
    CompileOutcome byFile = compileModelText(input, "in", "PSI-NC ~ prey", &cov, CovariateOptions{std::nullopt, false});
    ASSERT_TRUE(byFile.ok());
    EXPECT_EQ(byFile.model->design[static_cast<std::size_t>(byFile.model->pim[2][0] - 1)][2], 8.0);
}

// Standardised values do not depend on the covariate's unit: values near the largest double give
// the same design as small ones, with no overflow to inf or NaN.
TEST(ModelCompiler, HugeCovariatesStandardiseLikeSmallOnes) {
    const CovariateTable small = table("year,prey\n2001,1\n2002,2\n2003,4\n");
    const CovariateTable huge = table("year,prey\n2001,1e307\n2002,2e307\n2003,4e307\n");
    CompileOutcome a = compileModelText(standard3(), "in", "PSI-NC ~ prey", &small);
    CompileOutcome b = compileModelText(standard3(), "in", "PSI-NC ~ prey", &huge);
    ASSERT_TRUE(a.ok() && b.ok());
    for (std::size_t e = 0; e < 2; ++e) {
        const double x = a.model->design[static_cast<std::size_t>(a.model->pim[2][e] - 1)][2];
        const double y = b.model->design[static_cast<std::size_t>(b.model->pim[2][e] - 1)][2];
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_NEAR(x, y, 1e-12);
    }
    EXPECT_EQ(b.model->text.find("nan"), std::string::npos);
    EXPECT_EQ(b.model->text.find("inf"), std::string::npos);
}

struct ErrorCase {
    const char* description;
    long line;
    const char* word;
    const char* says;
};

TEST(ModelCompiler, ErrorsNameTheLineAndTheWord) {
    const CovariateTable cov =
        table("year,prey,flat,gap,huge\n2001,1,5,1,1.7e308\n2002,2,5,,-1.7e308\n2003,4,5,3,-1.7e308\n");
    const ErrorCase cases[] = {
        {"P1-C ~ same(SRV-C)", 1, "SRV-C", "3 entries and SRV-C has 2"},
        {"SRV-C ~ same(SRV-N)\nSRV-N ~ same(SRV-C)", 1, "SRV-N", "circle"},
        {"\nSRV-C ~ time + tme", 2, "tme", "unknown term or covariate 'tme' (cov.csv has: prey, flat, gap, huge)"},
        {"SRV-C ~ flat", 1, "flat", "does not vary over the study years 2001 to 2003"},
        {"P1-C ~ gap", 1, "gap", "no value of 'gap' for the year 2002, which P1-C entry 2"},
        {"P1-C ~ lag(prey, 1)", 1, "lag(prey,1)", "for the year 2000 (the year is not in the file)"},
        {"SRV-C ~ huge", 1, "huge", "spreads too far for its standard deviation to be a number"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.description);
        CompileOutcome out = compileModelText(standard3(), "in", c.description, &cov);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.errors[0].line, c.line);
        EXPECT_EQ(out.errors[0].word, c.word);
        EXPECT_NE(out.errors[0].message.find(c.says), std::string::npos) << out.errors[0].message;
    }
    CompileOutcome noFile = compileModelText(standard3(), "in", "SRV-C ~ prey", nullptr);
    ASSERT_FALSE(noFile.ok());
    EXPECT_NE(noFile.errors[0].message.find("no covariate file was given"), std::string::npos);
}

}  // namespace
}  // namespace kv
