#pragma once
// kelvandrost-cli build INPUT --model FILE [--covariates CSV] [--first-year Y]
// [--raw-covariates] --output OUT: writes the Engine input of a model description.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

std::string buildHelp();

// args[0] is "build". Gives the exit status.
int runBuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kv
