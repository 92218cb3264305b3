#pragma once
// kelvandrost-cli fit INPUT --project DIR [--name NAME] [--engine PATH] [--bootstrap R]: fits one
// model into a project folder as the desktop's Run command does, and prints what the fit gave.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

extern const std::string_view kFitHelp;

// args[0] is "fit". Messages go to err, the fitted model's line, verdict and coefficients to out.
// clockSeed seeds a bootstrap that --seed does not. Gives the exit status.
int runFitCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  std::uint64_t clockSeed = 0);

}  // namespace kv
