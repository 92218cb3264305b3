#pragma once
// kelvandrost-cli model-set INPUT --vary ROW[,ROW...] --project DIR [--jobs N]
// [--print-commands] [--engine PATH]: every constant/time combination of the named PIM rows,
// fitted into a project folder N Engines at a time, or written with one Engine command line per
// model for running elsewhere.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_options.h"

namespace kv {

extern const std::string_view kModelSetHelp;
// What is said when --vary (or --models) or --project is missing.
inline constexpr std::string_view kModelSetRequired =
    "--vary ROW[,ROW...] and --project DIR are required (or --models FILE instead of --vary)";

// Progress and messages go to err, the command lines of --print-commands to out. When the
// context says err is a terminal, the progress line is rewritten in place instead of printed
// anew. Gives the exit status.
int runModelSetCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
