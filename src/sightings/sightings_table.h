#pragma once
// A table of sightings as a spreadsheet exports it: CSV or TSV with a header row, cells quoted
// with double quotes where they hold the delimiter, a quote or a line end, in UTF-8 or Latin-1.
// The reader finds the delimiter and the encoding itself unless told, and hands the rows over
// one at a time, so a table of a million rows is never held as cells.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kv {

enum class TableEncoding { Utf8, Latin1 };

// How a table is read. Unset fields are detected from the bytes.
struct TableFormatChoice {
    std::optional<char> delimiter;          // ',', ';', '\t' or another single byte
    std::optional<TableEncoding> encoding;  // Latin-1 when the bytes are not valid UTF-8
};

struct TableFormat {
    char delimiter = ',';
    TableEncoding encoding = TableEncoding::Utf8;
};

// The delimiter of a table: of tab, ";" and ",", the one found most often in its first line
// outside quotes (tab first on a tie, then ";"); "," when none occurs.
char detectDelimiter(std::string_view text);

// The name of a delimiter for messages and reports: "comma", "semicolon", "tab" or the character.
std::string delimiterName(char delimiter);

// One row of a table: its cells (without quotes, doubled quotes made single) and the line of the
// file it starts on, from 1.
struct CsvRow {
    long line = 0;
    std::vector<std::string_view> cells;
};

// A table's text in UTF-8 (a leading byte-order mark removed) and the format it was read with.
struct TableText {
    TableFormat format;
    std::string text;
};

// Decodes a file's bytes as the choice says.
TableText decodeTable(std::string bytes, const TableFormatChoice& choice);

// Calls onRow for every row of the text in order, the header included; blank lines are no rows
// and are counted in blankLines. The cells are valid only during the call. onRow returns false
// to stop. A quote left open at the end of the text is an error naming the line the row starts on.
Status forEachTableRow(std::string_view text, char delimiter,
                       const std::function<bool(const CsvRow& row)>& onRow, long* blankLines = nullptr);

// The first rows of a table (header included), as strings, for a preview.
Result<std::vector<std::vector<std::string>>> firstTableRows(std::string_view text, char delimiter,
                                                             std::size_t count);

}  // namespace kv
