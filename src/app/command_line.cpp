/*
 * Joins the arguments into one text, cuts that text at commas and reads the three items as a
 * conversion preset; it also derives the program's folder from a path. The strict reader builds on
 * the lenient one and replaces only the year count.
 */
#include "app/command_line.h"

#include "common/numbers.h"

namespace kv {

std::string argumentText(const std::vector<std::string>& arguments) {
    std::string out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) out += ' ';
        out += arguments[i];
    }
    return out;
}

std::vector<std::string> splitCommandLine(std::string_view argumentText) {
    std::vector<std::string> items;
    std::string_view rest = argumentText;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) {
            items.emplace_back(rest);
            break;
        }
        items.emplace_back(rest.substr(0, comma));
        // "a,b," gives two items, while "a,b,," gives three, the last one empty.
        rest.remove_prefix(comma + 1);  // a comma that ends the text leaves nothing: no empty item
    }
    return items;
}

Result<std::optional<BatchPreset>> readBatchPreset(std::string_view argumentText) {
    if (argumentText.empty()) return std::optional<BatchPreset>{};
    std::vector<std::string> items = splitCommandLine(argumentText);
    if (items.size() != 3) return Error{std::string(kUsageMessage), {}, 0};
    BatchPreset preset;
    preset.dataFile = items[0];
    preset.modelInputFile = items[1];
    preset.yearCount = leadingNumber(items[2]);
    return std::optional<BatchPreset>(std::move(preset));
}

Result<std::optional<BatchPreset>> readBatchPresetStrict(std::string_view argumentText) {
    auto preset = readBatchPreset(argumentText);
    // Passes on both an error and the absence of a preset. After this line there are exactly three
    // items, so index 2 below exists.
    if (!preset || !preset->has_value()) return preset;
    auto years = parseNumberText(splitCommandLine(argumentText)[2]);
    if (!years) return Error{std::string(kUsageMessage) + "\nnyrs: " + years.error().message, {}, 0};
    (*preset)->yearCount = *years;
    return preset;
}

std::string programDirFromPath(std::string_view registeredPath, std::string_view fallback) {
    std::size_t cut = registeredPath.find_last_of("\\/");
    // Up to and including the separator, then without that separator.
    std::string dir = cut == std::string_view::npos ? std::string() : std::string(registeredPath.substr(0, cut));
    // "/kd" has its separator at 0, which leaves nothing and gives the fallback; "/opt/kd" gives
    // "/opt".
    if (dir.empty()) return std::string(fallback);
    return dir;
}

}  // namespace kv
