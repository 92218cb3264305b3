/*
 * Checks how capture records become tables of counts, and how the year count for this is chosen
 * and read. Each record is cut into year fields, and a sighting gets a state: 1 with a calf, 2 for
 * a known non-breeder, 3 for any other; 0 stands for not seen. The sighting then adds 1, or the
 * record's weight, to ReleaseCounts by year and state, to PairCounts by the field's letters and to
 * RecaptureCounts by the sighting before it. Small helpers run summarizeLines and read the tables
 * back, and the file cases add size limits and errors.
 */
#include "summary/summarize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/numbers.h"
#include "common/random_source.h"
#include "common/textfile.h"
#include "simulation/simulator.h"
#include "summary/capture_history.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
constexpr auto Standard = CaptureDataType::Standard;
constexpr auto NoKnown = CaptureDataType::NoKnownNonBreeders;

CaptureSummary summarize(const std::vector<std::string_view>& lines, int years,
                         CaptureDataType type = Standard, bool weights = false) {
    auto s = summarizeLines(lines, ConversionSettings{static_cast<double>(years), type, weights});
    EXPECT_TRUE(s.ok()) << s.error().describe();
    // On failure a summary of 0 years comes back, so the calling test goes on without
    // dereferencing an error.
    return s.ok() ? std::move(*s) : CaptureSummary(0);
}

// The state each year of a one-record summary was counted under, as digits ("120").
std::string statesOf(const CaptureSummary& s) {
    std::string out;
    for (int y = 1; y <= s.years(); ++y) {
        // Stays '0' when no state of that year has a count.
        char state = '0';
        for (int t = 1; t <= 3; ++t) {
            // One record gives at most one state a year; with several records the highest state
            // would win, so this suits one-record summaries only.
            if (s.ReleaseCounts(y, t) != 0) state = static_cast<char>('0' + t);
        }
        out += state;
    }
    return out;
}

void expectSameCounts(const CaptureSummary& a, const CaptureSummary& b) {
    // A failed ASSERT leaves only this helper, not the calling test, and it keeps the loops from
    // indexing b with years it does not have.
    ASSERT_EQ(a.years(), b.years());
    const int n = a.years();
    // Year 0 is compared too, because RecaptureCounts uses it as the earlier year of a first
    // sighting.
    for (int y = 0; y <= n; ++y)
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(a.ReleaseCounts(y, t), b.ReleaseCounts(y, t)) << y << ' ' << t;
            for (int c = 0; c < kPairCodeCount; ++c)
                EXPECT_EQ(a.PairCounts(y, t, c), b.PairCounts(y, t, c)) << y << ' ' << t << ' ' << c;
            // x and p are the year and state of the previous sighting, y and t those of the
            // present one.
            for (int x = 0; x <= n; ++x)
                for (int p = 0; p < 4; ++p)
                    EXPECT_EQ(a.RecaptureCounts(x, y, p, t), b.RecaptureCounts(x, y, p, t));
        }
}

struct StateCase {
    std::string record;
    CaptureDataType type;
    // One digit a year, in the form statesOf gives.
    std::string states;
};

TEST(Summarize, GivesEachYearItsState) {
    // In "CN0NNN" the "CN" gives 1 and the "0N" right after a calf gives 2. The "NN" that follows
    // comes after a 2 and not after a calf, so it gives 3.
    const StateCase cases[] = {
        {"CC0N00", Standard, "120"},  // no calf the year after a calf: a known non-breeder
        {"CC0N00", NoKnown, "130"},
        {"CC00N0", Standard, "103"},  // the previous sighting is two years back
        {"0NCC00", Standard, "310"},  // a first sighting is never a known non-breeder
        {"NNNN00", Standard, "330"},
        {"CN0NNN", Standard, "123"},  // only the year right after the calf year
        {"CCNC00", Standard, "110"},
        {"Cn0000", Standard, "100"},
        {"CNNn00", Standard, "100"},  // "Nn" is not a valid field: not seen
        {"CC0", Standard, "100"},     // a short field "0" is not seen
        {"CCN", Standard, "120"},     // a single letter left in the last field is a sighting
        {"CCC", Standard, "110"},
        {"", Standard, "000"},
        {"xxyyzz", Standard, "000"},
    };
    for (const auto& c : cases) {
        // Every record is read for 3 years, so a year beyond the end of a short record counts as
        // not seen.
        EXPECT_EQ(statesOf(summarize({c.record}, 3, c.type)), c.states)
            << c.record << (c.type == Standard ? " standard" : " no-known-non-breeders");
    }
}

TEST(Summarize, CountsReleasesRecapturesAndPairs) {
    // "CC" in year 1 is state 1; "0N" in year 2 is state 2 because a calf was seen the year
    // before.
    CaptureSummary s = summarize({"CC0N00"}, 3);
    EXPECT_EQ(s.ReleaseCounts(1, 1), 1);
    EXPECT_EQ(s.ReleaseCounts(2, 2), 1);
    EXPECT_EQ(s.RecaptureCounts(0, 1, 0, 1), 1);  // first sighting under a = 0, p = 0
    EXPECT_EQ(s.RecaptureCounts(1, 2, 1, 2), 1);
    // The pair codes work out as 3 * first + second, with 0 as 0, C as 1 and N as 2: "CC" is 3 + 1
    // = 4, "0N" is 0 + 2 = 2 and "NC" is 6 + 1 = 7.
    EXPECT_EQ(s.PairCounts(1, 1, 4), 1);  // CC
    EXPECT_EQ(s.PairCounts(2, 2, 2), 1);  // 0N

    CaptureSummary first = summarize({"0NCC00"}, 3);
    EXPECT_EQ(first.RecaptureCounts(0, 1, 0, 3), 1);
    // The calf of year 2 follows a sighting in year 1 under state 3, which gives the indices 1, 2,
    // 3, 1.
    EXPECT_EQ(first.RecaptureCounts(1, 2, 3, 1), 1);

    CaptureSummary calf = summarize({"CCNC00"}, 3);
    EXPECT_EQ(calf.RecaptureCounts(1, 2, 1, 1), 1);
    EXPECT_EQ(calf.PairCounts(2, 1, 7), 1);  // NC
}

TEST(Summarize, StrideThreeReadsLikeStrideTwo) {
    // The second record lacks the blank after its last field, which must make no difference.
    expectSameCounts(summarize({"CN 0N 00 ", "0C NN N0"}, 3), summarize({"CN0N00", "0CNNN0"}, 3));
    EXPECT_EQ(statesOf(summarize({"CN 0N 00"}, 3)), "120");
    // The stride is fixed by the first line alone: here 2, so the second record's fields are
    // "CN", " 0" (0C) and "N " (0N).
    EXPECT_EQ(statesOf(summarize({"000000", "CN 0N 00"}, 3)), "112");
}

TEST(Summarize, ReportsEveryCalfInTwoSuccessiveYearsAndCountsItAnyway) {
    // Holds each record as a string of its own, since the callback receives only a view.
    std::vector<std::pair<long long, std::string>> warnings;
    auto s = summarizeLines({"CC0000", "CCNC00", "CCCCCC", "CC00CC"},
                            ConversionSettings{3, Standard, false},
                            [&](long long r, std::string_view text) {
                                warnings.emplace_back(r, std::string(text));
                            });
    ASSERT_TRUE(s.ok());
    // "CCCCCC" is reported twice, for year 2 and for year 3. "CC00CC" is not reported, because an
    // unseen year lies between its calves.
    const std::vector<std::pair<long long, std::string>> expected = {
        {2, "CCNC00"}, {3, "CCCCCC"}, {3, "CCCCCC"}};
    EXPECT_EQ(warnings, expected);
    // Records 2 and 3 have a calf in year 2, and records 3 and 4 have one in year 3.
    EXPECT_EQ(s->ReleaseCounts(2, 1), 2);
    EXPECT_EQ(s->ReleaseCounts(3, 1), 2);
}

// Counts of a simulated data set must keep the relations the input writer relies on.
TEST(Summarize, SimulatedDataKeepTheTablesConsistent) {
    SimulationParameters params;
    params.years = 6;
    params.breeders = 300;
    params.nonBreeders = 300;
    params.phiCC = 0.3;  // lets calves follow calves, so every state occurs
    // The fixed seed gives the same data on every run.
    Mt19937Source source(7);
    auto sim = simulate(params, source);
    ASSERT_TRUE(sim.ok());
    std::vector<std::string> lines = splitLines(sim->data);
    // The views point into lines, so lines must stay unchanged for as long as they are in use.
    std::vector<std::string_view> views(lines.begin(), lines.end());
    // Counts the sightings without the summary, as year fields other than "00" at three characters
    // a field, to compare with the total of ReleaseCounts below.
    double fieldsSeen = 0;
    for (const auto& l : lines)
        for (int y = 1; y <= 6; ++y) fieldsSeen += yearFieldText(l, 3, y) != "00";

    for (CaptureDataType type : {Standard, NoKnown}) {
        CaptureSummary s = summarize(views, 6, type);
        double total = 0;
        for (int y = 0; y <= 6; ++y) {
            for (int t = 0; t < 4; ++t) {
                // Every sighting has to enter each of the three tables once. Summing PairCounts
                // over the codes, or RecaptureCounts over the previous sightings, must therefore
                // give ReleaseCounts of the same year and state. Without weights the counts are
                // whole numbers, so doubles can be compared exactly.
                double pairs = 0, recaptures = 0;
                for (int c = 0; c < kPairCodeCount; ++c) pairs += s.PairCounts(y, t, c);
                for (int a = 0; a <= 6; ++a)
                    for (int p = 0; p < 4; ++p) {
                        double n = s.RecaptureCounts(a, y, p, t);
                        recaptures += n;
                        // A known non-breeder always follows a calf in the year before.
                        if (t == 2 && n != 0) {
                            EXPECT_TRUE(a == y - 1 && p == 1) << a << ' ' << y << ' ' << p;
                        }
                    }
                EXPECT_EQ(s.ReleaseCounts(y, t), pairs) << y << ' ' << t;
                EXPECT_EQ(s.ReleaseCounts(y, t), recaptures) << y << ' ' << t;
                total += s.ReleaseCounts(y, t);
            }
            // State 0 means not seen, and an unseen year is not a release.
            EXPECT_EQ(s.ReleaseCounts(y, 0), 0);
            // With this data type a sighting after a calf year goes to state 3, so state 2 stays
            // empty.
            if (type == NoKnown) {
                EXPECT_EQ(s.ReleaseCounts(y, 2), 0);
            }
            // These codes are "00", "0N", "N0" and "NN"; having no C, they cannot belong to the
            // calf state.
            for (int c : {0, 2, 6, 8}) EXPECT_EQ(s.PairCounts(y, 1, c), 0);
            // For the two states without a calf the excluded codes are "00" and the five that
            // contain a C.
            for (int t : {2, 3})
                for (int c : {0, 1, 3, 4, 5, 7}) EXPECT_EQ(s.PairCounts(y, t, c), 0);
        }
        EXPECT_EQ(total, fieldsSeen);
        // Makes sure that state 2 does occur in these data; otherwise the checks on it would pass
        // on zeros alone.
        if (type == Standard) {
            EXPECT_GT(s.ReleaseCounts(3, 2), 0);
        }
    }
}

TEST(CalfWarningText, RecordNumberParenthesisAndRecord) {
    EXPECT_EQ(calfWarningText(12, "CCNC00"), "12)CCNC00");
    EXPECT_EQ(calfWarningText(1, ""), "1)");
}

TEST(ChooseConversionYears, BatchModeThenSimulationThenSummaryWindow) {
    // Batch mode takes the preset as it stands, even 4.5; readConversionYears is where a fraction
    // is refused.
    EXPECT_EQ(chooseConversionYears(true, 4.5, true, "6", "5"), 4.5);  // checked later
    EXPECT_EQ(chooseConversionYears(false, 4.5, true, "6", "5"), 6);
    EXPECT_EQ(chooseConversionYears(false, 4.5, false, "6", "5"), 5);
    // The box text is read leniently here: in "1 2x" the blank is skipped and reading ends at the
    // x, giving 12, and a text without a number gives 0.
    EXPECT_EQ(chooseConversionYears(false, 0, false, "6", "1 2x"), 12);
    EXPECT_EQ(chooseConversionYears(false, 0, false, "6", "years"), 0);
}

// The boxes' year count is read whole: "abc" is not 0 years nor "5x" 5 years.
TEST(ReadConversionYears, BoxTextsAreReadWholeOrRefused) {
    // message is null for the cases that are accepted; years is compared only for those.
    struct Case { bool batch; double preset; bool simulated; const char* sim; const char* box; int years; const char* message; };
    const Case cases[] = {
        {false, 0, false, "6", " 5 ", 5, nullptr},
        {false, 0, true, "6", "abc", 6, nullptr},
        {true, 4, false, "x", "y", 4, nullptr},
        {false, 0, false, "6", "abc", 0, "the number of years: \"abc\" is not a number"},
        {false, 0, false, "6", "5x", 0, "the number of years: \"5x\" is not a number"},
        {false, 0, true, "0,6", "5", 0, "the number of years: \"0,6\" is not a number (the decimal point is \".\")"},
        {false, 0, false, "6", "", 0, "the number of years: the text is empty, not a number"},
        {false, 0, false, "6", "2.5", 0, "the number of years must be a whole number of 0 or more, not 2.5"},
        {true, 2.5, false, "6", "5", 0, "the number of years must be a whole number of 0 or more, not 2.5"},
    };
    for (const auto& c : cases) {
        // Only the chosen source is read: with simulated data the "abc" in the box goes unnoticed,
        // and batch mode looks at neither text. The batch preset still has to be a whole number,
        // so 2.5 is refused.
        auto y = readConversionYears(c.batch, c.preset, c.simulated, c.sim, c.box);
        if (c.message == nullptr) {
            ASSERT_TRUE(y) << c.box << ": " << y.error().message;
            EXPECT_EQ(*y, c.years);
        } else {
            ASSERT_FALSE(y) << c.box;
            EXPECT_EQ(y.error().message, c.message);
        }
    }
    EXPECT_EQ(*conversionYearsFromText("7"), 7);
}

TEST(Summarize, YearCountZeroReadsNothing) {
    CaptureSummary s = summarize({"CCCCCC"}, 0);
    EXPECT_EQ(s.years(), 0);
    // Even with no years the row of year 0 exists and can be read.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(s.ReleaseCounts(0, t), 0);
}

const fs::path kData = fs::path(KV_TEST_DATA_DIR) / "caphist";

TEST(SummarizeFile, WeightsComeFromTheColumnFixedByTheFirstLine) {
    std::vector<long long> warned;
    auto on = summarizeFile(kData / "weighted.txt", ConversionSettings{3, Standard, true},
                            [&](long long r, std::string_view) { warned.push_back(r); });
    ASSERT_TRUE(on.ok()) << on.error().describe();
    EXPECT_EQ(on->ReleaseCounts(1, 1), 6.0);     // 2.5 + 1.5 + 2
    EXPECT_EQ(on->PairCounts(1, 1, 5), 2.5);     // CN
    EXPECT_EQ(on->PairCounts(1, 1, 4), 3.5);     // CC
    EXPECT_EQ(on->ReleaseCounts(3, 3), 2.75);    // 2.5 + 0.25; the last line has no weight: 0
    EXPECT_EQ(on->RecaptureCounts(1, 3, 1, 3), 2.5);
    EXPECT_EQ(on->RecaptureCounts(0, 3, 0, 3), 0.25);
    // This cell is a calf right after a calf, so it belongs to the one record that is warned
    // about, number 4; it is still counted with its weight of 2.
    EXPECT_EQ(on->RecaptureCounts(1, 2, 1, 1), 2.0);
    // The record sighted here adds a weight of 0; with weights off the same cell is 1.
    EXPECT_EQ(on->ReleaseCounts(1, 3), 0.0);
    EXPECT_EQ(warned, std::vector<long long>{4});

    // With the option off each record counts 1, so the 6.0 above becomes 3.0 and the 2.75 becomes
    // 3.0.
    auto off = summarizeFile(kData / "weighted.txt", ConversionSettings{3, Standard, false});
    ASSERT_TRUE(off.ok());
    EXPECT_EQ(off->ReleaseCounts(1, 1), 3.0);
    EXPECT_EQ(off->ReleaseCounts(1, 3), 1.0);
    EXPECT_EQ(off->ReleaseCounts(3, 3), 3.0);
}

TEST(SummarizeFile, IntegerWeightsWithoutADecimalPointAreNotRead) {
    auto s = summarizeLines({"CN00N0 3", "CC0000 7.5"}, ConversionSettings{3, Standard, true});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->ReleaseCounts(1, 1), 2.0);
}

TEST(SummarizeFile, ReadsTheSameAsTheLines) {
    auto file = summarizeFile(kData / "example5.txt", ConversionSettings{3, Standard, false});
    ASSERT_TRUE(file.ok()) << file.error().describe();
    expectSameCounts(*file, summarize({"CC0N00", "CN00C0", "0NCC00", "000000", "NN00NN"}, 3));
}

class SummarizeFileErrors : public kv::test::TempFolderTest {
protected:
};

TEST_F(SummarizeFileErrors, BadYearCountsAreRefusedNamingTheFile) {
    // NaN compares false with both limits, so a check written as "below 0 or above 1000" would let
    // it pass; it needs a case of its own.
    const double bad[] = {-1, 4.5, 1001, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    for (double years : bad) {
        auto s = summarizeFile(kData / "example5.txt", ConversionSettings{years, Standard, false});
        ASSERT_FALSE(s.ok()) << years;
        EXPECT_NE(s.error().describe().find("example5.txt"), std::string::npos);
        EXPECT_NE(s.error().message.find("number of years"), std::string::npos);
    }
    // Both ends of the range, 1000 and 0, are accepted.
    EXPECT_TRUE(conversionYears(1000).ok());
    EXPECT_TRUE(conversionYears(0).ok());
}

// A record line that never ends is refused at the limit; a long record that is read quotes only
// its year fields and a short stretch in a calf warning.
TEST_F(SummarizeFileErrors, LongLinesAreRefusedAndQuotedShort) {
    fs::path endless = dir_ / "endless.txt";
    ASSERT_TRUE(writeFileAtomic(endless, "CC0000\r\n" + std::string(kMaxRecordBytes + 10, 'C')).ok());
    auto s = summarizeFile(endless, ConversionSettings{3, Standard, false});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().describe(),
              endless.string() + ":2: the line is longer than 1048576 bytes: this is not a file the program reads");

    fs::path wide = dir_ / "wide.txt";
    // 6 + (limit - 10) bytes is 4 under the limit, so this line is read. Its calves in years 1 and
    // 2 bring the one warning.
    ASSERT_TRUE(writeFileAtomic(wide, "CCCC00" + std::string(kMaxRecordBytes - 10, 'x') + "\r\n").ok());
    std::vector<std::string> warned;
    auto read = summarizeFile(wide, ConversionSettings{3, Standard, false},
                              [&](long long, std::string_view text) { warned.emplace_back(text); });
    ASSERT_TRUE(read.ok()) << read.error().describe();
    ASSERT_EQ(warned.size(), 1u);
    // Three years of two characters make the 6 bytes of fields; kQuoteBytes of the rest follow,
    // and "..." marks the cut.
    EXPECT_EQ(warned[0], "CCCC00" + std::string(kQuoteBytes, 'x') + "...");
}

TEST_F(SummarizeFileErrors, EmptyMissingAndFolderAreErrors) {
    fs::path empty = dir_ / "empty.txt";
    // Opening and closing the stream leaves a file of 0 bytes.
    std::ofstream(empty).close();
    // The folder is tried as well, because on Linux opening one for reading can succeed and only
    // the read then fails.
    const fs::path paths[] = {empty, dir_ / "missing.txt", dir_};
    for (const auto& p : paths) {
        auto s = summarizeFile(p, ConversionSettings{3, Standard, false});
        ASSERT_FALSE(s.ok()) << p;
        EXPECT_EQ(s.error().file, p.string());
    }
    auto s = summarizeFile(empty, ConversionSettings{3, Standard, false});
    EXPECT_NE(s.error().message.find("empty"), std::string::npos);
}

}  // namespace
}  // namespace kv
