#pragma once
// The arguments of one command of kelvandrost-cli: positional words, options with a value
// ("--name VALUE" or "--name=VALUE") and flags.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kv {

struct CommandOptions {
    bool help = false;  // --help or -h was given: nothing else was checked
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> values;  // by option name, "--" included
    std::set<std::string, std::less<>> flags;

    std::optional<std::string> value(std::string_view name) const;
    bool flag(std::string_view name) const { return flags.count(name) > 0; }
};

// Parses args[1..] of `command` (args[0] is the command itself). Errors name the command and the
// offending argument: an unknown option, a missing value, a value given to a flag, an option
// given twice.
Result<CommandOptions> parseCommandOptions(const std::vector<std::string>& args, std::string_view command,
                                           const std::vector<std::string_view>& valueOptions,
                                           const std::vector<std::string_view>& flagOptions);

// A whole number from `least` up, for an option: the whole text must be digits.
Result<long long> parseWholeOption(std::string_view option, std::string_view text, long long least);

}  // namespace kv
