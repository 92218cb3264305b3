#pragma once
// The arguments of one command of kelvandrost-cli: positional words, options with a value
// ("--name VALUE" or "--name=VALUE") and flags. OptionWalker steps through them one at a time;
// parseCommandOptions reads a whole command's arguments with it. simulate and convert walk their
// arguments themselves, as they always have: an option given twice counts the last time there,
// and their messages carry no command name.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kv {

// Walks one command's arguments from `start`: "--name value", "--name=value", flags and words.
class OptionWalker {
public:
    OptionWalker(const std::vector<std::string>& args, std::size_t start) : args_(args), i_(start) {}

    bool done() const { return i_ >= args_.size(); }
    const std::string& peek() const { return args_[i_]; }
    // Moves past the current argument, taken as a word.
    void skip() {
        ++i_;
        inlineValue_.reset();
    }
    // The current argument as an option: its name (before the "=" of "--name=value"), and moves
    // past it.
    std::string_view takeName();
    bool hasInlineValue() const { return inlineValue_.has_value(); }
    // The option just taken has a value: after its "=", or as the next argument when that does
    // not start with "--" (negative numbers start with one "-").
    bool valueFollows() const { return inlineValue_ || (i_ < args_.size() && !args_[i_].starts_with("--")); }
    // The value of the option just taken; only when valueFollows().
    std::string takeValue();

private:
    const std::vector<std::string>& args_;
    std::size_t i_;
    std::optional<std::string> inlineValue_;
};

bool isHelpOption(std::string_view a);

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

// A number for an option: the whole text must read as a decimal number, the same reading as a
// box text. The error names the option.
Result<double> parseNumberOption(std::string_view option, std::string_view text);

// A whole number from `least` up, for an option: the whole text must be digits.
Result<long long> parseWholeOption(std::string_view option, std::string_view text, long long least);

}  // namespace kv
