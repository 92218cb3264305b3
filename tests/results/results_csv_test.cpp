/*
 * Checks the CSV texts written for the selection table, the estimates per model and the averaged
 * estimates, together with the number formats and the parser they depend on. The larger tests fill
 * rows_ and the folder dir_, load the results, compute the selection and, where needed, the
 * average, and pass the text through readStrict. That reader compares header and field types with
 * a column table, after which the tests pick cells by position. Since readStrict relies on
 * parseCsv, a fault in the parser shows up in the later tests too.
 */
#include "results/results_csv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string_view>
#include <cmath>
#include <limits>

#include "selection_fixtures.h"

namespace kv {
namespace {

using testing::TempProject;

// The number must use up the whole text, so a trailing character fails the check. It uses EXPECT
// because the ASSERT macros need a function returning void; after a failure the caller still gets
// a value, 0 when nothing could be parsed.
double readBack(const std::string& text) {
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    EXPECT_TRUE(ec == std::errc{} && ptr == text.data() + text.size()) << text;
    return v;
}

TEST(ResultsCsv, NumbersAreShortestAndReadBackExactly) {
    // The list takes in both ends of the range, the smallest subnormal 5e-324 and the largest
    // double, and values such as 2.0 / 3 that have no finite binary or decimal form. The
    // comparison below is exact, without a tolerance.
    const double values[] = {0.1, 104.25531914893617, -9182.916049, 1e-7, 6.02214076e23, 0.35822002888075016,
                             5e-324, std::numeric_limits<double>::max(), 0.0, 2.0 / 3};
    for (double v : values) {
        std::string text = formatShortest(v);
        EXPECT_EQ(readBack(text), v) << text;
        // A decimal comma would split the number into two fields.
        EXPECT_EQ(text.find(','), std::string::npos);
    }
    EXPECT_EQ(formatShortest(0.1), "0.1");
    // The exponent has at least two digits, so 1e-7 is written as 1e-07.
    EXPECT_EQ(formatShortest(1e-7), "1e-07");
    EXPECT_EQ(formatShort(0.124834492), "0.125");
    EXPECT_EQ(formatFixed(-2.5, 4), "-2.5000");
}

TEST(ResultsCsv, ParserFollowsTheRfc) {
    // The first record has four fields: inside quotes the comma and the CRLF are data and a
    // doubled quote stands for one, while a bare empty field and a quoted empty one read alike.
    // Records end in CRLF or in LF alone, and the last one needs no line end.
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

// A strict reader, as R's read.csv with fixed colClasses: the header must be exactly the listed
// names, every record as long, and every field of its column's type. A real column must hold a
// "." or an exponent in every value, else R reads it as integers; an empty field is NA. A note
// column is never empty, else a column of empty notes reads as logical.
enum class Type { Text, Integer, Real, Logical };
// The order of the entries in a column table is the order of the fields in the file.
struct Column {
    const char* name;
    Type type;
};

// The header stays in the result as record 0, so data row i is found at i + 1. If the text does
// not parse, the result is empty, and callers must assert the size before they index into it.
std::vector<std::vector<std::string>> readStrict(const std::string& text, const std::vector<Column>& columns) {
    auto parsed = parseCsv(text);
    EXPECT_TRUE(parsed);
    if (!parsed || parsed->empty()) return {};
    std::vector<std::string> names;
    for (const Column& c : columns) names.push_back(c.name);
    EXPECT_EQ((*parsed)[0], names);
    for (std::size_t r = 1; r < parsed->size(); ++r) {
        const auto& record = (*parsed)[r];
        EXPECT_EQ(record.size(), columns.size()) << "record " << r;
        // The shorter of the two lengths bounds the loop, so a record of the wrong length is
        // reported above without an index running past either vector.
        for (std::size_t c = 0; c < std::min(record.size(), columns.size()); ++c) {
            const std::string& f = record[c];
            // This stands before the skip below, because note is a text column and would otherwise
            // be passed over.
            if (std::string_view(columns[c].name) == "note") {
                EXPECT_FALSE(f.empty()) << "note of record " << r;
            }
            if (f.empty() || columns[c].type == Type::Text) continue;
            const auto where = std::string(columns[c].name) + " of record " + std::to_string(r) + ": " + f;
            switch (columns[c].type) {
                case Type::Integer:
                    EXPECT_EQ(f.find_first_not_of("-0123456789"), std::string::npos) << where;
                    break;
                case Type::Real:
                    // "1" fails here, while "1.0" and "1e-07" pass; readBack then makes sure the
                    // field is a number as a whole.
                    EXPECT_NE(f.find_first_of(".e"), std::string::npos) << where;
                    readBack(f);
                    break;
                case Type::Logical: EXPECT_TRUE(f == "TRUE" || f == "FALSE") << where; break;
                case Type::Text: break;
            }
        }
    }
    return *parsed;
}

// The tests address these columns by bare index, for example 5 for minus2lnL, 10 for weight and 18
// for not_estimable. A column inserted in the middle shifts the indexes after it in the tests.
const std::vector<Column> kSelectionColumns = {
    {"model", Type::Text},          {"number", Type::Integer},   {"n", Type::Real},
    {"K", Type::Integer},           {"lnL", Type::Real},         {"minus2lnL", Type::Real},
    {"AIC", Type::Real},            {"criterion", Type::Text},   {"ic", Type::Real},
    {"delta", Type::Real},          {"weight", Type::Real},      {"cumulative_weight", Type::Real},
    {"c_hat", Type::Real},          {"rank", Type::Integer},     {"converged", Type::Logical},
    {"at_boundary", Type::Logical}, {"verdict", Type::Text},     {"note", Type::Text},
    {"not_estimable", Type::Integer}};

// Here the indexes in use include 8 for averaged, 9 for parameter, 11 and 12 for the years, 14 to
// 17 for the estimate with its SE and bounds, and 20 for fixed.
const std::vector<Column> kPerModelColumns = {
    {"model", Type::Text},        {"number", Type::Integer},     {"rank", Type::Integer},
    {"criterion", Type::Text},    {"ic", Type::Real},            {"delta", Type::Real},
    {"weight", Type::Real},       {"converged", Type::Logical},  {"averaged", Type::Logical},
    {"parameter", Type::Text},    {"entry", Type::Integer},      {"first_year", Type::Integer},
    {"last_year", Type::Integer}, {"index", Type::Integer},      {"estimate", Type::Real},
    {"se", Type::Real},           {"lcl", Type::Real},           {"ucl", Type::Real},
    {"at_boundary", Type::Logical}, {"estimable", Type::Logical}, {"fixed", Type::Logical}};

// The slices in the test below rely on this order: 0 to 8 describe the estimate, 12 to 16 say how
// the average was made, and 17 is the note.
const std::vector<Column> kAveragedColumns = {
    {"parameter", Type::Text},        {"entry", Type::Integer},           {"first_year", Type::Integer},
    {"last_year", Type::Integer},     {"estimate", Type::Real},           {"se", Type::Real},
    {"lcl", Type::Real},              {"ucl", Type::Real},                {"fixed", Type::Logical},
    {"contributing_models", Type::Integer}, {"boundary_weight", Type::Real}, {"left_out_weight", Type::Real},
    {"criterion", Type::Text},        {"c_hat", Type::Real},              {"subset", Type::Text},
    {"se_form", Type::Text},          {"models_averaged", Type::Integer}, {"note", Type::Text}};

class Csv : public TempProject {};

// Names with commas, quotes, line breaks, leading blanks and bytes that are not UTF-8 come back
// byte for byte, every number comes back as the same double, and the columns are the same
// with and without c-hat.
TEST_F(Csv, SelectionTableRoundTripsAwkwardNamesWithStableColumns) {
    const std::string names[] = {"PI(t), SRV(.)", "the \"best\" one", "two\r\nlines", "  blank", "caf\xE9;\x01",
                                 ""};
    // The files hold the name "x" for each of these models, so the awkward names come in through
    // the project rows alone.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        rows_.push_back(row(names[i], "-50.0000", "104.0000", static_cast<long long>(i + 1)));
        write(resultsFileName(static_cast<long long>(i + 1)),
              testing::modelJson("x", 2 + static_cast<int>(i), "100", {testing::real("PI", 1, 1, "0.3", "0.05")}));
    }
    // Number 99 gets no results file, which gives the table a row that cannot be ranked.
    rows_.push_back(row("no, results", "-60.0000", "130.0000", 99));
    const ProjectResults p = loadModelResults(dir_, rows_);
    const SelectionTable t = computeSelection(p);
    const auto csv = readStrict(selectionCsv(t), kSelectionColumns);
    ASSERT_EQ(csv.size(), t.rows.size() + 1);
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const SelectionRow& r = t.rows[i];
        const auto& f = csv[i + 1];
        EXPECT_EQ(f[0], r.name);
        EXPECT_EQ(f[1], std::to_string(r.number));
        // This is compared outside the ranked branch, so the row without results must hold a -2lnL
        // too, though its K and criterion are empty.
        EXPECT_EQ(readBack(f[5]), *r.minus2lnL);
        EXPECT_EQ(f[7], "AICc");
        // With no c-hat given the column holds 1.0 instead of being empty, and so keeps its type.
        EXPECT_EQ(f[12], "1.0");
        if (r.ranked()) {
            EXPECT_EQ(f[2], "50.0");
            EXPECT_EQ(f[4], "-50.0");  // a whole value still reads as real
            EXPECT_EQ(readBack(f[8]), *r.criterion);
            EXPECT_EQ(readBack(f[10]), *r.weight);
            EXPECT_EQ(f[14], "TRUE");
            EXPECT_EQ(f[16], "converged");
            EXPECT_EQ(f[18], "0");  // the count of parameters not estimable
        } else {
            EXPECT_EQ(f[3], "");  // NA in R
            EXPECT_EQ(f[8], "");
            EXPECT_EQ(f[13], "");
            EXPECT_EQ(f[14], "");
            EXPECT_EQ(f[16], "no results");
            EXPECT_EQ(f[17], "no results file: not ranked");
            EXPECT_EQ(f[18], "");
        }
    }
    // The model without results comes after the ranked ones.
    EXPECT_EQ(csv.back()[0], "no, results");

    // The same results with a c-hat of 1.5 must pass the same column table; what changes is the
    // name of the criterion and the c_hat field.
    const auto q = readStrict(selectionCsv(computeSelection(p, 1.5)), kSelectionColumns);
    ASSERT_EQ(q.size(), csv.size());
    EXPECT_EQ(q[1][7], "QAICc");
    EXPECT_EQ(q[1][12], "1.5");
}

// One model alone has weight 1, which must still read as a real number.
TEST_F(Csv, AWeightOfOneIsReal) {
    rows_ = {row("only", "-50.0000", "104.0000", 1)};
    write(resultsFileName(1), testing::m1Json());
    const auto csv = readStrict(selectionCsv(computeSelection(loadModelResults(dir_, rows_))), kSelectionColumns);
    ASSERT_EQ(csv.size(), 2u);
    // The only model is also the best one, so its delta is 0.
    EXPECT_EQ(csv[1][9], "0.0");
    EXPECT_EQ(csv[1][10], "1.0");
}

TEST_F(Csv, EstimatesPerModelAndAveragedWithCalendarYears) {
    writeThreeModels();
    rows_[0][kColModel] = "M1, \"first\"";
    // SRV-C runs by interval: its entry 1 is the interval from year 1 to year 2.
    const ProjectResults p = loadModelResults(dir_, rows_);
    const SelectionTable t = computeSelection(p);
    AveragingOptions within;
    // M1, with a delta of about 0.73, falls inside this cutoff and M3 outside it.
    within.set = AveragingOptions::Set::DeltaCutoff;
    within.delta = 2;
    const ModelAverage a = averageModels(p, t, within);
    const auto per = readStrict(modelEstimatesCsv(p, t, a, 1990), kPerModelColumns);
    // A header and four estimates for each of three models make 13 records.
    ASSERT_EQ(per.size(), 1 + 3 * 4u);
    // M1 comes first although its rank is 2, so the blocks are not in order of rank. Study year 1
    // with first year 1990 gives 1990 + 1 - 1 = 1990. The weight fits the delta: exp(-0.7336 / 2)
    // is about 0.693, and 0.358 / 0.693 puts the best model at about 0.517. The bounds are empty,
    // which R reads as NA.
    EXPECT_EQ(per[1], (std::vector<std::string>{"M1, \"first\"", "1", "2", "AICc", "104.25531914893617",
                                                "0.7335800185013852", "0.35822002888075016", "TRUE", "TRUE", "PI",
                                                "1", "1990", "1990", "1", "0.3", "0.05", "", "", "FALSE", "TRUE",
                                                "FALSE"}));
    EXPECT_EQ(per[4][9], "SRV-C");
    EXPECT_EQ(per[4][11], "1990");
    EXPECT_EQ(per[4][12], "1991");
    // A fixed entry reads as the average gives it: SE 0 and its value as both bounds.
    EXPECT_EQ((std::vector<std::string>(per[4].begin() + 14, per[4].begin() + 18)),
              (std::vector<std::string>{"0.0", "0.0", "0.0", "0.0"}));
    EXPECT_EQ(per[4][20], "TRUE");
    // Records 9 to 12 belong to the third model.
    EXPECT_EQ(per[11][0], "M3");
    EXPECT_EQ(per[11][8], "FALSE");  // outside delta <= 2

    const auto avg = readStrict(averagedEstimatesCsv(a, 1990), kAveragedColumns);
    ASSERT_EQ(avg.size(), 1 + a.estimates.size());
    EXPECT_EQ(avg[1][0], "PI");
    EXPECT_EQ(readBack(avg[1][4]), *a.estimates[0].estimate);
    EXPECT_EQ(readBack(avg[1][5]), *a.estimates[0].se);
    EXPECT_EQ(avg[1][8], "FALSE");
    EXPECT_EQ((std::vector<std::string>(avg[4].begin(), avg[4].begin() + 9)),
              (std::vector<std::string>{"SRV-C", "1", "1990", "1991", "0.0", "0.0", "0.0", "0.0", "TRUE"}));
    // The slice stops before the note. The last value, 2, counts the models left by the cutoff.
    EXPECT_EQ((std::vector<std::string>(avg[1].begin() + 12, avg[1].end() - 1)),
              (std::vector<std::string>{"AICc", "1.0", "delta <= 2", "root-of-sum", "2"}));

    // Without c-hat and without a first year: the same columns, study years, and a "not sure" row.
    const ModelAverage all = averageModels(p, computeSelection(p, 1.5));
    const auto plain = readStrict(averagedEstimatesCsv(all), kAveragedColumns);
    EXPECT_EQ(plain[4][2], "1");
    EXPECT_EQ(plain[4][3], "2");
    EXPECT_EQ(plain[1][12], "QAICc");
    // An entry without a usable estimate keeps its record, with estimate and fixed empty and the
    // reason in the note.
    EXPECT_EQ(plain[3][4], "");  // PI 3: not sure
    EXPECT_EQ(plain[3][8], "");
    EXPECT_NE(plain[3][17].find("not sure: no usable estimate"), std::string::npos);
}

}  // namespace
}  // namespace kv
