#pragma once
// Rates that change from year to year, for the simulator: a CSV file with one line per study
// year and one column per PIM row, named as in the Engine's input.
//
//   year,SRV-C,SRV-N,PSI-NC,P1-C
//   2001,0.85,0.80,0.40,0.6
//   2002,0.82,0.80,0.55,0.5
//   2003,,,,0.6
//
// The first column is `year`: the calendar years or 1, 2, ..., one after the other. The other
// columns, in any order, are among SRV-C, SRV-N, PSI-CC, PSI-NC, P1-C, P2-C, P1-N, P2-N, DLT1-C,
// DLT2-C (letter case does not matter). An interval row's value in year t is for the interval
// t -> t + 1, so its last year is unused and may be left empty (or NA). Rows the file leaves
// out take the constant rates (SimulationParameters). Every value used must be a number from
// 0 to 1 with "." as its point.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kv {

// The PIM rows the simulator draws from (PI and ALPHA are not drawn).
enum RateRow : int { RateSrvC, RateSrvN, RatePsiCC, RatePsiNC, RateP1C, RateP2C, RateP1N, RateP2N,
                     RateDlt1C, RateDlt2C, kRateRowCount };

inline constexpr std::array<std::string_view, kRateRowCount> kRateRowNames = {
    "SRV-C", "SRV-N", "PSI-CC", "PSI-NC", "P1-C", "P2-C", "P1-N", "P2-N", "DLT1-C", "DLT2-C"};

// Survival and transition rows are for the interval from one year to the next.
constexpr bool isIntervalRateRow(int row) { return row <= RatePsiNC; }

struct YearlyRates {
    long long firstYear = 1;  // the year column's first value: 1, or a calendar year
    int years = 0;            // study years, one per line of the file
    // The rows the file gives; values[row][t] is the rate of study year t + 1 (t from 0) for
    // them, and empty for the others. An interval row's last value is unused (0 when empty).
    std::array<bool, kRateRowCount> given{};
    std::array<std::vector<double>, kRateRowCount> values;

    // The names of the given rows, in row order, separated by ", ".
    std::string givenRowNames() const;
};

// Reads the rates from the file's text; errors name the file (fileName), the line and the
// column. At most kMaxRateYears lines of years.
inline constexpr int kMaxRateYears = 1000;
Result<YearlyRates> parseYearlyRates(std::string_view text, const std::string& fileName);

// Reads the rates file at path; errors name it as given.
Result<YearlyRates> readYearlyRates(const std::filesystem::path& path);

}  // namespace kv
