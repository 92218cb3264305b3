#pragma once
// kelvandrost-cli report PROJECTDIR --output DIR: writes the report for the paper (report/report.h)
// into DIR: report.html with its CSV files and SVG figures.
#include <iosfwd>
#include <string_view>

#include "cli/command_options.h"

namespace kv {

extern const std::string_view kReportHelp;

// Gives the exit status.
int runReportCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
