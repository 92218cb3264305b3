#include "project/project_settings.h"

#include <system_error>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace fs = std::filesystem;

Result<std::map<std::string, std::string>> readProjectSettings(const fs::path& folder) {
    std::map<std::string, std::string> out;
    const fs::path file = folder / kProjectSettingsFileName;
    std::error_code ec;
    if (!fs::exists(file, ec)) return out;
    auto lines = readLines(file);
    if (!lines) return lines.error();
    for (const std::string& line : *lines) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

Status writeProjectSetting(const fs::path& folder, const std::string& key, const std::optional<std::string>& value) {
    auto settings = readProjectSettings(folder);
    if (!settings) return settings.error();
    if (value) (*settings)[key] = *value;
    else settings->erase(key);
    const fs::path file = folder / kProjectSettingsFileName;
    if (settings->empty()) {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) return Error{"cannot remove the file: " + ec.message(), file.string(), 0};
        return success();
    }
    std::string text;
    for (const auto& [k, v] : *settings) text += k + "=" + v + "\r\n";
    return writeFileAtomic(file, text);
}

std::optional<double> projectChat(const fs::path& folder) {
    auto settings = readProjectSettings(folder);
    if (!settings) return std::nullopt;
    auto it = settings->find(kChatSetting);
    if (it == settings->end()) return std::nullopt;
    auto v = exactNumber(it->second);
    if (!v || !(*v > 0)) return std::nullopt;
    return v;
}

}  // namespace kv
