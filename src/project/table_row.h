#pragma once
// One row of the results table as the project file stores it: eight text cells per fitted
// model, the column indexes, and the model's number and file names. The project file, the
// Run command and the results table all use this row; its sorts and clipboard text are in
// results/results_table.h.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Number of columns of the results table (GridColumns).
inline constexpr std::size_t kGridColumns = 8;

// Column indexes, in grid order.
enum Column : std::size_t {
    kColModel = 0,
    kColLogLikelihood = 1,
    kColAic = 2,
    kColDf = 3,
    kColGtotal = 4,
    kColPooledDf = 5,
    kColChiSq = 6,
    kColNumber = 7,  // "#": the model number n, whose files are modelinp.NNN and modelout.NNN
};

// One row: kGridColumns text cells ("Model", statistics, "#").
using TableRow = std::vector<std::string>;

// The model number of a "#" cell (leading-number rule, rounded to a whole number).
long long modelNumberOfCell(std::string_view cell);

// The model's files: "modelinp." / "modelout." followed by n in the pattern "000".
std::string modelInputFileName(long long n);
std::string modelListingFileName(long long n);

}  // namespace kv
