#pragma once
// Year covariates: a CSV file with a header, one row per year, the first column the calendar year.
//
//   year,prey,ice
//   1998,3.1,0.4
//   1999,,0.7        an empty cell (or NA) is a missing value: an error only where it is used
//
// Values use "." as the decimal point; cells are separated by commas, blanks around them are
// dropped. Covariate names (the header's cells after the first) must be names a formula can use:
// a letter or ".", then letters, digits, "." and "_".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kv {

struct CovariateTable {
    std::string fileName;
    std::vector<std::string> names;   // the columns after the year, as in the header
    std::vector<long long> years;     // the calendar year of each data row, in file order
    std::vector<std::vector<std::optional<double>>> values;  // [data row][column]; nothing = missing
    std::vector<long> lines;          // the file line of each data row

    int column(std::string_view name) const;  // index into names, or -1
    // The row of a calendar year, or -1.
    int rowOfYear(long long year) const;
};

// Errors name the file and line: no header, a year that is not a whole number or repeats, a
// cell that is not a number, a row with too many or too few cells, a bad or repeated name.
Result<CovariateTable> parseCovariates(std::string_view text, std::string_view fileName);
Result<CovariateTable> readCovariateFile(const std::filesystem::path& path);

struct CovariateOptions {
    // The calendar year of study year 1; nothing: the year of the file's first row.
    std::optional<long long> firstYear;
    // Standardise each covariate used (mean 0, SD 1 over the study years that have a value);
    // false: the values as in the file.
    bool standardise = true;
};

// How a covariate was scaled: value used = (value in file - mean) / sd.
struct CovariateScale {
    std::string name;
    double mean = 0;
    double sd = 1;
    bool standardised = true;
};

}  // namespace kv
