// Formula terms that name an individual covariate of the input: the design cell names it, for
// main effects, shared lines and beside year covariates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/textfile.h"
#include "formula/model_compiler.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// tests/data/fitter/standard3.inp (3 years, identity design) with an individual covariate
// statement after its model statement.
std::string withCovariates() {
    auto text = readFile(std::string(KV_TEST_DATA_DIR) + "/fitter/standard3.inp");
    EXPECT_TRUE(text.ok());
    std::string s = text.ok() ? *text : std::string();
    const std::size_t end = s.find(";", s.find("proc model")) + 1;
    return s.insert(end, "\r\nindividual covariates injury age;");
}

struct CompileCase {
    const char* description;
    const char* expected;  // a part of the compiled text, or of the error
    bool error;
};

TEST(IndividualCovariateTerms, CellsNameTheCovariate) {
    auto years = parseCovariates("year,prey,injury\n2001,1\n2002,2\n2003,4\n", "years.csv");
    ASSERT_FALSE(years.ok());  // a row with too few cells; the file below is the one used
    years = parseCovariates("year,prey\n2001,1\n2002,2\n2003,4\n", "years.csv");
    ASSERT_TRUE(years.ok());
    auto clash = parseCovariates("year,injury\n2001,1\n2002,2\n2003,4\n", "clash.csv");
    ASSERT_TRUE(clash.ok());
    const CompileCase cases[] = {
        // One column whose cell names the covariate; the SRV-C entries share the row.
        {"SRV-C ~ injury", "SRV-C; 1 1;", false},
        {"SRV-C ~ injury", "1 injury 0 0 0 0 0 0 0;", false},
        {"SRV-C ~ injury", "design names 'SRV-C:(Intercept)' 'SRV-C:injury'", false},
        // Two rows sharing the slope: both rows carry the name in one column.
        {"SRV-C, SRV-N ~ state + age", "1 0 age 0", false},
        {"SRV-C, SRV-N ~ state + age", "1 1 age 0", false},
        // Beside a year covariate (standardised over 1, 2, 4): a row per interval, the name in each.
        {"PSI-NC ~ prey + injury", "1 -0.8728715609 injury", false},
        {"PSI-NC ~ prey + injury", "1 -0.2182178902 injury", false},
        {"SRV-C ~ lag(injury, 1)", "lag() reads year covariates", true},
    };
    for (const CompileCase& c : cases) {
        const CompileOutcome out = compileModelText(withCovariates(), "in.inp", c.description, &*years);
        if (c.error) {
            ASSERT_FALSE(out.ok()) << c.description;
            EXPECT_THAT(out.errors[0].message, HasSubstr(c.expected)) << c.description;
            continue;
        }
        ASSERT_TRUE(out.ok()) << c.description << ": " << out.errors[0].message;
        EXPECT_THAT(out.model->text, HasSubstr(c.expected)) << c.description << "\n" << out.model->text;
    }
    const CompileOutcome both = compileModelText(withCovariates(), "in.inp", "SRV-C ~ injury", &*clash);
    ASSERT_FALSE(both.ok());
    EXPECT_THAT(both.errors[0].message, HasSubstr("'injury' is both a year covariate (clash.csv) and an individual"));
}

// standard3.inp with three HISTORY lines in place of its cohort lines: injury (fixed, numeric),
// site (fixed, a category of levels A, B, C), age (by year, "." before the first sighting).
std::string withHistories() {
    auto text = readFile(std::string(KV_TEST_DATA_DIR) + "/fitter/standard3.inp");
    EXPECT_TRUE(text.ok());
    std::string s = text.ok() ? *text : std::string();
    const std::size_t begin = s.find("COHORT");
    const std::size_t end = s.find("PROC ESTIMATE");
    return s.replace(begin, end - begin,
                     "individual covariates injury site age;\r\n"
                     "HISTORY=1: CN 00 0C / injury 0.5 / site B / age . 1 2;\r\n"
                     "HISTORY=2: 00 CN NN / injury -1 / site A / age . 2 3;\r\n"
                     "HISTORY=1: NN CN 00 / site C / injury 0 / age 1 2 3;\r\n\r\n");
}

// Factors and interactions, of year covariates (numbers in the cells) and of female covariates
// (cells naming covariates the compiler adds to every HISTORY line, the categories left out).
TEST(IndividualCovariateTerms, FactorsAndInteractions) {
    auto years = parseCovariates("year,prey,regime,flat\n2001,1,1,3\n2002,2,2,3\n2003,4,1,3\n", "years.csv");
    ASSERT_TRUE(years.ok());
    const CompileCase cases[] = {
        // A female factor: the first level (A) the baseline, one 0/1 covariate per other level.
        {"SRV-C ~ factor(site)", "design names 'SRV-C:(Intercept)' 'SRV-C:factor(site)B' 'SRV-C:factor(site)C'", false},
        {"SRV-C ~ factor(site)", "1 site.B site.C 0", false},
        {"SRV-C ~ factor(site)", "individual covariates injury age site.B site.C;", false},
        {"SRV-C ~ factor(site)", "HISTORY=1: CN 00 0C / injury 0.5 / age . 1 2 / site.B 1 / site.C 0;", false},
        {"SRV-C ~ factor(site)", "HISTORY=1: NN CN 00 / injury 0 / age 1 2 3 / site.B 0 / site.C 1;", false},
        // A category the model does not use is left out (the Engine reads numbers).
        {"SRV-C ~ injury", "individual covariates injury age;", false},
        {"SRV-C ~ injury", "HISTORY=2: 00 CN NN / injury -1 / age . 2 3;", false},
        // A numeric female covariate in factor(): its values are the levels, by year.
        {"SRV-C ~ factor(age)", "'SRV-C:factor(age)2' 'SRV-C:factor(age)3'", false},
        {"SRV-C ~ factor(age)", "HISTORY=2: 00 CN NN / injury -1 / age . 2 3 / age.2 . 1 0 / age.3 . 0 1;",
         false},
        // A year factor: 0/1 numbers, level 1 the baseline (regime 1, 2 in the two intervals).
        {"PSI-NC ~ factor(regime)", "'SRV-C:input1' 'PSI-NC:(Intercept)' 'PSI-NC:factor(regime)2'", false},
        {"PSI-NC ~ factor(regime)", "PSI-NC; 2 3;", false},
        {"PSI-NC ~ factor(regime)", "0 1 0 0 0 0 0 0 0;\r\n0 1 1 0 0 0 0 0 0;", false},
        // year x year: a number; year x female: NUMBER*NAME; x*y the main effects too.
        {"PSI-NC ~ prey:trend", "0 1 0 0 0 0 0 0 0;\r\n0 1 -0.2182178902 0", false},
        {"PSI-NC ~ prey*injury", "'PSI-NC:prey' 'PSI-NC:injury' 'PSI-NC:prey:injury'", false},
        {"PSI-NC ~ prey*injury", "1 -0.8728715609 injury -0.8728715609*injury", false},
        // female x female: the product, per year where one of them is by year.
        {"SRV-C ~ injury:age", "1 injury_x_age 0", false},
        {"SRV-C ~ injury:age", "/ age . 1 2 / injury_x_age . 0.5 1;", false},
        {"SRV-C ~ factor(site):injury", "/ site.B_x_injury 0.5 / site.C_x_injury 0;", false},
        {"SRV-C ~ factor(site):prey", "'SRV-C:factor(site)B:prey' 'SRV-C:factor(site)C:prey'", false},
        {"SRV-C ~ factor(regime):factor(site)", "'SRV-C:factor(regime)2:factor(site)B'", false},
        // Errors.
        {"SRV-C ~ site", "'site' is a category (its values are not numbers): write factor(site)", true},
        {"SRV-C ~ prey:site", "write factor(site)", true},
        {"SRV-C ~ factor(flat)", "'factor(flat)' has one value over the study years", true},
        {"SRV-C ~ factor(nosuch)", "unknown term or covariate 'nosuch'", true},
    };
    // Two levels that make one covariate name are an error, not one merged column.
    std::string clash = withHistories();
    clash.replace(clash.find("site B"), 6, "site a-b").replace(clash.find("site C"), 6, "site a_b");
    const CompileOutcome merged = compileModelText(clash, "in.inp", "SRV-C ~ factor(site)", &*years);
    ASSERT_FALSE(merged.ok());
    EXPECT_THAT(merged.errors[0].message, HasSubstr("two levels make the covariate name 'site.a_b'"));
    for (const CompileCase& c : cases) {
        const CompileOutcome out = compileModelText(withHistories(), "in.inp", c.description, &*years);
        if (c.error) {
            ASSERT_FALSE(out.ok()) << c.description;
            EXPECT_THAT(out.errors[0].message, HasSubstr(c.expected)) << c.description;
            continue;
        }
        ASSERT_TRUE(out.ok()) << c.description << ": " << out.errors[0].message;
        EXPECT_THAT(out.model->text, HasSubstr(c.expected)) << c.description << "\n" << out.model->text;
    }
    // Without categories or new covariates the data lines stay byte for byte.
    std::string numeric = withHistories();
    for (const std::string cut : {" / site B", " / site A", " / site C", " site"})
        numeric.erase(numeric.find(cut), cut.size());
    const CompileOutcome plain = compileModelText(numeric, "in.inp", "SRV-C ~ injury + age", &*years);
    ASSERT_TRUE(plain.ok()) << plain.errors[0].message;
    auto dataLines = [](const std::string& t) {
        const std::size_t begin = t.find("individual");
        return t.substr(begin, t.find("\r\n\r\n", begin) - begin);
    };
    EXPECT_EQ(dataLines(plain.model->text), dataLines(numeric));
}

}  // namespace
}  // namespace kv
