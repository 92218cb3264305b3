#pragma once
// kelvandrost-cli fit INPUT --project DIR [--name NAME] [--engine PATH] [--bootstrap R]: fits one
// model into a project folder as the desktop's Run command does, and prints what the fit gave.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_options.h"

namespace kv {

extern const std::string_view kFitHelp;

// Messages go to err, the fitted model's line, verdict and coefficients to out. The context's
// clock seed seeds a bootstrap that --seed does not. Gives the exit status.
int runFitCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
