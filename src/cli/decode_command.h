#pragma once
// kelvandrost-cli decode PROJECTDIR --model N --data FILE --output CSV [--years-csv CSV]:
// each female's reconstructed history at a fitted model's estimate.
#include <iosfwd>
#include <string_view>

#include "cli/command_options.h"

namespace kv {

extern const std::string_view kDecodeHelp;

int runDecodeCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context);

}  // namespace kv
