#pragma once
// The project file "varnholt.prj" and the settings file "varnholt.ini".
//
// varnholt.prj holds one record per model row, in table order: kGridColumns (8) lines, one per
// cell, in column order, each line ended by CR LF. No header, no count, no separator.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "project/table_row.h"

namespace kv {

inline constexpr std::string_view kProjectFileName = "varnholt.prj";
inline constexpr std::string_view kSettingsFileName = "varnholt.ini";

// True when the last 12 characters of `projectFile` are exactly "varnholt.prj": the test for
// "a project is open" that Save, Quit, window close, Run and name repair use.
bool isProjectOpen(std::string_view projectFile);

// The message of Save when no project is open: "Can't save project (" + projectFile + ")".
std::string cantSaveMessage(std::string_view projectFile);

// One value line of a record as it is read: a line that contains "." gets "00000" appended and
// is cut to p + 4 characters, p the 1-based position of its first "." (so it ends exactly four
// characters after the point, padded with zeros or cut, never rounded). Other lines unchanged.
// The model name (line 1) is not passed through this.
std::string normaliseProjectValue(std::string_view line);

// What a project file holds.
struct ProjectContents {
    std::vector<TableRow> rows;    // the complete records, each kGridColumns cells, in file order
    long long modelCounter = 0;    // highest "#" (whole part, leading-number rule), at least 0
    std::size_t leftoverLines = 0; // lines of an incomplete last record, not taken into `rows`
};

// Parses the lines of a project file. An incomplete last record is not made into a row: its line
// count is reported in leftoverLines so that the window can tell the user.
ProjectContents parseProjectLines(const std::vector<std::string>& lines);

// Limits of a project file read: a record line (a cell) and the whole file. A project of that size
// holds hundreds of thousands of models; beyond it, or with a line that never ends, the file is
// not a project and reading it whole would only fill the memory.
inline constexpr std::size_t kMaxProjectLineBytes = 1 << 20;
inline constexpr std::uintmax_t kMaxProjectFileBytes = 64u << 20;

// Reads and parses a project file. An empty file is a project without models. Fails with an
// Error naming the file when it cannot be read (missing, a folder, unreadable), is larger than
// kMaxProjectFileBytes, or has a line longer than kMaxProjectLineBytes (naming the line).
Result<ProjectContents> readProjectFile(const std::filesystem::path& path);

// The file text of the rows: every row as kGridColumns lines (missing cells written empty, cells
// beyond the eighth not written), each line followed by CR LF. A line break inside a cell would
// shift every later record, so CR and LF inside a cell are written as blanks.
std::string projectFileText(const std::vector<TableRow>& rows);

// Writes the project file whole (temporary file, then rename): on failure the old file stays
// as it was and the Error says why.
Status saveProjectFile(const std::filesystem::path& path, const std::vector<TableRow>& rows);

// The last project folder remembered in the settings file: its first line. Nothing when the file
// does not exist, cannot be read, or its first line is empty.
std::optional<std::string> readSettingsFile(const std::filesystem::path& path);

// Rewrites the settings file whole with one line: the folder, followed by CR LF.
Status writeSettingsFile(const std::filesystem::path& path, std::string_view folder);

}  // namespace kv
