/*
 * Keeps a project's own key=value settings in a small text file in its folder. Readers and writers
 * alike get the lines from settingsLines, which treats an absent file as having none and refuses
 * one that is too large or not regular. Writing filters the present lines and replaces the file,
 * so settings written through different functions do not erase each other. An unusable file is an
 * error for readProjectSettings and the writers, but simply no value for projectChat.
 */
#include "project/project_settings.h"

#include <charconv>
#include <system_error>
#include <vector>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxSettingsBytes = 64 * 1024;
constexpr std::string_view kFirstYearKey = "first_year";

// Carriage returns are stripped only at the end, where a CR LF line end may leave one.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The file's lines; none when there is no file.
Result<std::vector<std::string>> settingsLines(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) return std::vector<std::string>{};
    if (!fs::is_regular_file(status)) return Error{"the project settings file is not a regular file", file.string(), 0};
    const auto size = fs::file_size(file, ec);
    if (!ec && size > kMaxSettingsBytes)
        return Error{"the project settings file is larger than 64 KB", file.string(), 0};
    return readLines(file);
}

}  // namespace

Result<long> parseFirstYear(std::string_view text) {
    text = trim(text);
    long year = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), year);
    // from_chars stops at the first character that does not fit, so the end pointer is checked as
    // well: "1990a" parses as 1990 but is refused.
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || year < kEarliestFirstYear ||
        year > kLatestFirstYear)
        return Error{"the first year \"" + std::string(text) + "\" is not a calendar year from " +
                         std::to_string(kEarliestFirstYear) + " to " + std::to_string(kLatestFirstYear),
                     "", 0};
    return year;
}

Result<ProjectSettings> readProjectSettings(const fs::path& folder) {
    const fs::path file = folder / kProjectSettingsFileName;
    auto lines = settingsLines(file);
    if (!lines) return lines.error();
    ProjectSettings out;
    for (std::size_t i = 0; i < lines->size(); ++i) {
        std::string_view line = trim((*lines)[i]);
        const std::size_t eq = line.find('=');
        // Blank lines, comments starting with # and lines without = are passed over without an
        // error.
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
        if (trim(line.substr(0, eq)) != kFirstYearKey) continue;
        auto year = parseFirstYear(line.substr(eq + 1));
        // parseFirstYear knows no file, so its message is taken over and the file and 1-based line
        // are added.
        if (!year) return Error{year.error().message, file.string(), static_cast<long>(i + 1)};
        // With repeated keys the last one counts, yet an invalid earlier one still fails the read.
        out.firstYear = *year;
    }
    return out;
}

Status writeProjectSetting(const fs::path& folder, std::string_view key, const std::optional<std::string>& value) {
    const fs::path file = folder / kProjectSettingsFileName;
    auto lines = settingsLines(file);
    if (!lines) return lines.error();
    std::vector<std::string> kept;
    for (const std::string& line : *lines) {
        std::string_view l = trim(line);
        const std::size_t eq = l.find('=');
        // Every line with this key is dropped, so duplicates shrink to the one line appended
        // below. A commented "#first_year=1990" has the key "#first_year" and stays.
        if (eq != std::string_view::npos && trim(l.substr(0, eq)) == key) continue;
        // The untrimmed line is kept, so other lines hold their spacing.
        kept.push_back(line);
    }
    if (value) kept.push_back(std::string(key) + "=" + *value);
    if (kept.empty()) {
        std::error_code ec;
        // Removing a file that does not exist sets no error, so clearing a setting that was never
        // stored succeeds.
        fs::remove(file, ec);
        if (ec) return Error{"cannot remove the file: " + ec.message(), file.string(), 0};
        return success();
    }
    return writeFileAtomic(file, joinLinesCrlf(kept));
}

Status writeProjectSettings(const fs::path& folder, const ProjectSettings& settings) {
    // Only the first_year line is touched; an unset year removes it.
    return writeProjectSetting(folder, kFirstYearKey,
                               settings.firstYear ? std::optional<std::string>(std::to_string(*settings.firstYear))
                                                  : std::nullopt);
}

std::optional<double> projectChat(const fs::path& folder) {
    auto lines = settingsLines(folder / kProjectSettingsFileName);
    if (!lines) return std::nullopt;
    std::optional<double> out;
    for (const std::string& line : *lines) {
        std::string_view l = trim(line);
        const std::size_t eq = l.find('=');
        if (eq == std::string_view::npos || trim(l.substr(0, eq)) != kChatSetting) continue;
        auto v = exactNumber(std::string(trim(l.substr(eq + 1))));
        // The last line wins even when it is unusable: c_hat=1.5 followed by c_hat=0 gives
        // nothing.
        out = v && *v > 0 ? v : std::nullopt;
    }
    return out;
}

}  // namespace kv
