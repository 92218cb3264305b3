#pragma once
// kelvandrost-cli fit INPUT --project DIR [--name NAME] [--engine PATH]: fits one model into a
// project folder as the desktop's Run command does.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

extern const std::string_view kFitHelp;

// args[0] is "fit". Messages go to err, the fitted model's line to out. Gives the exit status.
int runFitCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kv
