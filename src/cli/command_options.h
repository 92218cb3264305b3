#pragma once
// The commands of kelvandrost-cli as data, and the one opening every command goes through.
// A CommandDescription names a command's options (each taking a value or a flag), how many
// positional words it takes, the options it requires, its --help text and the function that
// runs it; openCommand reads the arguments against it (options, --help, the count of words,
// the required options, unknown options) before the command's own checks of the values.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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
    // The value of the option just taken; only when valueFollows(), or when an argument is left.
    std::string takeValue();

private:
    const std::vector<std::string>& args_;
    std::size_t i_;
    std::optional<std::string> inlineValue_;
};

bool isHelpOption(std::string_view a);

// What a command was given, once openCommand has checked it.
struct CommandOptions {
    bool help = false;  // --help or -h was given: nothing else was checked
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> values;  // "--name" and value, in the order given
    std::set<std::string, std::less<>> flags;

    // The value given last for `name` ("--" included).
    std::optional<std::string> value(std::string_view name) const;
    bool flag(std::string_view name) const { return flags.count(name) > 0; }
};

// How a command reads its words. The commands keep the readings they were published with, so
// that no accepted line and no message changes; a new command reads its words Strictly.
enum class WordRules {
    // build, fit, model-set, collect, import: a word starting "--" is an option, any other a
    // positional word; an option given twice and a flag given a value are errors; every message
    // names the command.
    Strict,
    // simulate, convert: a word starting "-" (but "-" alone) is an option, "--help=..." asks for
    // help too; an option may be given again, its last value counting (each one is read); a
    // flag given a value is an unknown option; words are quoted short, and a missing value is
    // named without the command.
    LastCounts,
    // table, average: as LastCounts, but an option's value is the next word whatever it looks
    // like, "--help=..." is an unknown option, and an unknown option is named whole, "=value"
    // and all.
    Selection,
};

struct CommandOption {
    std::string_view name;  // "--name"
    bool takesValue = true;  // false: a flag
    bool repeatable = false;  // may be given more than once (each value kept in `values`)
};

// A required option: one of `anyOf` must be given (and not empty, with `emptyIsMissing`),
// else the opening fails with "COMMAND: MESSAGE".
struct RequiredOption {
    std::vector<std::string_view> anyOf;
    std::string_view message;
    bool emptyIsMissing = false;
};

// The process-wide things a command may need, the same for every run.
struct CliContext {
    std::uint64_t clockSeed = 0;  // seeds what --seed does not (simulate, fit --bootstrap)
    bool errIsTerminal = false;   // standard error is a terminal: progress is rewritten in place
};

// Runs a command whose arguments openCommand has checked: results on out, messages on err.
// Gives the exit status.
using CommandRun = int (*)(const CommandOptions& options, std::ostream& out, std::ostream& err,
                           const CliContext& context);

struct CommandDescription {
    std::string_view name;
    std::string_view help;  // what --help prints
    WordRules rules = WordRules::Strict;
    std::vector<CommandOption> options = {};
    std::size_t words = 0;  // positional words, exactly; with none, a word is an unknown option
    // The message ("COMMAND: " goes before it) when the count of words is not `words` (not
    // needed when `words` is 0).
    std::string (*wrongWords)(const std::vector<std::string>& words) = nullptr;
    std::vector<RequiredOption> required = {};
    CommandRun run = nullptr;
};

// The opening every command repeats: reads args[1..] (args[0] is the command) by the command's
// rules: --help, unknown options, missing values, the count of positional words and the
// required options, in that order. The error's message is what follows "kelvandrost-cli: ".
Result<CommandOptions> openCommand(const CommandDescription& command, const std::vector<std::string>& args);

// `options` with the shared ones after them.
std::vector<CommandOption> withOptions(std::vector<CommandOption> options, const std::vector<CommandOption>& more);

// A number for an option: the whole text must read as a decimal number, the same reading as a
// box text. The error names the option.
Result<double> parseNumberOption(std::string_view option, std::string_view text);

// A whole number from `least` up, for an option: the whole text must be digits.
Result<long long> parseWholeOption(std::string_view option, std::string_view text, long long least);

}  // namespace kv
