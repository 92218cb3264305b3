#pragma once
// A project's own settings, kept beside its project file in "kelvandrost-project.txt" (lines
// "key=value", CR LF). The project file's layout is fixed, so settings it has no place for live
// here: first_year, the calendar year of study year 1, so tables, CSV files and plots can show
// calendar years, and c_hat, the c-hat the user typed in the model-selection view. Unknown keys
// are kept when the file is written again.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kv {

inline constexpr std::string_view kProjectSettingsFileName = "kelvandrost-project.txt";
inline constexpr const char* kChatSetting = "c_hat";

// Calendar years the program accepts as a first study year.
inline constexpr long kEarliestFirstYear = 1000;
inline constexpr long kLatestFirstYear = 9999;

struct ProjectSettings {
    std::optional<long> firstYear;
};

// Reads the settings of the project in `folder`; no file means no settings. Error naming the
// file and line for a value that is not a year in [1000, 9999], or a file that is not a small
// regular text file.
Result<ProjectSettings> readProjectSettings(const std::filesystem::path& folder);

// Writes the settings whole, keeping lines with keys this version does not know.
Status writeProjectSettings(const std::filesystem::path& folder, const ProjectSettings& settings);

// Sets one key (or removes it, for nothing) and writes the file whole, the other lines kept in
// their order. A file left without lines is removed.
Status writeProjectSetting(const std::filesystem::path& folder, std::string_view key,
                           const std::optional<std::string>& value);

// The c-hat the user typed for the project: a number above 0 ("." as decimal point); nothing
// when none is kept or the text is not such a number.
std::optional<double> projectChat(const std::filesystem::path& folder);

// A first year as given on a command line or in a box: a whole number in [1000, 9999].
Result<long> parseFirstYear(std::string_view text);

}  // namespace kv
