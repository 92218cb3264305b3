#pragma once
// kelvandrost-cli model-set INPUT --vary ROW[,ROW...] --project DIR [--jobs N]
// [--print-commands] [--engine PATH]: every constant/time combination of the named PIM rows,
// fitted into a project folder N Engines at a time, or written with one Engine command line per
// model for running elsewhere.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

extern const std::string_view kModelSetHelp;

// args[0] is "model-set". Progress and messages go to err, the command lines of
// --print-commands to out. `errIsTerminal`: the progress line is rewritten in place instead of
// printed anew. Gives the exit status.
int runModelSetCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       bool errIsTerminal = false);

}  // namespace kv
