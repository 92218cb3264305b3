#pragma once
// Settings that belong to one project and travel with its folder: "project-settings.ini" beside
// varnholt.prj, one "key=value" a line (CR LF), written whole. The project file keeps its own
// fixed format; this file holds what the program adds, such as the c-hat the user typed.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/result.h"

namespace kv {

inline constexpr const char* kProjectSettingsFileName = "project-settings.ini";
inline constexpr const char* kChatSetting = "c_hat";

// The folder's settings; none when the file is missing. Lines without "=" are skipped.
// Error when the file is there but cannot be read.
Result<std::map<std::string, std::string>> readProjectSettings(const std::filesystem::path& folder);

// Sets one key (or removes it, for nothing) and writes the file whole, the other keys kept.
// A file left without keys is removed.
Status writeProjectSetting(const std::filesystem::path& folder, const std::string& key,
                           const std::optional<std::string>& value);

// The c-hat the user typed for the project: a number above 0 ("." as decimal point); nothing
// when none is kept or the text is not such a number.
std::optional<double> projectChat(const std::filesystem::path& folder);

}  // namespace kv
