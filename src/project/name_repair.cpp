/*
 * Writes model names into the PROC STOP lines of the models' input files and listings.
 * repairProjectNames walks the table rows and sends each file through rewriteFileLines, which
 * applies the line repair to every line and replaces the file. A file that is absent or fails is
 * recorded in the report and the work goes on with the next one.
 */
#include "project/name_repair.h"

#include <system_error>

#include "common/textfile.h"
#include "enginefiles/run_text.h"

namespace kv {

namespace fs = std::filesystem;

std::string repairNameMarkerLine(std::string_view line, std::string_view name) {
    std::size_t p = line.find("PROC STOP");
    // An existing MODELNAME= anywhere in the line leaves it alone, even if it holds a different
    // name.
    if (p == std::string_view::npos || line.find("MODELNAME=") != std::string_view::npos)
        return std::string(line);
    return std::string(line.substr(0, p)) + nameMarker(name);
}

std::vector<std::string> repairNameMarkerLines(const std::vector<std::string>& lines,
                                               std::string_view name) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& l : lines) out.push_back(repairNameMarkerLine(l, name));
    return out;
}

Result<FileRewrite> rewriteFileLines(const fs::path& path,
                                     const std::function<std::string(std::string_view)>& rewriteLine) {
    std::error_code ec;
    // The result is false both for an absent file and for a failed lookup; ec tells them apart,
    // and only the second is an error.
    if (!fs::exists(path, ec)) {
        if (ec && ec != std::errc::no_such_file_or_directory)
            return Error{"cannot look for the file: " + ec.message(), path.string(), 0};
        return FileRewrite::Missing;
    }
    std::string text;
    // The new text is gathered in full before anything is written, because source and target are
    // the same path.
    Status read = forEachLine(path, [&](std::string_view line) {
        text += rewriteLine(line);
        text += "\r\n";
        return true;
    });
    if (!read) return read.error();
    Status written = writeFileAtomic(path, text);
    if (!written) return written.error();
    return FileRewrite::Rewritten;
}

Result<FileRewrite> repairNameMarkerFile(const fs::path& path, std::string_view name) {
    return rewriteFileLines(path, [name](std::string_view line) { return repairNameMarkerLine(line, name); });
}

NameRepairReport repairProjectNames(const fs::path& folder, const std::vector<TableRow>& rows,
                                    const std::function<void(const std::string& fileName)>& onFile) {
    NameRepairReport report;
    for (const auto& row : rows) {
        // A row too short for a cell counts as having an empty one.
        std::string name = row.size() > kColModel ? row[kColModel] : std::string();
        long long n = modelNumberOfCell(row.size() > kColNumber ? row[kColNumber] : std::string());
        for (const std::string& file : {modelInputFileName(n), modelListingFileName(n)}) {
            if (onFile) onFile(file);
            auto done = repairNameMarkerFile(folder / file, name);
            if (!done) {
                report.failures.push_back(done.error());
            } else if (*done == FileRewrite::Missing) {
                report.missing.push_back(file);
            } else {
                // Also reached when no line changed, since rewriteFileLines writes every file it
                // could read.
                report.rewritten.push_back(file);
            }
        }
    }
    return report;
}

}  // namespace kv
