#pragma once
// kelvandrost-cli convert DATAFILE OUTFILE --years N [--weights] [--no-known-nonbreeders]: turns
// a capture-history file into Engine input, as the data summary window does.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "summary/summarize.h"

namespace kv {

struct CliConvert {
    std::string dataFile;
    std::string outputFile;
    ConversionSettings settings;
};

extern const std::string_view kConvertHelp;

// Parses args (args[0] is "convert"). Nothing when --help was asked for.
Result<std::optional<CliConvert>> parseConvertCommand(const std::vector<std::string>& args);

// Converts and writes the input; messages and calf warnings ("record N: TEXT") go to err.
// Gives the exit status.
int runConvertCommand(const CliConvert& c, std::ostream& err);

}  // namespace kv
