/*
 * Reads a command's arguments against its description and hands back checked options, or a usage
 * error. openCommand first has walkArguments sort the arguments into words, flags and values,
 * using an OptionWalker that steps through them, and then checks the word count and the required
 * options. The command's WordRules decide what counts as a word, when help is recognised and how
 * errors are phrased. The first problem met ends the reading. The number parsers at the end are
 * for the commands' own checks of option values.
 */
#include "cli/command_options.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "common/numbers.h"

namespace kv {

namespace {

Error usage(std::string message) { return Error{std::move(message), "", 0}; }

// Gives a pointer into the command's own option list, so it is valid only as long as the
// description is; null means the name is unknown.
const CommandOption* findOption(const CommandDescription& command, std::string_view name) {
    for (const CommandOption& o : command.options)
        if (o.name == name) return &o;
    return nullptr;
}

// A positional word, by the command's rules (anything else is an option, known or not).
bool isWord(WordRules rules, const std::string& a) {
    // Under Strict "-5" is a word; under the other rules it is an option, and only a lone "-" is a
    // word.
    if (rules == WordRules::Strict) return !a.starts_with("--");
    return !a.starts_with("-") || a == "-";
}

// Reads the options and words of args[1..]; the counts and required options are checked after.
Result<CommandOptions> walkArguments(const CommandDescription& command, const std::vector<std::string>& args) {
    const WordRules rules = command.rules;
    const std::string cmd = std::string(command.name) + ": ";
    CommandOptions out;
    OptionWalker walk(args, 1);
    while (!walk.done()) {
        const std::string whole = walk.peek();
        // For an unknown "--foo=3", Strict names "--foo" and Selection names "--foo=3"; LastCounts
        // quotes an excerpt of the bare name.
        auto unknown = [&](const std::string& name) {
            if (rules == WordRules::Strict) return usage(cmd + "unknown option \"" + name + "\"");
            if (rules == WordRules::LastCounts) return usage(cmd + "unknown option \"" + quoteExcerpt(name) + "\"");
            return usage(cmd + "unknown option \"" + whole + "\"");
        };
        // Must come before the word test, because under Strict "-h" would pass as a positional
        // word. Arguments after the help option are not read, but an error before it wins.
        if (rules != WordRules::LastCounts && isHelpOption(whole)) {
            out.help = true;
            return out;
        }
        if (isWord(rules, whole)) {
            // A command that takes no words names a word where it stands, as an option it does not know.
            if (command.words == 0) return unknown(whole);
            out.positional.push_back(whole);
            walk.skip();
            continue;
        }
        const std::string name(walk.takeName());
        // Tested after the split at "=", which is how LastCounts takes "--help=x" as a request for
        // help.
        if (rules == WordRules::LastCounts && isHelpOption(name)) {
            out.help = true;
            return out;
        }
        const CommandOption* option = findOption(command, name);
        if (!option) return unknown(name);
        if (rules == WordRules::Strict && !option->repeatable && (out.value(name) || out.flag(name)))
            return usage(cmd + name + " is given twice");
        if (!option->takesValue) {
            if (walk.hasInlineValue()) {
                if (rules == WordRules::Strict) return usage(cmd + name + " takes no value");
                return unknown(name);
            }
            out.flags.insert(name);
            continue;
        }
        // For "--chat --csv", Selection makes "--csv" the value of --chat, while the other rules
        // report a missing value. "--delta -1" has a value under all three. This test also guards
        // takeValue, which does no bounds check.
        const bool follows = rules == WordRules::Selection ? walk.hasInlineValue() || !walk.done() : walk.valueFollows();
        if (!follows) {
            if (rules == WordRules::LastCounts) return usage(quoteExcerpt(name) + ": a value is missing");
            return usage(cmd + name + ": a value is missing");
        }
        // Repeats are all kept in order; value() picks the last, and repeatable options can read
        // each one.
        out.values.emplace_back(name, walk.takeValue());
    }
    return out;
}

}  // namespace

std::optional<std::string> CommandOptions::value(std::string_view name) const {
    // Searched from the back so that the last one given counts.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

// Steps past the argument first, so that valueFollows and takeValue look at the one after it. Only
// names starting "--" are split, at the first "=": "--a=b=c" gives "--a" and "b=c", and "--a="
// gives a value that is present but empty. The view returned points into the caller's arguments.
std::string_view OptionWalker::takeName() {
    std::string_view a = args_[i_++];
    std::size_t eq = a.find('=');
    inlineValue_.reset();
    if (a.starts_with("--") && eq != std::string_view::npos) {
        inlineValue_ = std::string(a.substr(eq + 1));
        return a.substr(0, eq);
    }
    return a;
}

std::string OptionWalker::takeValue() {
    // The exchange empties the stored value, so it is handed out once and does not cling to the
    // next option.
    if (inlineValue_) return *std::exchange(inlineValue_, std::nullopt);
    return args_[i_++];
}

bool isHelpOption(std::string_view a) { return a == "--help" || a == "-h"; }

Result<CommandOptions> openCommand(const CommandDescription& command, const std::vector<std::string>& args) {
    auto options = walkArguments(command, args);
    if (!options || options->help) return options;
    const std::string cmd = std::string(command.name) + ": ";
    // wrongWords may be null when words is 0: walkArguments has then refused every word, the
    // counts agree and it is not called.
    if (options->positional.size() != command.words) return usage(cmd + command.wrongWords(options->positional));
    for (const RequiredOption& required : command.required) {
        // Looks at values only, so a flag listed in anyOf would not satisfy the requirement. With
        // emptyIsMissing, "--output=" counts as not given.
        const bool given = std::any_of(required.anyOf.begin(), required.anyOf.end(), [&](std::string_view name) {
            auto v = options->value(name);
            return v && !(required.emptyIsMissing && v->empty());
        });
        if (!given) return usage(cmd + std::string(required.message));
    }
    return options;
}

// The command's own options stay in front, and since findOption stops at the first match they win
// over a shared option of the same name.
std::vector<CommandOption> withOptions(std::vector<CommandOption> options, const std::vector<CommandOption>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

Result<double> parseNumberOption(std::string_view option, std::string_view text) {
    auto value = parseNumberText(text);
    if (!value) return usage(std::string(option) + ": " + value.error().message);
    return *value;
}

Result<long long> parseWholeOption(std::string_view option, std::string_view text, long long least) {
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" and "3.5" fail on ptr, and a
    // number too large for long long fails on ec. The explicit "-" test refuses even "-0", which
    // would otherwise read as 0.
    if (text.empty() || text.front() == '-' || ec != std::errc{} || ptr != text.data() + text.size() ||
        value < least)
        return usage(std::string(option) + ": \"" + std::string(text) + "\" is not a whole number of at least " +
                     std::to_string(least));
    return value;
}

}  // namespace kv
