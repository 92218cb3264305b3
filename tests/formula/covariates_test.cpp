/*
 * Feeds small CSV texts to parseCovariates and checks both outcomes: a table of years, names and
 * optional cell values, or an error carrying file, line and message. The texts are inline, so
 * "c.csv" serves just as the name that errors report.
 */
#include <gtest/gtest.h>

#include "formula/covariates.h"

namespace kv {
namespace {

TEST(Covariates, ReadsYearsNamesAndMissingCells) {
    auto t = parseCovariates("year, prey ,\"ice\"\r\n1998,3.5,-1e-1\r\n\r\n1999,,NA\r\n1997, 2 ,0\r\n", "c.csv");
    ASSERT_TRUE(t.ok()) << t.error().describe();
    EXPECT_EQ(t->names, (std::vector<std::string>{"prey", "ice"}));
    EXPECT_EQ(t->years, (std::vector<long long>{1998, 1999, 1997}));
    // Values are indexed by row, then covariate, with the year column not counted: this is ice in
    // 1998.
    EXPECT_EQ(t->values[0][1], -0.1);
    EXPECT_FALSE(t->values[1][0].has_value());
    EXPECT_FALSE(t->values[1][1].has_value());
    EXPECT_EQ(t->values[2][0], 2.0);
    EXPECT_EQ(t->lines[2], 5);
    EXPECT_EQ(t->rowOfYear(1997), 2);
    EXPECT_EQ(t->column("ice"), 1);
}

TEST(Covariates, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* csv;
        // 1-based, header included; 0 when the text is empty and has no line to name.
        long line;
        const char* says;
    } cases[] = {
        {"", 0, "empty"},
        {"year\n2000\n", 1, "at least one covariate"},
        {"year,prey,prey\n", 1, "appears twice"},
        {"year,prey index\n", 1, "not a name a formula can use"},
        {"year,trend\n", 1, "a word of the model formulas"},
        {"year,prey\n2000,1\n2000,2\n", 3, "the year 2000 appears twice (also on line 2)"},
        {"year,prey\n2000.5,1\n", 2, "not a whole number"},
        {"year,prey\n1e19,1\n", 2, "the year '1e19' is not a whole number"},
        {"year,prey\n-1e300,1\n", 2, "is not a whole number"},
        {"year,prey\n2000,0,6\n", 2, "2 cells expected"},
        {"year,prey\n2000,0;6\n", 2, "year 2000, column prey: '0;6' is not a number"},
        {"year,prey\n", 1, "no years"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        auto t = parseCovariates(c.csv, "c.csv");
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(t.error().file, "c.csv");
        EXPECT_EQ(t.error().line, c.line);
        // Matches a fragment, so the wording around it may change freely.
        EXPECT_NE(t.error().message.find(c.says), std::string::npos) << t.error().message;
    }
}

}  // namespace
}  // namespace kv
