#include "results/results_csv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "selection_fixtures.h"

namespace kv {
namespace {

using testing::TempProject;

double readBack(const std::string& text) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_TRUE(ec == std::errc{} && ptr == text.data() + text.size()) << text;
    return v;
}

TEST(ResultsCsv, NumbersAreShortestAndReadBackExactly) {
    const double values[] = {0.1, 104.25531914893617, -9182.916049, 1e-7, 6.02214076e23, 0.35822002888075016,
                             5e-324, std::numeric_limits<double>::max(), 0.0, 2.0 / 3};
    for (double v : values) {
        std::string text = formatShortest(v);
        EXPECT_EQ(readBack(text), v) << text;
        EXPECT_EQ(text.find(','), std::string::npos);
    }
    EXPECT_EQ(formatShortest(0.1), "0.1");
    EXPECT_EQ(formatShortest(1e-7), "1e-07");
    EXPECT_EQ(formatShort(0.124834492), "0.125");
    EXPECT_EQ(formatFixed(-2.5, 4), "-2.5000");
}

TEST(ResultsCsv, ParserFollowsTheRfc) {
    auto r = parseCsv("a,\"b,\"\"c\"\"\r\nd\",,\"\"\r\n1,2,3,4\n\"x\"");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0], (std::vector<std::string>{"a", "b,\"c\"\r\nd", "", ""}));
    EXPECT_EQ((*r)[1], (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ((*r)[2], (std::vector<std::string>{"x"}));
    auto open = parseCsv("a\r\n\"b\r\nc");
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().message, "a quoted field is not closed");
    EXPECT_EQ(open.error().line, 2);
}

class Csv : public TempProject {};

// Names with commas, quotes, line breaks, leading blanks and bytes that are not UTF-8 come back
// byte for byte, and every number comes back as the same double.
TEST_F(Csv, SelectionTableRoundTripsAwkwardNames) {
    const std::string names[] = {"PI(t), SRV(.)", "the \"best\" one", "two\r\nlines", "  blank", "caf\xE9;\x01",
                                 ""};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        rows_.push_back(row(names[i], "-50.0000", "104.0000", static_cast<long long>(i + 1)));
        write(resultsFileName(static_cast<long long>(i + 1)),
              testing::modelJson("x", 2 + static_cast<int>(i), "100.25", {testing::real("PI", 1, 1, "0.3", "0.05")}));
    }
    rows_.push_back(row("no, results", "-60.0000", "130.0000", 99));
    const ProjectResults p = loadModelResults(dir_, rows_);
    const SelectionTable t = computeSelection(p);
    auto parsed = parseCsv(selectionCsv(t));
    ASSERT_TRUE(parsed);
    const auto& csv = *parsed;
    ASSERT_EQ(csv.size(), t.rows.size() + 1);
    EXPECT_EQ(csv[0], (std::vector<std::string>{"model", "number", "K", "minus2lnL", "AIC", "AICc", "delta_AICc",
                                                "AICc_weight", "cumulative_weight", "rank", "converged",
                                                "at_boundary", "verdict", "note"}));
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const SelectionRow& r = t.rows[i];
        const auto& f = csv[i + 1];
        ASSERT_EQ(f.size(), csv[0].size());
        EXPECT_EQ(f[0], r.name);
        EXPECT_EQ(f[1], std::to_string(r.number));
        EXPECT_EQ(readBack(f[3]), *r.minus2lnL);
        if (r.ranked()) {
            EXPECT_EQ(readBack(f[5]), *r.criterion);
            EXPECT_EQ(readBack(f[7]), *r.weight);
            EXPECT_EQ(f[10], "TRUE");
            EXPECT_EQ(f[12], "converged");
        } else {
            EXPECT_EQ(f[2], "");  // NA in R
            EXPECT_EQ(f[5], "");
            EXPECT_EQ(f[9], "");
            EXPECT_EQ(f[10], "");
            EXPECT_EQ(f[12], "no results");
            EXPECT_EQ(f[13], "no results file: not ranked");
        }
    }
    EXPECT_EQ(csv.back()[0], "no, results");

    auto q = parseCsv(selectionCsv(computeSelection(p, 1.5)));
    ASSERT_TRUE(q);
    EXPECT_EQ((*q)[0][5], "QAICc");
    EXPECT_EQ((*q)[0][8], "c_hat");
    EXPECT_EQ((*q)[1][8], "1.5");
}

TEST_F(Csv, EstimatesPerModelAndAveraged) {
    writeThreeModels();
    rows_[0][kColModel] = "M1, \"first\"";
    const ProjectResults p = loadModelResults(dir_, rows_);
    auto per = parseCsv(modelEstimatesCsv(p));
    ASSERT_TRUE(per);
    ASSERT_EQ(per->size(), 1 + 3 * 4u);
    EXPECT_EQ((*per)[0], (std::vector<std::string>{"model", "number", "parameter", "entry", "year", "index",
                                                   "estimate", "se", "lcl", "ucl", "at_boundary", "estimable",
                                                   "fixed"}));
    EXPECT_EQ((*per)[1], (std::vector<std::string>{"M1, \"first\"", "1", "PI", "1", "1", "1", "0.3", "0.05", "", "",
                                                   "FALSE", "TRUE", "FALSE"}));
    EXPECT_EQ((*per)[11], (std::vector<std::string>{"M3", "3", "PI", "3", "3", "3", "0.7", "", "", "", "FALSE",
                                                    "FALSE", "FALSE"}));

    const ModelAverage a = averageModels(p, computeSelection(p));
    auto avg = parseCsv(averagedEstimatesCsv(a));
    ASSERT_TRUE(avg);
    ASSERT_EQ(avg->size(), 1 + a.estimates.size());
    EXPECT_EQ((*avg)[0], (std::vector<std::string>{"parameter", "entry", "year", "estimate", "se", "lcl", "ucl",
                                                   "models", "boundary_weight", "left_out_weight", "note"}));
    EXPECT_EQ((*avg)[1][0], "PI");
    EXPECT_EQ(readBack((*avg)[1][3]), *a.estimates[0].estimate);
    EXPECT_EQ(readBack((*avg)[1][4]), *a.estimates[0].se);
    EXPECT_EQ((*avg)[3][3], "");  // PI 3: not sure
    EXPECT_EQ((*avg)[3][10], "not sure: no usable estimate in models of weight 0.125");
}

}  // namespace
}  // namespace kv
