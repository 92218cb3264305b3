#include "results/rename.h"

#include <system_error>

namespace kv {

std::string renameInLine(std::string_view line, std::string_view oldName, std::string_view newName) {
    if (oldName.empty()) return std::string(line);
    std::size_t nameEquals = line.find("NAME=");
    if (nameEquals == std::string_view::npos) return std::string(line);
    std::size_t s = line.find(oldName, nameEquals + 5);
    if (s == std::string_view::npos) return std::string(line);
    // The stretch ends at the first blank after the old name, else its first ";", else the end
    // of the line. Searching after the old name keeps a name that holds a blank or ";" whole.
    std::size_t after = s + oldName.size();
    std::size_t end = line.find(' ', after);
    if (end == std::string_view::npos) end = line.find(';', after);
    if (end == std::string_view::npos) end = line.size();
    std::string out(line.substr(0, s));
    out += newName;
    out += line.substr(end);
    return out;
}

std::vector<std::string> renameInLines(const std::vector<std::string>& lines,
                                       std::string_view oldName, std::string_view newName) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& l : lines) out.push_back(renameInLine(l, oldName, newName));
    return out;
}

Result<FileRewrite> renameInFile(const std::filesystem::path& path, std::string_view oldName,
                                 std::string_view newName) {
    if (oldName.empty()) {
        std::error_code ec;
        return std::filesystem::exists(path, ec) ? FileRewrite::Unchanged : FileRewrite::Missing;
    }
    return rewriteFileLines(path, [&](std::string_view line) { return renameInLine(line, oldName, newName); });
}

}  // namespace kv
