#pragma once
// The results table: one row of eight text cells per fitted model, its sorts and its clipboard
// text. The window's grid wraps this table; cells are shown exactly as they are stored.
#include <string>
#include <string_view>
#include <vector>

#include "project/table_row.h"

namespace kv {

// The header row: "Model", "Log-Likelihood", "AIC", "df", "Gtotal", "pooled-df", "Chi-sq", "#".
const TableRow& resultsHeader();

// The five commands of the Sort menu.
enum class SortOrder {
    ByName,           // Model, then Log-Likelihood, generic ascending (compareGeneric)
    ByLogLikelihood,  // numeric ascending
    ByAic,            // numeric ascending
    ByChiSquare,      // numeric ascending
    ByNumber,         // "#", numeric ascending
};

// Generic ascending order of two cells: a cell is a number when its whole text, blanks around
// it aside, is a decimal number (optional sign, digits with an optional "." and fraction, optional
// exponent: "-98.5000", "  12", "1e3"). Two numbers compare by value; a number comes before any
// text; two texts compare byte by byte (so "" comes first among texts, and "M10" before "M9").
// Returns <0, 0 or >0.
int compareGeneric(std::string_view a, std::string_view b);

// Numeric value of a cell for the numeric sorts: the leading-number rule (leading blanks
// ignored, "x" reads 0).
double cellNumber(std::string_view cell);

// Sorts the model rows (the header is not part of `rows`) in ascending order. The sort is
// stable: rows whose keys are equal keep their order. A row with fewer cells than a key column
// reads that cell as empty.
void sortRows(std::vector<TableRow>& rows, SortOrder order);

// The clipboard text: the header row, then every model row, each as the cells of columns 0 to 6
// joined by TAB and followed by CR LF. The "#" column is not copied.
std::string clipboardText(const TableRow& header, const std::vector<TableRow>& rows);

// The confirmation shown after copying.
inline constexpr std::string_view kCopiedMessage =
    "Table copied to clipboard.  It can now be pasted into Excel or Word.";

// A row as the grid's add-row text: cells joined by TAB, and back. splitCells("") gives one
// empty cell.
std::string joinCells(const TableRow& row);
TableRow splitCells(std::string_view text);

}  // namespace kv
