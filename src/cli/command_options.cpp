#include "cli/command_options.h"

#include <algorithm>
#include <charconv>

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

Result<CommandOptions> parseCommandOptions(const std::vector<std::string>& args, std::string_view command,
                                           const std::vector<std::string_view>& valueOptions,
                                           const std::vector<std::string_view>& flagOptions) {
    CommandOptions out;
    const std::string cmd(command);
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (a == "--help" || a == "-h") {
            out.help = true;
            return out;
        }
        if (!a.starts_with("--")) {
            out.positional.emplace_back(a);
            continue;
        }
        std::string_view name = a;
        std::optional<std::string> inlineValue;
        if (std::size_t eq = a.find('='); eq != std::string_view::npos) {
            name = a.substr(0, eq);
            inlineValue = std::string(a.substr(eq + 1));
        }
        if (out.values.count(name) || out.flags.count(name))
            return usage(cmd + ": " + std::string(name) + " is given twice");
        if (listed(flagOptions, name)) {
            if (inlineValue) return usage(cmd + ": " + std::string(name) + " takes no value");
            out.flags.emplace(name);
        } else if (listed(valueOptions, name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size() || args[i + 1].starts_with("--"))
                    return usage(cmd + ": " + std::string(name) + ": a value is missing");
                inlineValue = args[++i];
            }
            out.values.emplace(std::string(name), std::move(*inlineValue));
        } else {
            return usage(cmd + ": unknown option \"" + std::string(name) + "\"");
        }
    }
    return out;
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
