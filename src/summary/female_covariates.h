#pragma once
// Per-female covariates joined to the capture histories, for HISTORY lines with covariate
// sections.
//
// A covariate file is a CSV with a header. Fixed covariates: `id,NAME,...`, one row per ID. By
// year, in long form: `id,year,NAME,...`, one row per ID and calendar year (a `year` column tells
// the two apart). Cells are separated by commas, an ID may be in double quotes, values use "."
// as the decimal point, an empty cell or NA is not known. The IDs are matched to the lines of the
// capture-history file through its IDs file (`NAME.ids.csv`, "line,id", written by the sightings
// importer).
//
// A value is needed in every year from a female's first sighting on. A missing one is an error
// naming the ID and year, unless `fillLast` carries her last known value forward (a value missing
// at the first sighting stays an error). Reported, not guessed: IDs of the covariate files without
// a history, histories without covariates (an error, naming how many and the first few IDs), a
// covariate with a single value (an error: it cannot be standardised or estimated). Numeric
// covariates are standardised (mean 0, SD 1 over the values the model uses: each female's fixed
// value once, a by-year value in each year from her first sighting on) unless `standardise` is
// false. A column whose values are not all numbers is a category: its values are kept as text
// (letters, digits, '_', '.' and '-'), never standardised, and a formula uses it through
// factor(). Identical histories with identical values share one HISTORY line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "formula/covariates.h"
#include "summary/summarize.h"

namespace kv {

struct FemaleCovariateFile {
    std::string fileName;
    bool byYear = false;
    std::vector<std::string> names;  // the value columns, as in the header
    std::vector<bool> categorical;   // per name: some value is not a number
    struct Row {
        std::string id;
        long long year = 0;  // by year only: the calendar year
        std::vector<std::optional<double>> values;      // per name; nothing for a category's column
        std::vector<std::optional<std::string>> texts;  // per name: a category's value; nothing elsewhere
        long line = 0;
    };
    std::vector<Row> rows;
};

// Errors name the file and line: no header, no id column, a bad or repeated column name, an ID
// given twice (twice for one year in long form), a year that is not a whole number, a category
// value with other characters than letters, digits, '_', '.' and '-', a row with too many or too
// few cells.
Result<FemaleCovariateFile> parseFemaleCovariates(std::string_view text, std::string_view fileName);

// The IDs file: the ID of each line of the capture-history file (index line - 1; empty where it
// gives none). Errors name the file and line.
Result<std::vector<std::string>> parseHistoryIds(std::string_view text, std::string_view fileName);

struct FemaleCovariateOptions {
    // The calendar year of study year 1; nothing: the smallest year of the long-form files.
    std::optional<long long> firstYear;
    bool fillLast = false;
    bool standardise = true;
    // Numeric covariates kept as in the file even when standardising: those a formula uses in
    // factor(), whose values name its levels.
    std::set<std::string> asWritten;
};

struct FemaleHistoryLine {
    std::vector<std::uint8_t> years;  // pair code of year j at j - 1
    double count = 0;
    std::vector<double> values;       // covariate c of year j at c * Y + j - 1; NaN before the first sighting
};

struct FemaleHistories {
    int years = 0;
    std::vector<std::string> names;
    std::vector<bool> byYear;               // per name
    std::vector<CovariateScale> scales;     // per name
    // Per name: a category's levels in byte order (its values are their indices); empty for a
    // numeric covariate.
    std::vector<std::vector<std::string>> levels;
    std::vector<FemaleHistoryLine> lines;   // ordered by year of first sighting, then history, then values
    long long filled = 0;                   // values carried forward by fillLast
    std::vector<std::string> notes;         // what the report says (filled values, unused IDs)
    // Per record of the data file, the index of its line in `lines`; -1 for a record never seen.
    std::vector<long> lineOfRecord;
};

// Joins the records of a capture-history file (as convert reads them) to the covariate files
// through the IDs file. `records` are the data file's lines in order; `ids` its IDs file's
// entries; `dataName` names the data file in messages. A name in two files is an error.
Result<FemaleHistories> joinFemaleCovariates(const std::vector<std::string_view>& records,
                                             const std::vector<std::string>& ids, std::string_view dataName,
                                             const std::vector<FemaleCovariateFile>& files,
                                             const ConversionSettings& settings,
                                             const FemaleCovariateOptions& options = {});

// The same join from the files: the capture-history file `data` (its records as convert reads
// them over `years`) and its IDs file `idsPath` are read here. Errors name the file at fault; a
// missing or unreadable IDs file says what it must hold.
Result<FemaleHistories> joinFemaleCovariateFiles(const std::filesystem::path& data, const std::filesystem::path& idsPath,
                                                 const std::vector<FemaleCovariateFile>& files, int years,
                                                 const FemaleCovariateOptions& options = {});

// "individual covariates NAME ...;" and one "HISTORY=n: o1 ... oY / NAME v ...;" per line (a
// fixed covariate one value, a by-year one Y values with "." before the first sighting), CR LF
// line ends.
std::string femaleHistoryText(const FemaleHistories& histories, bool weights);

}  // namespace kv
