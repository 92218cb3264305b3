#pragma once
// kelvandrost-cli collect DIR: adds every finished listing of a project folder to its project
// file, as the desktop's Rebuild reads them, keeping the rows the file holds.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_options.h"
#include "common/result.h"
#include "project/table_row.h"

namespace kv {

extern const std::string_view kCollectHelp;

struct CollectResult {
    std::vector<TableRow> added;  // in model-number order
    std::size_t kept = 0;         // rows the project held already
    std::vector<std::string> failures;  // "modelout.NNN: why" for listings that could not be read
};

// Reads the folder's listings whose numbers no row of the project file holds, appends their
// rows (the Rebuild's columns) and writes the project file whole (also when nothing was added,
// so a folder without one gets an empty project file).
Result<CollectResult> collectListings(const std::filesystem::path& folder);

// Gives the exit status.
int runCollectCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
