#pragma once
// Summarization of a capture-history file into the count tables the Engine input is made of.
// The file is read line by line; only the tables are kept, so memory does not grow with the
// number of records.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "summary/capture_history.h"

namespace kv {

// Standard data tell a female seen without a calf in the year after one with a calf as a known
// non-breeder (state 2); no-known-non-breeders data never do.
enum class CaptureDataType { Standard, NoKnownNonBreeders };

// The conversion settings, fixed when the conversion starts.
struct ConversionSettings {
    double years = 0;  // Y as typed or estimated; must be a whole number of 0 or more
    CaptureDataType dataType = CaptureDataType::Standard;
    bool weights = false;  // "use last column as weights": read weights, and write counts as "#0.00"
};

// The highest year count the conversion accepts (the recapture table grows with its square).
inline constexpr int kMaxConversionYears = 1000;

// The largest weight a record may carry. Weights add up into counts that are written with two
// decimals; below this limit the totals of any realistic file stay exact in hundredths.
inline constexpr double kMaxRecordWeight = 1e9;

// The three count tables of one conversion. Every cell is a total weight and starts at 0.
// Indices: years y, a = 0..Y (0 only as the missing predecessor of a first sighting),
// states p, t = 0..3, pair codes c = 0..8.
class CaptureSummary {
public:
    explicit CaptureSummary(int years = 0);

    int years() const { return years_; }
    // The records (lines) summarized, seen or not.
    long long records() const { return records_; }
    void setRecords(long long n) { records_ = n; }

    // Sightings in year y with state t.
    double ReleaseCounts(int y, int t) const { return release_[releaseIndex(y, t)]; }
    // Sightings in year y with state t whose previous sighting in the record was in year a with
    // state p; a first sighting counts under a = 0, p = 0.
    double RecaptureCounts(int a, int y, int p, int t) const {
        return recapture_[recaptureIndex(a, y, p, t)];
    }
    // Sightings in year y with state t and pair code c.
    double PairCounts(int y, int t, int c) const { return pair_[pairIndex(y, t, c)]; }

    // Counts one sighting of weight w: year y, state t, pair code c, previous sighting (a, p).
    void addSighting(int a, int p, int y, int t, int c, double w) {
        release_[releaseIndex(y, t)] += w;
        pair_[pairIndex(y, t, c)] += w;
        recapture_[recaptureIndex(a, y, p, t)] += w;
    }

private:
    std::size_t releaseIndex(int y, int t) const { return static_cast<std::size_t>(y) * 4 + t; }
    std::size_t pairIndex(int y, int t, int c) const {
        return (static_cast<std::size_t>(y) * 4 + t) * 9 + c;
    }
    std::size_t recaptureIndex(int a, int y, int p, int t) const {
        return ((static_cast<std::size_t>(a) * (years_ + 1) + y) * 4 + p) * 4 + t;
    }

    int years_ = 0;
    long long records_ = 0;
    std::vector<double> release_;    // (Y+1) x 4
    std::vector<double> recapture_;  // (Y+1) x (Y+1) x 4 x 4
    std::vector<double> pair_;       // (Y+1) x 4 x 9
};

// Called for each record that has a calf in two successive years, once per such year pair,
// with the record's number (from 1, in file order) and its text: the year fields the
// conversion reads and a short stretch after them, followed by "..." when the line is longer. The summarization goes on
// and counts the sighting. The window shows "error: female w/ calf 2 years in a row!" with
// the text r + ")" + record; the command-line tool prints "record N: TEXT".
using CalfWarning = std::function<void(long long record, std::string_view text)>;

// The message the window shows for a calf warning.
inline constexpr std::string_view kCalfWarningMessage = "error: female w/ calf 2 years in a row!";

// What the window shows in its preview while the message is open: r + ")" + record ("12)CCNC00").
std::string calfWarningText(long long record, std::string_view text);

// The year count the conversion uses, before it is checked. In batch mode the current
// YearCount (from the command line, or the open command's estimate); otherwise the simulation
// window's "# YEARS" while SimulatedData is set, else the data summary window's "# YEARS",
// both read by the leading-number rule.
double chooseConversionYears(bool batchMode, double yearCount, bool simulatedData,
                             std::string_view simulationYearsText,
                             std::string_view summaryYearsText);

// Checks the year count: a whole number from 0 to kMaxConversionYears. Gives Y.
Result<int> conversionYears(double years);

// The year count typed in a box, read strictly (parseNumberText) and checked as above: "abc"
// or "5x" is an error saying what the text reads, not 0 or 5 years.
Result<int> conversionYearsFromText(std::string_view text);

// chooseConversionYears with the box texts read strictly, then checked: the year count the
// conversion uses, or an error for the window to show. In batch mode the preset count is used
// as it stands.
Result<int> readConversionYears(bool batchMode, double yearCount, bool simulatedData,
                                std::string_view simulationYearsText,
                                std::string_view summaryYearsText);

// Summarizes the records given as lines (the first line fixes the stride and weight column).
// For tests and callers that already hold the data; the file version below reads line by line.
// A weight that is read and is not finite, is negative or exceeds kMaxRecordWeight is an error
// naming the record (its line).
Result<CaptureSummary> summarizeLines(const std::vector<std::string_view>& records,
                                      const ConversionSettings& settings,
                                      const CalfWarning& onCalfWarning = {});

// Summarizes the capture-history file. Errors (with a message naming the file): a year count
// below 0 or not whole (or above kMaxConversionYears), a file that cannot be read, an empty
// file, a line longer than kMaxRecordBytes, a weight that cannot be used (naming the record), and
// data that release no animal at all (checkConvertible). The callback may be empty.
Result<CaptureSummary> summarizeFile(const std::filesystem::path& dataFile,
                                     const ConversionSettings& settings,
                                     const CalfWarning& onCalfWarning = {});

// Whether the summary can be written as Engine input: some animal is released (a sighting of
// weight above 0 in some year), and every count stays exact in the file's number format.
Status checkConvertible(const CaptureSummary& summary, const ConversionSettings& settings);

}  // namespace kv
