#pragma once
// kelvandrost-cli build INPUT --model FILE [--covariates CSV] [--first-year Y]
// [--raw-covariates] --output OUT: writes the Engine input of a model description.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_options.h"

namespace kv {

std::string_view buildHelp();

// Gives the exit status.
int runBuildCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
