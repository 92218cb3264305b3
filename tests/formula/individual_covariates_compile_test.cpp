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

}  // namespace
}  // namespace kv
