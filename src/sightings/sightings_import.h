#pragma once
// From a table of sightings (one row per sighting of an animal) to capture histories: two
// occasions a year, each "0" not seen, "C" seen with a calf, "N" seen without one.
//
// Each row is either used or left out for one reason, counted with its first line numbers, so
// that nothing disappears unseen. Several sightings of one animal on one occasion make one
// letter: "C" when any of them had a calf. IDs are kept byte for byte; IDs that differ only in
// case or blanks are reported as likely the same animal, and merged only when asked.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "sightings/sightings_table.h"

namespace kv {

// A day of the year, month and day, as "MM-DD".
struct MonthDay {
    int month = 1;
    int day = 1;
    int key() const { return month * 100 + day; }
    bool operator==(const MonthDay&) const = default;
};

// An occasion's window of days, both ends included; it crosses the year end when it starts
// later in the year than it ends ("12-01..01-31").
struct DateWindow {
    MonthDay first;
    MonthDay last;
    bool contains(MonthDay d) const;
    bool crossesYearEnd() const { return first.key() > last.key(); }
};

// "MM-DD" (a day that occurs in a leap year at least).
Result<MonthDay> parseMonthDay(std::string_view text);
// "MM-DD..MM-DD,MM-DD..MM-DD": the two occasion windows of a year, the first before the second
// within a season of less than a year, not overlapping.
Result<std::array<DateWindow, 2>> parseOccasionWindows(std::string_view text);
std::string formatOccasionWindows(const std::array<DateWindow, 2>& windows);

// The windows used when none are given: the two halves of the calendar year, so that no date
// falls outside them.
std::array<DateWindow, 2> defaultOccasionWindows();

// The season crosses the year end: a window does, or the second starts earlier in the calendar
// than the first ("11-01..12-31,01-01..02-28").
bool seasonCrossesYearEnd(const std::array<DateWindow, 2>& windows);

// The order of the parts of a date written with "/" (or "." or "-" after a day or month).
// ISO dates (YYYY-MM-DD) are read whatever the order.
enum class DateOrder { IsoOnly, DayMonthYear, MonthDayYear };

// A calendar date.
struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int key() const { return (year * 100 + month) * 100 + day; }
    MonthDay monthDay() const { return {month, day}; }
};

// "YYYY-MM-DD" (a time after it, following a blank or "T", is ignored) or, when the order
// allows, "D/M/YYYY" or "M/D/YYYY" with one or two digits for day and month. The day must exist
// in its month. Two-digit years are not read: the century would be a guess.
std::optional<CalendarDate> parseSightingDate(std::string_view text, DateOrder order);

// Which year a season that crosses the year end is counted in.
enum class SeasonYear { YearItEnds, YearItStarts };

// The columns are indices into the header row, -1 when the role has no column.
struct ImportOptions {
    TableFormatChoice format;
    int idColumn = -1;
    // The time of a sighting: a date column, or a year column and an occasion column (1 or 2).
    int dateColumn = -1;
    int yearColumn = -1;
    int occasionColumn = -1;
    DateOrder dateOrder = DateOrder::IsoOnly;
    std::array<DateWindow, 2> windows = defaultOccasionWindows();
    SeasonYear seasonYear = SeasonYear::YearItEnds;
    // Calf column: values (compared without case and surrounding blanks) meaning a calf was
    // with her, and meaning none was; other values are unknown and the row is left out. An
    // empty value in a list stands for an empty cell.
    int calfColumn = -1;
    std::vector<std::string> calfYes = {"yes", "y", "1", "true", "c", "calf"};
    std::vector<std::string> calfNo = {"no", "n", "0", "false"};
    // Sex column and the values meaning female; rows with any other value are left out.
    int sexColumn = -1;
    std::vector<std::string> femaleValues = {"f", "female"};
    // Weight column: the number of females a history stands for (given once per animal).
    int weightColumn = -1;
    // Filter column and the values accepted (say, photo quality grades); others are left out.
    int filterColumn = -1;
    std::vector<std::string> acceptedValues;
    // The first and last study year; from the data when not given.
    std::optional<std::pair<int, int>> years;
    // Stop at the first bad row (no ID, an unreadable date, year or occasion, an unknown calf
    // value, a bad weight) instead of counting it.
    bool strict = false;
    // Take IDs that differ only in case or blanks ("F12", "f12", "F 12") as one animal, under the
    // spelling with the most sightings (the first in byte order among equals).
    bool mergeIdVariants = false;
};

// Whether the windows are the default ones.
bool areDefaultOccasionWindows(const std::array<DateWindow, 2>& windows);

// Why a row was left out, in the order the checks are made.
enum class LeftOutReason {
    NoId,
    Filtered,
    NotFemale,
    BadDate,
    OutsideWindows,
    OutsideYears,
    UnknownCalf,
    BadWeight,
};
inline constexpr std::size_t kLeftOutReasonCount = 8;
// "no ID", "filtered", "not female", "unparseable date" ...
std::string_view leftOutReasonText(LeftOutReason reason);

// How many rows a reason left out, the first few lines and the first few values concerned.
struct LeftOutCount {
    long long count = 0;
    std::vector<long> firstLines;
    std::vector<std::string> firstValues;  // distinct values, for reasons about a value
};
inline constexpr std::size_t kFirstLinesKept = 5;

// One animal's history: two letters a year from the first study year.
struct AnimalHistory {
    std::string id;
    std::string history;
    std::optional<double> weight;
};

// Sightings of one animal on one occasion that disagree about the calf.
struct CalfDisagreement {
    std::string id;
    int year = 0;
    int occasion = 1;
    long calfLine = 0;
    long noCalfLine = 0;
    bool sameDay = false;
};

// Spellings of one animal merged into one (ImportOptions::mergeIdVariants).
struct MergedIds {
    std::string into;               // the spelling kept
    std::vector<std::string> from;  // the others, in byte order
};

// An animal given two different weights.
struct WeightDisagreement {
    std::string id;
    long firstLine = 0;
    long line = 0;
};

struct ImportResult {
    TableFormat format;
    std::vector<std::string> header;
    long long rowsRead = 0;  // rows below the header
    long blankLines = 0;
    long long used = 0;
    std::array<LeftOutCount, kLeftOutReasonCount> leftOut;
    long long mergedSightings = 0;  // used rows that joined a sighting of the same occasion
    std::vector<CalfDisagreement> calfDisagreements;
    std::vector<WeightDisagreement> weightDisagreements;
    std::vector<std::vector<std::string>> likelySameIds;  // groups of spellings, each sorted (not merged)
    std::vector<MergedIds> mergedIds;                     // groups merged, by their common key
    std::vector<std::pair<std::string, int>> calfInConsecutiveYears;  // animal, second year
    int firstYear = 0;
    int lastYear = -1;  // lastYear < firstYear: no year
    bool yearsFromData = true;
    std::vector<AnimalHistory> animals;  // sorted by ID
    std::vector<long long> femalesPerYear;
    std::vector<long long> withCalfPerYear;
    std::vector<std::array<long long, 2>> seenPerOccasion;  // females seen on occasion 1 and 2, by year
    std::array<long long, 12> usedPerMonth{};                // used rows by calendar month (a date column)

    int yearCount() const { return lastYear >= firstYear ? lastYear - firstYear + 1 : 0; }
    long long leftOutTotal() const;
};

// What a window or a year that "catches almost nothing" means: an occasion of a year on which
// fewer than this share of the females seen that year were seen, or a year in which fewer than
// this share of the median year's females were seen. Either makes a detection estimate at 0 (a
// boundary) likely, usually because the occasion windows do not fit the survey trips or a date is
// wrong.
inline constexpr double kAlmostNothingShare = 0.05;

// The warnings about an import's occasions and years (kAlmostNothingShare), each one sentence,
// for the report and the window; empty when there is nothing to warn about.
std::vector<std::string> importWarnings(const ImportResult& result, const ImportOptions& options);

// The longest study the importer makes: a year typed wrong would otherwise make a history of
// centuries.
inline constexpr int kMaxStudyYears = 200;

// Imports a table's text (already decoded). fileName names the file in messages. Errors: a
// column the options need is missing or beyond the header, a quote never closed, no year in
// the data, a study longer than kMaxStudyYears, and in strict mode the first bad row.
Result<ImportResult> importSightingsText(const TableText& table, const ImportOptions& options,
                                         const std::string& fileName);

// The file's bytes, read whole; an error names the file.
Result<std::string> readSightingsFile(const std::filesystem::path& path);

// Reads the file and imports it.
Result<ImportResult> importSightingsFile(const std::filesystem::path& path, const ImportOptions& options);

// The index of a column named by `name` in the header: its exact name, else the only name equal
// to it without case and surrounding blanks, else a column number from 1.
Result<int> findColumn(const std::vector<std::string>& header, std::string_view name);

// Roles the importer guesses from header names ("ID", "Animal", "Date", "Calf", "Sex"...).
struct GuessedColumns {
    int id = -1, date = -1, year = -1, occasion = -1, calf = -1, sex = -1, weight = -1, filter = -1;
};
GuessedColumns guessColumns(const std::vector<std::string>& header);

// "FIRST..LAST": the first and last study year, FIRST not after LAST.
Result<std::pair<int, int>> parseStudyYears(std::string_view text);

// Comma-separated values of an option ("yes,y,1"); an empty item stands for an empty cell.
std::vector<std::string> splitValueList(std::string_view text);

}  // namespace kv
