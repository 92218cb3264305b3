#pragma once
// Rename of a model inside its input file and listing.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "project/name_repair.h"  // FileRewrite

namespace kv {

// The rename rewrite of one line. Only a line that holds "NAME=" is changed, and on it only the
// first occurrence of the old name that starts at or after the character right after the first
// "NAME=" (so a model called C leaves the COHORT lines alone). The replaced stretch runs from that
// occurrence to the first blank after the old name; without a blank, to the first ";" after it;
// without either, to the end of the line. So "NAME=m1;" becomes "NAME=m2;" and the name marker
// "MODELNAME='m1' */;" becomes "MODELNAME='m2 */;" (its closing quote goes with the old name; the
// listing reader reads this form). An empty old name changes nothing.
std::string renameInLine(std::string_view line, std::string_view oldName, std::string_view newName);
std::vector<std::string> renameInLines(const std::vector<std::string>& lines,
                                       std::string_view oldName, std::string_view newName);

// Renames in one model file, written whole (every line followed by CR LF); a missing file is
// reported as Missing. With an empty old name the file is not touched (Unchanged).
Result<FileRewrite> renameInFile(const std::filesystem::path& path, std::string_view oldName,
                                 std::string_view newName);

}  // namespace kv
