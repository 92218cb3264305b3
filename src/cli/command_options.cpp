#include "cli/command_options.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "common/numbers.h"

namespace kv {

namespace {

Error usage(std::string message) { return Error{std::move(message), "", 0}; }

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::string> CommandOptions::value(std::string_view name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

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
    if (inlineValue_) return *std::exchange(inlineValue_, std::nullopt);
    return args_[i_++];
}

bool isHelpOption(std::string_view a) { return a == "--help" || a == "-h"; }

Result<CommandOptions> parseCommandOptions(const std::vector<std::string>& args, std::string_view command,
                                           const std::vector<std::string_view>& valueOptions,
                                           const std::vector<std::string_view>& flagOptions) {
    CommandOptions out;
    const std::string cmd(command);
    OptionWalker walk(args, 1);
    while (!walk.done()) {
        if (isHelpOption(walk.peek())) {
            out.help = true;
            return out;
        }
        if (!walk.peek().starts_with("--")) {
            out.positional.push_back(walk.peek());
            walk.skip();
            continue;
        }
        std::string_view name = walk.takeName();
        if (out.values.count(name) || out.flags.count(name))
            return usage(cmd + ": " + std::string(name) + " is given twice");
        if (listed(flagOptions, name)) {
            if (walk.hasInlineValue()) return usage(cmd + ": " + std::string(name) + " takes no value");
            out.flags.emplace(name);
        } else if (listed(valueOptions, name)) {
            if (!walk.valueFollows()) return usage(cmd + ": " + std::string(name) + ": a value is missing");
            out.values.emplace(std::string(name), walk.takeValue());
        } else {
            return usage(cmd + ": unknown option \"" + std::string(name) + "\"");
        }
    }
    return out;
}

Result<double> parseNumberOption(std::string_view option, std::string_view text) {
    auto value = parseNumberText(text);
    if (!value) return usage(std::string(option) + ": " + value.error().message);
    return *value;
}

Result<long long> parseWholeOption(std::string_view option, std::string_view text, long long least) {
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '-' || ec != std::errc{} || ptr != text.data() + text.size() ||
        value < least)
        return usage(std::string(option) + ": \"" + std::string(text) + "\" is not a whole number of at least " +
                     std::to_string(least));
    return value;
}

}  // namespace kv
