#pragma once
// kelvandrost-cli convert DATAFILE OUTFILE --years N [--weights] [--no-known-nonbreeders] [--individual]: turns
// a capture-history file into Engine input, as the data summary window does.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_options.h"
#include "common/result.h"
#include "summary/summarize.h"

namespace kv {

struct CliConvert {
    std::string dataFile;
    std::string outputFile;
    ConversionSettings settings;
    bool individual = false;  // --individual: HISTORY lines in place of the cohort lines
};

extern const std::string_view kConvertHelp;

// Reads the opened options: the two files and the settings (each --years must read; the last
// one counts).
Result<CliConvert> readConvertOptions(const CommandOptions& options);

// What the conversion wrote, in one line: "wrote FILE: Engine input of 5 years (standard data),
// 2000 capture histories, 1987 females seen; by year: 1434 1221 ...".
std::string conversionSummaryLine(const std::string& outputFile, const CaptureSummary& summary,
                                  const ConversionSettings& settings);

// Converts and writes the input, then says on `out` what it wrote; messages and calf warnings
// ("record N: TEXT") go to err. Gives the exit status.
int runConvertCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
