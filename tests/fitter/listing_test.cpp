/*
 * Checks the fitter's listing against the reader that later takes it apart. The first tests format
 * single lines and fields and compare them, read back, with the numbers that went in. The later
 * ones carry a small input through parsing, model, fit and goodness of fit to a whole listing, and
 * look for the results, markers and notes in its lines. The section on what was understood needs
 * only the parsed input and the model, so its test runs no fit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/textfile.h"
#include "enginefiles/listing.h"
#include "fitter/check.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/listing_writer.h"
#include "fitter/model.h"
#include "fitter/parser.h"

namespace kv::fit {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Decimals written in a field ("  -12.345" has 3).
int decimalsOf(const std::string& field) {
    // Counts every character after the point, so the field must end at its last digit. A field
    // with no point, such as a row of stars, has 0 decimals.
    std::size_t dot = field.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(field.size() - dot - 1);
}

// One unit of the last decimal the reader keeps of a field (it keeps at most four).
double unitOf(const std::string& field) { return std::pow(10.0, -std::min(decimalsOf(field), 4)); }

TEST(ListingFields, LogLikelihoodLineReadsBackWithinItsLastDecimal) {
    // The values run from one that rounds to zero at five decimals, through -999.999996, which
    // gains a digit when rounded there, to the widest the field must hold.
    const double values[] = {-0.5,         -0.000004,     -1.234567,      -12.3456789,    -999.999996,
                             -98765.43211, -123456.78901, -999999.999999, -1999999.99999, -2000000.0};
    for (double lnL : values) {
        for (int k : {1, 37}) {
            // With lnL = -0.5 and k = 1 this is 1 + 2 = 3. The larger k shifts the AIC without
            // touching lnL.
            double aic = -2 * lnL + 2 * k;
            std::string line = logLikelihoodLine(lnL, aic);
            SCOPED_TRACE(line);
            std::size_t p = line.find("Log-likelihood");
            ASSERT_NE(p, std::string::npos);
            // The label is 14 characters long, its number starts 16 after the label's start and is
            // 12 wide. -2000000.000 fills those 12 exactly, which is why three decimals are the
            // least. The AIC is taken from the end of the line, so nothing may follow it.
            std::string lnField = line.substr(p + 16, 12);
            std::string aicField = line.substr(line.size() - 14);
            EXPECT_GE(decimalsOf(lnField), 3);  // even -2,000,000 keeps three
            EXPECT_GE(decimalsOf(aicField), 4);
            // Each of these texts marks another line of the listing, so none may turn up in this
            // one.
            for (const char* marker : {"Akaike", "@@", "GOODNESS-OF-FIT TEST"}) {
                EXPECT_THAT(line, Not(HasSubstr(marker)));
            }
            for (bool rebuild : {false, true}) {
                FitStatistics s = ReadFitStatistics({line}, rebuild);
                // A whole unit of tolerance accepts a reader that cuts digits off as well as one
                // that rounds: -12.3456789 read as -12.3456 is off by 0.0000789, less than 0.0001.
                EXPECT_NEAR(std::stod(s.LogLikelihood), lnL, unitOf(lnField));
                EXPECT_NEAR(std::stod(s.AIC), aic, unitOf(aicField));
            }
        }
    }
}

TEST(ListingFields, GofTotalsLineHoldsItsColumnsOrStars) {
    struct Case {
        int df;
        double g;
        int pooled;
        double chi;
    };
    const double inf = HUGE_VAL;
    // The rows step through the limits of the fields: 9999 is the largest count that fits in four
    // characters, 99999.99994 the size at which four decimals just fit in ten, and 9999999999.4
    // fits only as ten bare digits. The last row overflows all four fields, one of them with
    // infinity.
    const Case cases[] = {
        {0, 0, 0, 0},
        {16, 18.87584, 0, 0},
        {2622, 462.322915, 138, 132.662583},
        {9999, 99999.99994, 9999, 12345.678949},
        {15, 1234567.891, 3, 9999999999.4},
        {12000, 12345678901.5, 10000, inf},
    };
    for (const Case& c : cases) {
        std::string line = gofTotalsLine(c.df, c.g, c.pooled, c.chi);
        SCOPED_TRACE(line);
        // The last field ends at column 49, so a shorter line would make the cuts below come out
        // short or throw.
        ASSERT_GE(line.size(), 49u);
        EXPECT_THAT(line, StartsWith("@@"));
        // These four blanks follow the G field, columns 21 to 30, and keep a full one from running
        // into what comes next.
        EXPECT_EQ(line.substr(31, 4), "    ");
        std::string gField = line.substr(21, 10), chiField = line.substr(39, 10);
        for (bool rebuild : {false, true}) {
            FitStatistics s = ReadFitStatistics({line}, rebuild);
            auto wholeOrStars = [](const std::string& field, int value) {
                // Five digits cannot fit in the four-character field: 12000 and 10000 must read
                // back as stars, not as a shortened number that looks valid.
                if (value > 9999) {
                    EXPECT_THAT(field, HasSubstr("****"));
                } else {
                    EXPECT_EQ(std::stoi(field), value);
                }
            };
            wholeOrStars(s.Df, c.df);
            wholeOrStars(s.PooledDf, c.pooled);
            auto numberOrStars = [](const std::string& raw, const std::string& read, double value) {
                // Ten characters hold ten digits at most, so 12345678901.5 must be shown as stars,
                // like infinity.
                if (!std::isfinite(value) || std::fabs(value) >= 1e10) {
                    EXPECT_EQ(raw, std::string(10, '*'));
                } else {
                    // Below 1e5 four decimals are required. From there on the count is compared
                    // with itself, so any number of decimals passes and only the value is checked,
                    // as for 1234567.891.
                    EXPECT_EQ(decimalsOf(raw), std::fabs(value) < 1e5 ? 4 : decimalsOf(raw));
                    EXPECT_NEAR(std::stod(read), value, unitOf(raw));
                }
            };
            numberOrStars(gField, s.Gtotal, c.g);
            numberOrStars(chiField, s.ChiSq, c.chi);
        }
    }
}

TEST(ListingFields, FixedFieldRoundsAndNeverShowsMinusZero) {
    // The first value rounds to zero and must lose its sign, with a blank keeping the width of 8.
    // The second rounds to -1000.00000, 11 characters, and gives up one decimal to fit in 10. The
    // third gives up all decimals and the point, rounding up to 12345679. Nine digits in 8 places,
    // or a NaN, leave only stars.
    EXPECT_EQ(fixedField(-0.000004, 8, 5), " 0.00000");
    EXPECT_EQ(fixedField(-999.999996, 10, 5), "-1000.0000");
    EXPECT_EQ(fixedField(12345678.9, 8, 4), "12345679");
    EXPECT_EQ(fixedField(123456789.0, 8, 4), "********");
    EXPECT_EQ(fixedField(std::nan(""), 4, 2), "****");
}

// A fit of the three-year example, carried to its listing.
struct ExampleRun {
    ParseOutcome parsed;
    // Empty until the input has been parsed, since the model is built from it.
    std::unique_ptr<Model> model;
    FitResult fit;
    GofResult gof;
    std::vector<std::string> lines;
};

ExampleRun runExample(bool novar, const ListingHeader& header) {
    auto text = readFile(std::filesystem::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp");
    EXPECT_TRUE(text.ok());
    std::string input = *text;
    // Removing the word and its blank, six characters, asks the fit for standard errors. If the
    // example did not hold the word, replace would throw, so the test cannot quietly run with
    // NOVAR still in place.
    if (!novar) input.replace(input.find("NOVAR "), 6, "");
    ExampleRun r;
    r.parsed = parseInput(input, header.inputName);
    EXPECT_TRUE(r.parsed.ok());
    r.model = std::make_unique<Model>(r.parsed.input);
    // Each step below uses the results of those before it, so the order is fixed. An empty list
    // means the check had nothing to report against this model.
    EXPECT_TRUE(checkModel(r.parsed.input, *r.model).empty());
    r.fit = fitModel(r.parsed.input, *r.model);
    r.gof = goodnessOfFit(r.parsed.input, *r.model, r.fit);
    r.lines = listingLines(header, r.parsed.input, *r.model, r.fit, r.gof);
    return r;
}

// A fixed time and fixed names keep the heading the same on every run.
const ListingHeader kHeader{"Varnholt", "2.0", "2024-01-01 12:00:00", "modelinp.001", "modelout.001"};

TEST(Listing, ReadsBackThroughTheDesktopReader) {
    ExampleRun r = runExample(true, kHeader);
    ASSERT_EQ(r.fit.verdict, Verdict::Converged) << r.fit.message;
    for (bool rebuild : {false, true}) {
        FitStatistics s = ReadFitStatistics(r.lines, rebuild);
        EXPECT_NEAR(std::stod(s.LogLikelihood), r.fit.logLik, 1e-4);
        // The penalty must come from parameterCount; estimableCount is a separate number and is
        // not used for it.
        EXPECT_NEAR(std::stod(s.AIC), -2 * r.fit.logLik + 2 * r.fit.parameterCount, 1e-4);
        EXPECT_EQ(std::stoi(s.Df), r.gof.df);
        EXPECT_EQ(std::stoi(s.PooledDf), r.gof.pooledDf);
        EXPECT_NEAR(std::stod(s.Gtotal), r.gof.g, 1e-4);
        EXPECT_NEAR(std::stod(s.ChiSq), r.gof.chiSquare, 1e-4);
    }
    // The name comes from the echoed input: NAME=MOD1 and the name marker after PROC STOP.
    EXPECT_EQ(ReadModelName(r.lines), "MOD1");
}

TEST(Listing, SummaryHoldsBothBlocksAndNothingElse) {
    ExampleRun r = runExample(true, kHeader);
    std::vector<std::string> summary = splitLines(ExtractSummary(r.lines));
    // Five lines are the least possible: the function value, the log-likelihood, Akaike, the
    // totals and the closing line.
    ASSERT_GE(summary.size(), 5u);
    EXPECT_THAT(summary.front(), StartsWith("Final function value"));
    EXPECT_THAT(summary.front(), HasSubstr("converged"));
    auto at = [&](const char* start) {
        // Searching backwards from position 0 matches only at the start of a line, so a marker
        // further along does not count. The result is summary.end() when no line starts so.
        return std::find_if(summary.begin(), summary.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    auto lnL = at("Log-likelihood");
    auto akaike = at("Akaike");
    auto totals = at("@@");
    ASSERT_NE(lnL, summary.end());
    ASSERT_NE(akaike, summary.end());
    ASSERT_NE(totals, summary.end());
    EXPECT_LT(lnL, akaike);
    EXPECT_LT(akaike, totals);
    EXPECT_EQ(totals + 2, summary.end());  // the closing line follows the totals
    EXPECT_THAT(summary.back(), StartsWith("GOODNESS-OF-FIT TEST"));
    EXPECT_THAT(summary.back(), HasSubstr("c-hat"));
    // The real-parameter table is inside the first block; the echo and the per-line tests are not.
    EXPECT_NE(at("   SRV-C"), summary.end());
    EXPECT_EQ(at("Input"), summary.end());
    EXPECT_EQ(at("  Release year 1"), summary.end());
}

TEST(Listing, EchoesEveryLineAndKeepsMarkersToTheirOwnLines) {
    // Marker texts in the file names must not reach the heading.
    ListingHeader header = kHeader;
    // The two names carry marker texts, and the second a line break as well, which would split a
    // heading line in two if written as it stands.
    header.inputName = "in@@put NAME=x.inp";
    header.listingName = "Akaike\nLog-likelihood.out";
    ExampleRun r = runExample(true, header);
    const std::vector<std::string>& source = r.parsed.input.sourceLines;
    // The echo is located by its first line. The loop then requires every source line to follow
    // without a gap, numbered from 1 while k starts at 0.
    auto first = std::find(r.lines.begin(), r.lines.end(), echoLine(1, source[0]));
    ASSERT_NE(first, r.lines.end());
    for (std::size_t k = 0; k < source.size(); ++k) {
        EXPECT_EQ(*(first + static_cast<std::ptrdiff_t>(k)), echoLine(static_cast<long>(k + 1), source[k]));
    }
    EXPECT_EQ(echoLine(7, "x").substr(11), "x");  // the echo margin is 11 characters

    std::size_t echoBegin = static_cast<std::size_t>(first - r.lines.begin());
    std::size_t echoEnd = echoBegin + source.size();
    struct Count {
        const char* marker;
        int expected;
    };
    // The input itself holds NAME= and PROC STOP, so the echo is left out of the count and both
    // must be absent elsewhere. Of the two goodness-of-fit lines, one closes the summary.
    const Count counts[] = {{"NAME=", 0},          {"PROC STOP", 0},
                            {"@@", 1},             {"Log-likelihood", 1},
                            {"Final function value", 1}, {"Akaike", 1},
                            {"GOODNESS-OF-FIT TEST", 2}};
    for (const Count& c : counts) {
        int found = 0;
        for (std::size_t k = 0; k < r.lines.size(); ++k) {
            // This counts lines that hold the marker, not occurrences: two on one line would add
            // 1.
            if ((k < echoBegin || k >= echoEnd) && r.lines[k].find(c.marker) != std::string::npos) ++found;
        }
        EXPECT_EQ(found, c.expected) << c.marker;
    }

    std::string bytes = writeListing(header, r.parsed.input, *r.model, r.fit, r.gof);
    std::size_t lf = std::count(bytes.begin(), bytes.end(), '\n');
    std::size_t crlf = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++crlf;
    // Equal counts mean that no line feed stands without its carriage return. Equality with the
    // number of lines then shows that each line is ended once and that the break in the listing
    // name added none.
    EXPECT_EQ(lf, crlf);
    EXPECT_EQ(lf, r.lines.size());
}

// The "what was understood" section of a listing of this input (no fit needed for it).
std::vector<std::string> understood(const std::string& text) {
    ParseOutcome parsed = parseInput(text, "in");
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : formatInputError(parsed.errors.front()));
    Model model(parsed.input);
    // An empty fit and test are enough here, since only the section cut out below is looked at.
    FitResult fit;
    GofResult gof;
    std::vector<std::string> lines = listingLines(kHeader, parsed.input, model, fit, gof);
    // The section runs from its heading up to, but not including, the next blank line. Without the
    // heading both ends meet at lines.end() and the result is empty.
    auto begin = std::find(lines.begin(), lines.end(), "Understood:");
    auto end = std::find(begin, lines.end(), "");
    return {begin, end};
}

// With one year the PSI and SRV rows have no entries, so the columns in use come from the P and
// DLT rows and from piRow. That row also decides the data type, PI or ALPHA. npar=6 disagrees with
// the 7 design columns on purpose, to bring out the note about it.
std::string oneYear(const std::string& psiCC, const std::string& piRow, const std::string& withinYear) {
    return "proc title 'x';\nproc model addcell strata=2 nyrs=1 npar=6;\n" + withinYear +
           "PROC ESTIMATE NAME=a;\nPIM;\n" + psiCC + "\nSRV-C;;\nPSI-NC;;\nSRV-N;;\n" + piRow +
           "\nP1-C; 4;\nP2-C; 4;\nP1-N; 4;\nP2-N; 4;\nDLT1-C; 5;\nDLT2-C; 6;\n"
           "design matrix rows=7 cols=7 identity;\ninitial; .95 .6 .95 .4 .5 .1;\nPROC STOP;\n";
}

TEST(Listing, SaysWhatWasUnderstood) {
    const std::string standard = "COHORT=10:2 2 2 2;\nCOHORT=5:1 1;\n";
    const std::string allSeen = "COHORT=10:1 1 1 1 1 1 1;\n";
    struct Case {
        std::string text;
        std::vector<std::string> expected;  // lines that must be there
    };
    // In the first case the PIM names columns 4, 5 and 6, so K is 3 and 1 2 3 7 are unused. In the
    // second, ALPHA names column 7 too, so K is 4 and only 1 2 3 remain.
    const Case cases[] = {
        {oneYear("PSI-CC;;", "PI;;", standard),
         {"  Data type:          standard", "  Years (Y):          1", "  Parameters (K):     3 design columns used by the PIM",
          "  Unused columns:     1 2 3 7", "  Note: npar=6 differs from the 7 columns of the design matrix; the design "
          "matrix is used."}},
        {oneYear("PSI-CC;;", "ALPHA; 7;", allSeen),
         {"  Data type:          no-known-non-breeders", "  Parameters (K):     4 design columns used by the PIM",
          "  Unused columns:     1 2 3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = understood(c.text);
        for (const std::string& want : c.expected) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
        }
    }
    // A free PSI-CC: standard data only approximate the model then, and the listing says so.
    auto warned = [](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("Warning: PSI-CC") != std::string::npos; });
    };
    auto text = readFile(std::filesystem::path(KV_TEST_DATA_DIR) / "fitter" / "standard3.inp");
    ASSERT_TRUE(text.ok());
    std::string freePsi = *text;
    // A 0 entry is fixed, so changing the second one to 1 frees PSI-CC in that year alone, and
    // this must be enough for the warning. The replaced text is 12 characters long, and the file
    // as it stands must give no warning.
    freePsi.replace(freePsi.find("PSI-CC; 0 0;"), 12, "PSI-CC; 0 1;");
    EXPECT_TRUE(warned(understood(freePsi)));
    EXPECT_FALSE(warned(understood(*text)));
}

// The row of a table of the fit whose first words are these, split into words.
std::vector<std::string> rowWords(const std::vector<std::string>& lines, const std::string& start) {
    // Starting at the fit's block keeps echoed input lines that begin with the same words from
    // being taken for the row. If there is no such block, the loop does not run and the result is
    // empty.
    auto block = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("Final function value", 0) == 0; });
    for (auto it = block; it != lines.end(); ++it) {
        const std::string& l = *it;
        std::istringstream words(l);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        std::istringstream head(start);
        std::vector<std::string> h{std::istream_iterator<std::string>(head), {}};
        // Whole words are compared, so "5" finds the row of column 5 but not one that starts with
        // 50. The size test comes first because equal would otherwise read past the end of a short
        // row.
        if (w.size() >= h.size() && std::equal(h.begin(), h.end(), w.begin())) return w;
    }
    return {};
}

TEST(Listing, MarksWhatTheDataCannotEstimateWithOrWithoutStandardErrors) {
    // PI of year 2 (column 5) acts only on the line of year-2 releases of state 3, which is empty.
    for (bool novar : {true, false}) {
        SCOPED_TRACE(novar ? "NOVAR" : "with standard errors");
        ExampleRun r = runExample(novar, kHeader);
        ASSERT_EQ(r.fit.verdict, Verdict::Converged) << r.fit.message;
        EXPECT_THAT(rowWords(r.lines, "5"), testing::ElementsAre("5", testing::_, "not", "estimable"));
        // The words are the name, the year, the design column and the estimate. The number is
        // still printed, but the mark must follow it whether or not standard errors were asked
        // for.
        EXPECT_THAT(rowWords(r.lines, "PI 2 5"), testing::ElementsAre("PI", "2", "5", testing::_, "not", "estimable"));
        // An estimable entry: its estimate, then the standard error and interval unless NOVAR.
        std::vector<std::string> srv = rowWords(r.lines, "P1-C 1");
        // Four words are the name, the index, the column and the estimate. Without NOVAR the
        // standard error, at index 4, and the two interval limits make seven.
        EXPECT_EQ(srv.size(), novar ? 4u : 7u);
        if (!novar) {
            EXPECT_GT(std::stod(srv[4]), 0);
        }
        // Column 0 in this row stands for a fixed entry, which must be marked as fixed and not as
        // something the data cannot estimate.
        std::vector<std::string> fixed = rowWords(r.lines, "PSI-CC 1 0");
        EXPECT_EQ(fixed.back(), "fixed");

        std::string count = "Parameters the data can estimate: " + std::to_string(r.fit.estimableCount) + " of 8";
        EXPECT_NE(std::find_if(r.lines.begin(), r.lines.end(),
                               [&](const std::string& l) { return l.find(count) != std::string::npos; }),
                  r.lines.end());
        // Column 5 cannot be estimated, so the count has to stay below the 8 that the line names.
        EXPECT_LT(r.fit.estimableCount, 8);
    }
}

}  // namespace
}  // namespace kv::fit
