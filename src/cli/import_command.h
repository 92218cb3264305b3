#pragma once
// kelvandrost-cli import SIGHTINGS.csv --id COL --date COL --calf COL ... --output HISTORIES:
// makes capture histories from a table of sightings, with the IDs file and the report beside
// them.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_options.h"

namespace kv {

extern const std::string_view kImportHelp;

// Prints the report on out; gives the exit status.
int runImportCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
