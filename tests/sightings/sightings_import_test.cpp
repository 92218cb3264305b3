#include "sightings/sightings_import.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kv {
namespace {

// The options with the columns they do not name guessed from the CSV text's header.
ImportOptions guessedOptions(std::string_view csv, ImportOptions o) {
    // The decoded table carries the format that was settled on, and its delimiter splits the
    // header below, so a semicolon file is guessed as well as a comma one.
    TableText table = decodeTable(std::string(csv), o.format);
    auto header = firstTableRows(table.text, table.format.delimiter, 1);
    EXPECT_TRUE(header.ok());
    // EXPECT_TRUE does not stop the function, so a failed or empty header has to be kept away from
    // front() here.
    if (header.ok() && !header->empty()) {
        const GuessedColumns g = guessColumns(header->front());
        // A negative column means not named. Columns the caller named stay as they are, so running
        // the guess twice on the same options changes nothing.
        if (o.idColumn < 0) o.idColumn = g.id;
        if (o.calfColumn < 0) o.calfColumn = g.calf;
        // Date and year with occasion are two ways to say when, so they are guessed together and
        // only if the caller named neither. Guesses for sex, filter and weight are not taken over:
        // tests that use those set the columns themselves.
        if (o.dateColumn < 0 && o.yearColumn < 0) {
            o.dateColumn = g.date;
            o.yearColumn = g.year;
            o.occasionColumn = g.occasion;
        }
    }
    return o;
}

// The import of a CSV text, the columns guessed from its header unless the options name them.
Result<ImportResult> importCsv(std::string_view csv, ImportOptions o = {}) {
    // The options are a copy, so the caller's columns stay unnamed and the same object can be used
    // for another import.
    o = guessedOptions(csv, o);
    TableText table = decodeTable(std::string(csv), o.format);
    return importSightingsText(table, o, "sightings.csv");
}

// Keyed by ID, so comparisons do not depend on the order of the animals. Two animals with one ID
// would show as one here, the later hiding the earlier.
std::map<std::string, std::string> histories(const ImportResult& r) {
    std::map<std::string, std::string> out;
    for (const AnimalHistory& a : r.animals) out[a.id] = a.history;
    return out;
}

// If the text does not parse, the test is marked failed but goes on with the default windows.
ImportOptions withWindows(std::string_view windows) {
    ImportOptions o;
    auto w = parseOccasionWindows(windows);
    EXPECT_TRUE(w.ok()) << windows;
    if (w) o.windows = *w;
    return o;
}

// Every row below the header is used or left out for one reason.
void expectNothingLost(const ImportResult& r) { EXPECT_EQ(r.used + r.leftOutTotal(), r.rowsRead); }

// An ISO date is read under the day-first order too, while a slash or dot date needs its order
// stated. The order is not bent to fit: "02/14/2019" read day first has month 14 and is refused.
// Days are checked against the calendar, leap years included: 29 February passes in 2020 but not
// in 2019.
TEST(ParseSightingDate, ReadsIsoAndTheStatedOrderOfSlashDates) {
    struct Case {
        const char* text;
        DateOrder order;
        int key;  // YYYYMMDD, 0 for unreadable
    } cases[] = {
        {"2019-02-14", DateOrder::IsoOnly, 20190214},
        {" 2019-2-4 ", DateOrder::IsoOnly, 20190204},
        {"2019-02-14 08:30:00", DateOrder::IsoOnly, 20190214},
        {"2019-02-14T08:30", DateOrder::IsoOnly, 20190214},
        {"2020-02-29", DateOrder::IsoOnly, 20200229},
        {"2019-02-29", DateOrder::IsoOnly, 0},
        {"2019-13-01", DateOrder::IsoOnly, 0},
        {"2019-02-14x", DateOrder::IsoOnly, 0},
        {"14/02/2019", DateOrder::IsoOnly, 0},
        {"14/02/2019", DateOrder::DayMonthYear, 20190214},
        {"4.2.2019", DateOrder::DayMonthYear, 20190204},
        {"02/14/2019", DateOrder::MonthDayYear, 20190214},
        {"02/14/2019", DateOrder::DayMonthYear, 0},
        {"31/04/2019", DateOrder::DayMonthYear, 0},
        {"14/02/19", DateOrder::DayMonthYear, 0},
        {"14/02-2019", DateOrder::DayMonthYear, 0},
        {"2019-02-14", DateOrder::DayMonthYear, 20190214},
        {"", DateOrder::DayMonthYear, 0},
        {"Feb 14 2019", DateOrder::MonthDayYear, 0},
    };
    for (const Case& c : cases) {
        auto d = parseSightingDate(c.text, c.order);
        // An unreadable date becomes 0, which no real date has as its key, so one integer covers
        // both outcomes.
        EXPECT_EQ(d ? d->key() : 0, c.key) << '"' << c.text << '"';
    }
}

// The second window may start earlier in the calendar than the first ends, as it then falls in the
// next year: 10-01..11-30 is followed by 01-01..02-28. What is refused is a shared day, as in
// 01-01..12-31,01-01..01-02, where the first window already fills the year, and a day such as
// 02-30 that no year has. 02-29 is accepted as an edge.
TEST(ParseOccasionWindows, TakesTwoWindowsInOrderAndRefusesOverlaps) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"01-01..02-14,02-15..03-31", true},
        {"12-01..01-15,01-16..02-28", true},  // the first window crosses the year end
        {"11-01..11-30,12-01..01-31", true},  // the second does
        {"10-01..11-30,01-01..02-28", true},  // a season from October to February
        {"02-29..03-10,03-11..03-20", true},
        {"01-01..02-15,02-15..03-31", false},  // the edge day in both
        {"02-15..03-31,01-01..02-14", true},   // February to January of the next year
        {"01-01..12-31,01-01..01-02", false},
        {"01-01..02-30,03-01..03-31", false},
        {"01-01..02-14", false},
        {"01-01-02-14,02-15..03-31", false},
        {"1-1..2-14,2-15..3-31", true},
    };
    // The text is printed on failure because all the cases share this one line.
    for (const Case& c : cases) EXPECT_EQ(parseOccasionWindows(c.text).ok(), c.ok) << c.text;
}

// Both edges of a window belong to it, so the six rows sit on the edges and one day beyond them.
TEST(ImportSightings, ADateOnAWindowsEdgeBelongsToThatWindow) {
    const char* csv =
        "id,date,calf\n"
        "A,2019-01-01,no\n"   // first day of window 1
        "B,2019-02-14,no\n"   // last day of window 1
        "C,2019-02-15,yes\n"  // first day of window 2
        "D,2019-03-31,yes\n"  // last day of window 2
        "E,2019-04-01,no\n"   // the day after
        "F,2018-12-31,no\n";  // the day before
    auto r = importCsv(csv, withWindows("01-01..02-14,02-15..03-31"));
    ASSERT_TRUE(r.ok()) << r.error().describe();
    // Two characters each means one study year. The row of 2018 lies outside the windows and so
    // does not stretch the study back to 2018, which would have made the histories four characters
    // long.
    EXPECT_EQ(histories(*r), (std::map<std::string, std::string>{{"A", "N0"}, {"B", "N0"}, {"C", "0C"}, {"D", "0C"}}));
    // The counts are indexed by the numeric value of the reason, hence the cast.
    const LeftOutCount& outside = r->leftOut[static_cast<std::size_t>(LeftOutReason::OutsideWindows)];
    EXPECT_EQ(outside.count, 2);
    EXPECT_EQ(outside.firstLines, (std::vector<long>{6, 7}));
    expectNothingLost(*r);
}

// With a window over new year, the calendar year of a sighting is not enough to place it:
// 2018-12-01 and 2019-01-15 are the same occasion of the same season.
TEST(ImportSightings, ASeasonThatCrossesTheYearEndCountsInTheYearItEndsUnlessToldOtherwise) {
    const char* csv =
        "id,date,calf\n"
        "A,2018-12-01,yes\n"  // season 2018/19, occasion 1, on its first day
        "A,2019-01-15,no\n"   // the same occasion, after new year, on its last day
        "A,2019-01-16,no\n"   // occasion 2
        "B,2019-12-20,no\n"   // season 2019/20, occasion 1
        "B,2020-02-28,yes\n"  // occasion 2
        "C,2019-11-30,no\n";  // the day before the season
    ImportOptions o = withWindows("12-01..01-15,01-16..02-28");
    auto ends = importCsv(csv, o);
    ASSERT_TRUE(ends.ok()) << ends.error().describe();
    EXPECT_EQ(ends->firstYear, 2019);
    EXPECT_EQ(ends->lastYear, 2020);
    // A's first two rows share occasion 1, where the calf wins, and 2019-01-16 fills occasion 2,
    // giving "CN" for 2019 and "00" for 2020. B's season starts in December 2019 and so fills the
    // second pair.
    EXPECT_EQ(histories(*ends), (std::map<std::string, std::string>{{"A", "CN00"}, {"B", "00NC"}}));
    EXPECT_EQ(ends->mergedSightings, 1);
    EXPECT_EQ(ends->leftOut[static_cast<std::size_t>(LeftOutReason::OutsideWindows)].count, 1);

    // Naming seasons by their start moves both back one year, 2019 and 2020 to 2018 and 2019. The
    // histories stay the same because all seasons shift together.
    o.seasonYear = SeasonYear::YearItStarts;
    auto starts = importCsv(csv, o);
    ASSERT_TRUE(starts.ok());
    EXPECT_EQ(starts->firstYear, 2018);
    EXPECT_EQ(starts->lastYear, 2019);
    EXPECT_EQ(histories(*starts), (std::map<std::string, std::string>{{"A", "CN00"}, {"B", "00NC"}}));
}

// Merging is per animal and occasion, not per day. Rows that merge still count as used, so 7 rows
// are used although they fill only three occasions.
TEST(ImportSightings, SightingsOfOneOccasionMergeWithACalfWinningAndTheDisagreementReported) {
    const char* csv =
        "id,date,calf\n"
        "A,2019-01-03,no\n"
        "A,2019-01-03,yes\n"  // the same day, now with a calf
        "A,2019-01-20,no\n"   // the same occasion, another day
        "B,2019-01-05,no\n"
        "B,2019-01-05,no\n"   // an entry typed twice
        "C,2019-01-05,no\n"
        "C,2019-02-01,yes\n";
    auto r = importCsv(csv, withWindows("01-01..02-14,02-15..03-31"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(histories(*r), (std::map<std::string, std::string>{{"A", "C0"}, {"B", "N0"}, {"C", "C0"}}));
    EXPECT_EQ(r->used, 7);
    // Each row after the first on an occasion counts as merged: two for A, one for B, one for C.
    EXPECT_EQ(r->mergedSightings, 4);
    // B's two rows agree, so only A and C are reported. The size is asserted because the next
    // lines index into the vector.
    ASSERT_EQ(r->calfDisagreements.size(), 2u);
    const CalfDisagreement& a = r->calfDisagreements[0];
    EXPECT_EQ(a.id, "A");
    EXPECT_EQ(a.calfLine, 3);
    EXPECT_EQ(a.noCalfLine, 2);
    EXPECT_TRUE(a.sameDay);
    EXPECT_EQ(r->calfDisagreements[1].id, "C");
    EXPECT_FALSE(r->calfDisagreements[1].sameDay);
    EXPECT_EQ(r->femalesPerYear, (std::vector<long long>{3}));
    // An animal counts once per year however many rows it has, and with a calf if the merged
    // history holds one.
    EXPECT_EQ(r->withCalfPerYear, (std::vector<long long>{2}));
}

TEST(ImportSightings, IdsThatDifferInCaseOrBlanksStayApartAndAreOfferedAsLikelyTheSame) {
    const char* csv =
        "id,date,calf\n"
        "F12,2019-01-03,no\n"
        "f12,2019-01-04,no\n"
        "\"F 12\",2019-01-05,no\n"
        "\"F12 \",2019-01-06,no\n"
        "F12,2019-01-07,no\n"
        "F13,2019-01-08,no\n";
    auto r = importCsv(csv);
    ASSERT_TRUE(r.ok());
    // Six rows but five animals, since only the two rows spelled exactly F12 belong together. A
    // trailing blank inside quotes is part of the ID.
    EXPECT_EQ(r->animals.size(), 5u);
    ASSERT_EQ(r->likelySameIds.size(), 1u);
    // A group lists its spellings in byte order: a blank sorts before digits and capitals before
    // small letters. F13 has no second spelling and forms no group.
    EXPECT_EQ(r->likelySameIds[0], (std::vector<std::string>{"F 12", "F12", "F12 ", "f12"}));
}

// A lone byte F6 or E9 is not valid UTF-8, so the text has to be taken as Latin-1. The IDs come
// out as UTF-8, where each of these letters takes two bytes.
TEST(ImportSightings, ALatin1FileKeepsItsIdsAsTheyRead) {
    const std::string csv =
        "id;date;calf\n"
        "J\xF6rg;2019-01-03;oui\n"
        "Ren\xE9;2019-08-03;non\n";
    ImportOptions o;
    o.calfYes = {"oui"};
    o.calfNo = {"non"};
    auto r = importCsv(csv, o);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    EXPECT_EQ(r->format.encoding, TableEncoding::Latin1);
    // Neither the encoding nor the delimiter was given in the options; both were found from the
    // text.
    EXPECT_EQ(r->format.delimiter, ';');
    EXPECT_EQ(histories(*r), (std::map<std::string, std::string>{{"J\xC3\xB6rg", "C0"}, {"Ren\xC3\xA9", "0N"}}));
}

TEST(ImportSightings, EveryRowLeftOutIsCountedUnderItsReasonWithItsFirstLines) {
    const char* csv =
        "id,date,calf,sex,quality\n"
        "A,2019-01-03,yes,F,1\n"     // used
        ",2019-01-03,yes,F,1\n"      // no ID
        "B,2019-01-03,yes,F,3\n"     // filtered
        "C,2019-01-03,no,M,1\n"      // not female
        "D,03/01/2019,no,F,1\n"      // ISO only: unparseable
        "E,2019-02-30,no,f,2\n"      // no such day
        "F,2019-01-03,maybe,F,1\n"   // unknown calf code
        "G,2019-01-03,,F,1\n"        // an empty calf cell is unknown too
        "H,2016-01-03,no,F,1\n"      // outside the study years
        "I\n";                       // a short row: no quality, so filtered
    ImportOptions o;
    o.sexColumn = 3;
    o.femaleValues = {"F"};
    o.filterColumn = 4;
    o.acceptedValues = {"1", "2"};
    // Both end years are part of the study, which makes four years and histories of eight
    // characters.
    o.years = std::pair{2017, 2020};
    auto r = importCsv(csv, o);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    // The lambda looks the reason up in the result by its numeric value and returns a copy.
    auto reason = [&](LeftOutReason why) { return r->leftOut[static_cast<std::size_t>(why)]; };
    EXPECT_EQ(reason(LeftOutReason::NoId).firstLines, (std::vector<long>{3}));
    EXPECT_EQ(reason(LeftOutReason::Filtered).firstLines, (std::vector<long>{4, 11}));
    // The cell missing from the short row is reported as an empty value, next to the "3" that was
    // not accepted.
    EXPECT_EQ(reason(LeftOutReason::Filtered).firstValues, (std::vector<std::string>{"3", ""}));
    EXPECT_EQ(reason(LeftOutReason::NotFemale).firstLines, (std::vector<long>{5}));
    EXPECT_EQ(reason(LeftOutReason::BadDate).firstLines, (std::vector<long>{6, 7}));
    // A wrong form and an impossible day share one reason, and the values are kept as they were
    // typed.
    EXPECT_EQ(reason(LeftOutReason::BadDate).firstValues, (std::vector<std::string>{"03/01/2019", "2019-02-30"}));
    EXPECT_EQ(reason(LeftOutReason::UnknownCalf).firstLines, (std::vector<long>{8, 9}));
    EXPECT_EQ(reason(LeftOutReason::OutsideYears).firstLines, (std::vector<long>{10}));
    EXPECT_EQ(r->used, 1);
    expectNothingLost(*r);
    // The years as given, though only 2019 was seen.
    EXPECT_EQ(histories(*r), (std::map<std::string, std::string>{{"A", "0000C000"}}));
    // 2019 is the third of the years 2017 to 2020, so A's C is at the fifth character and the
    // count is in the third place.
    EXPECT_EQ(r->femalesPerYear, (std::vector<long long>{0, 0, 1, 0}));
}

TEST(ImportSightings, OnlyTheFirstFewLinesOfAReasonAreKeptButAllAreCounted) {
    std::string csv = "id,date,calf\n";
    for (int i = 0; i < 8; ++i) csv += "A,not a date,no\n";
    auto r = importCsv(csv);
    ASSERT_TRUE(r.ok());
    const LeftOutCount& bad = r->leftOut[static_cast<std::size_t>(LeftOutReason::BadDate)];
    EXPECT_EQ(bad.count, 8);
    EXPECT_EQ(bad.firstLines, (std::vector<long>{2, 3, 4, 5, 6}));
    EXPECT_EQ(bad.firstValues, (std::vector<std::string>{"not a date"}));
    EXPECT_TRUE(r->animals.empty());
    // Without given years the study years come from the rows used, so none used means no years at
    // all.
    EXPECT_EQ(r->yearCount(), 0);
}

TEST(ImportSightings, StrictModeStopsAtTheFirstBadRowButNotAtARowOutsideTheWindows) {
    const char* csv =
        "id,date,calf\n"
        "A,2019-08-03,no\n"  // outside the windows: not a bad row
        "B,2019-01-03,no\n"
        "C,2019-01-03,perhaps\n"
        "D,20190103,no\n";
    ImportOptions o = withWindows("01-01..02-14,02-15..03-31");
    o.strict = true;
    auto r = importCsv(csv, o);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().file, "sightings.csv");
    EXPECT_EQ(r.error().line, 4);
    EXPECT_NE(r.error().message.find("unknown calf code \"perhaps\""), std::string::npos) << r.error().message;
    o.strict = false;
    auto lenient = importCsv(csv, o);
    ASSERT_TRUE(lenient.ok());
    EXPECT_EQ(lenient->used, 1);
}

// The header has no date, so the guess falls to the year and occasion columns, with "animal" taken
// as the ID. The calf codes y, n and Y also show that case does not matter.
TEST(ImportSightings, YearAndOccasionColumnsStandInForADate) {
    const char* csv =
        "animal,year,occasion,calf\n"
        "A,2015,1,y\n"
        "A,2016,2,n\n"
        "A,2016,3,n\n"    // no third occasion
        "A,15,1,n\n"      // a year of two digits is a year 15: too far back
        "B,2016,2,Y\n";
    auto r = importCsv(csv);
    ASSERT_FALSE(r.ok());  // years 15 to 2016 is no study
    EXPECT_NE(r.error().message.find("(line 5)"), std::string::npos) << r.error().message;

    ImportOptions o;
    // With the years given, the span no longer comes from the data. The year 15 is then an
    // ordinary row outside the study instead of an error for the whole import.
    o.years = std::pair{2015, 2016};
    auto given = importCsv(csv, o);
    ASSERT_TRUE(given.ok()) << given.error().describe();
    EXPECT_EQ(histories(*given), (std::map<std::string, std::string>{{"A", "C00N"}, {"B", "000C"}}));
    // An occasion other than 1 or 2 is counted with the bad dates, as the pair of columns takes
    // the date's place.
    EXPECT_EQ(given->leftOut[static_cast<std::size_t>(LeftOutReason::BadDate)].firstLines, (std::vector<long>{4}));
    EXPECT_EQ(given->leftOut[static_cast<std::size_t>(LeftOutReason::OutsideYears)].firstLines,
              (std::vector<long>{5}));
}

// Calendar years are compared, not the time between sightings: March 2015 and September 2016 are
// 18 months apart but still consecutive. The year reported is the second of the two.
TEST(ImportSightings, ACalfInTwoConsecutiveYearsIsReported) {
    const char* csv =
        "id,date,calf\n"
        "A,2015-03-01,yes\n"
        "A,2016-09-01,yes\n"
        "A,2018-01-01,yes\n"  // two years on: the usual
        "B,2015-03-01,yes\n"
        "B,2016-03-01,no\n";
    auto r = importCsv(csv);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->calfInConsecutiveYears, (std::vector<std::pair<std::string, int>>{{"A", 2016}}));
}

TEST(ImportSightings, AWeightIsTheAnimalsAndADisagreementIsReported) {
    const char* csv =
        "id,date,calf,weight\n"
        "A,2019-01-03,no,2.5\n"
        "A,2019-08-03,no,3\n"
        "B,2019-01-03,no,0\n";
    ImportOptions o;
    o.weightColumn = 3;
    auto r = importCsv(csv, o);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->animals.size(), 1u);
    EXPECT_EQ(r->animals[0].weight, 2.5);
    ASSERT_EQ(r->weightDisagreements.size(), 1u);
    EXPECT_EQ(r->weightDisagreements[0].line, 3);
    EXPECT_EQ(r->leftOut[static_cast<std::size_t>(LeftOutReason::BadWeight)].firstLines, (std::vector<long>{4}));
}

TEST(ImportSightings, ColumnsTheOptionsNeedMustExist) {
    struct Case {
        int id, date, calf;
        const char* message;
    } cases[] = {
        {-1, 1, 2, "ID column"},
        {0, 1, -1, "calf column"},
        {0, -1, 2, "date column"},
        {0, 1, 7, "beyond the header"},
    };
    for (const Case& c : cases) {
        ImportOptions o;
        o.idColumn = c.id;
        o.dateColumn = c.date;
        o.calfColumn = c.calf;
        // The import is called directly because importCsv would guess the missing columns from
        // this header and hide the errors. The third case leaves the year column unnamed as well,
        // so nothing says when.
        auto r = importSightingsText(decodeTable("id,date,calf\nA,2019-01-01,no\n", {}), o, "s.csv");
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
    }
}

// An exact name wins over the looser match, so "SEX" is column 5 although "sex" would fit too,
// while "Sex" fits both equally and is an error. "3" is found as a name at index 3; "2" is no name
// and counts from 1, giving index 1. Blanks around a header are ignored for "calf".
TEST(FindColumn, TakesTheExactNameThenAnyCaseThenANumber) {
    const std::vector<std::string> header = {"ID", "Date", " Calf ", "3", "sex", "SEX"};
    struct Case {
        const char* name;
        int index;  // -1 for an error
    } cases[] = {
        {"ID", 0}, {"id", 0}, {"calf", 2}, {"3", 3}, {"2", 1}, {"SEX", 5}, {"Sex", -1}, {"9", -1}, {"place", -1},
    };
    for (const Case& c : cases) {
        auto i = findColumn(header, c.name);
        EXPECT_EQ(i ? *i : -1, c.index) << c.name;
    }
}

// A header of several words is recognised too, and "Photo" alone decides nothing: "Photo ID" is
// the ID and "Photo quality" the filter. What the header lacks stays -1.
TEST(GuessColumns, KnowsTheUsualHeaderNames) {
    const GuessedColumns g =
        guessColumns({"Sighting date", "Photo ID", "Place", "Calf present", "Sex", "Photo quality", "Notes"});
    EXPECT_EQ(g.date, 0);
    EXPECT_EQ(g.id, 1);
    EXPECT_EQ(g.calf, 3);
    EXPECT_EQ(g.sex, 4);
    EXPECT_EQ(g.filter, 5);
    EXPECT_EQ(g.year, -1);
    EXPECT_EQ(g.weight, -1);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Survey trips: on each, the females F0 .. F(n-1) are seen without a calf on the given day.
struct Trip {
    int year;
    const char* day;  // MM-DD
    // Trips share their females: two trips of 20 in one year are 20 females seen twice, not 40.
    int females;
};
std::string tripsCsv(std::initializer_list<Trip> trips) {
    std::string csv = "id,date,calf\n";
    for (const Trip& t : trips)
        for (int i = 0; i < t.females; ++i)
            csv += "F" + std::to_string(i) + "," + std::to_string(t.year) + "-" + t.day + ",no\n";
    return csv;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// An occasion that catches fewer than 5% of its year's females, or a year with fewer than 5% of
// the median year's, is warned of; exactly 5% is not. The warning names the windows, the years
// and, from dates, the sightings by month.
TEST(ImportWarnings, OccasionsAndYearsThatCatchAlmostNothingAreNamed) {
    // Three years of 20 females make 60 females over the years, the "0 of 60" expected below when
    // the default first half-year catches none of them.
    const std::string summerTrips =
        tripsCsv({{2015, "07-05", 20}, {2015, "08-20", 20}, {2016, "07-06", 20}, {2016, "08-21", 20},
                  {2017, "07-04", 20}, {2017, "08-19", 20}});
    // These windows put the July trips in occasion 1 and the August trips in occasion 2.
    const char* trips = "06-01..07-31,08-01..09-30";
    struct Case {
        const char* what;
        std::string csv;
        ImportOptions options;
        // Each entry is the start of a warning. One of 20 females is exactly 5% and passes, while
        // one female against a median of 40 is 2.5% and is named. An occasion empty in all the
        // years gives one warning for the whole study, not one per year.
        std::vector<std::string> says;  // one warning each, in order; none expected when empty
    } cases[] = {
        {"two summer trips in the default windows (the calendar halves)", summerTrips, ImportOptions{},
         {"Occasion 1 (01-01..06-30, a default window) catches almost nothing (fewer than 5%) of the females "
          "seen in every year: 0 of 60 over the years. A fit would put its detection at 0, a boundary, and still "
          "say it converged. Choose occasion windows that put one survey trip in each (the sightings used, by "
          "month: Jul 60, Aug 60)."}},
        {"one trip in each window", summerTrips, withWindows(trips), {}},
        {"one female of 20 is 5%: no warning; none of 20 is",
         tripsCsv({{2015, "07-05", 20}, {2015, "08-20", 20}, {2016, "07-06", 1}, {2016, "08-21", 20},
                   {2017, "08-19", 20}}),
         withWindows(trips),
         {"Occasion 1 (06-01..07-31) catches almost nothing (fewer than 5%) of the females seen in 2017 (0 of 20)."}},
        {"a year with one female where the others have 40",
         tripsCsv({{2015, "07-05", 40}, {2015, "08-20", 40}, {2016, "07-06", 1}, {2016, "08-21", 1},
                   {2017, "07-04", 40}, {2017, "08-19", 40}}),
         withWindows(trips),
         {"The year 2016 (1) catches almost nothing (fewer than 5%) of the median year's 40 females seen: the "
          "estimates of this year may sit at a boundary. Check the dates and the study years."}},
        {"an occasion column that holds only 2", "id,year,occasion,calf\nA,2015,2,no\nB,2015,2,yes\nA,2016,2,no\n",
         ImportOptions{}, {"Occasion 1 catches almost nothing (fewer than 5%) of the females seen in every year: 0 of "
                           "3 over the years. A fit would put its detection at 0, a boundary, and still say it "
                           "converged. Check the occasion column."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // importCsv fills in the columns on its own copy, so they are settled here first. The
        // warnings then see the same options as the import, and their advice differs between dates
        // and an occasion column.
        const ImportOptions o = guessedOptions(c.csv, c.options);
        auto r = importCsv(c.csv, o);
        ASSERT_TRUE(r.ok()) << r.error().describe();
        const std::vector<std::string> warnings = importWarnings(*r, o);
        // The number has to match before the loop, which indexes the expected texts by the
        // warnings' positions.
        ASSERT_EQ(warnings.size(), c.says.size()) << joined(warnings);
        for (std::size_t i = 0; i < warnings.size(); ++i) EXPECT_TRUE(warnings[i].starts_with(c.says[i])) << warnings[i];
    }
}

// --merge-id-variants: each group of spellings becomes one animal under its most used spelling
// (the first in byte order among equals), occasion by occasion as rows of one animal would.
TEST(ImportSightings, IdVariantsMergeIntoTheirMostUsedSpellingWhenAsked) {
    const char* csv =
        "id,date,calf\n"
        "F12,2019-01-03,no\n"
        "f12,2019-08-04,yes\n"
        "\"F 12\",2019-01-05,yes\n"
        "F12,2020-01-07,no\n"
        "f13,2019-01-08,no\n"
        "F13,2020-01-08,no\n";
    ImportOptions o;
    o.mergeIdVariants = true;
    auto r = importCsv(csv, o);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    EXPECT_EQ(histories(*r), (std::map<std::string, std::string>{{"F12", "CCN0"}, {"F13", "N0N0"}}));
    ASSERT_EQ(r->mergedIds.size(), 2u);
    EXPECT_EQ(r->mergedIds[0].into, "F12");
    EXPECT_EQ(r->mergedIds[0].from, (std::vector<std::string>{"F 12", "f12"}));
    EXPECT_EQ(r->mergedIds[1].into, "F13");
    EXPECT_EQ(r->mergedIds[1].from, (std::vector<std::string>{"f13"}));
    // Groups that were merged are no longer offered as likely the same.
    EXPECT_TRUE(r->likelySameIds.empty());
    EXPECT_EQ(r->mergedSightings, 1);  // "F 12" joined F12's first occasion of 2019
    ASSERT_EQ(r->calfDisagreements.size(), 1u);
    EXPECT_EQ(r->calfDisagreements[0].id, "F12");
    // Disagreements are looked for across the merged spellings: the calf is on the row of "F 12"
    // and the sighting without one on a row of F12.
    EXPECT_EQ(r->calfDisagreements[0].calfLine, 4);
    EXPECT_EQ(r->calfDisagreements[0].noCalfLine, 2);
    EXPECT_EQ(r->femalesPerYear, (std::vector<long long>{2, 2}));
    expectNothingLost(*r);

    // Without the option the spellings stay apart, as before.
    auto apart = importCsv(csv);
    ASSERT_TRUE(apart.ok());
    EXPECT_EQ(apart->animals.size(), 5u);
    EXPECT_TRUE(apart->mergedIds.empty());
    EXPECT_EQ(apart->likelySameIds.size(), 2u);
}

}  // namespace
}  // namespace kv
