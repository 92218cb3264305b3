/*
 * Reads and writes the project file and the one-line settings file. Both ways of parsing feed
 * lines to a RecordReader, which closes a row after every kGridColumns lines and tracks the
 * highest model number. Saving turns the rows back into text with exactly that many lines per row,
 * because position alone tells which cell a line belongs to.
 */
#include "project/project_file.h"

#include <cmath>
#include <system_error>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

bool isProjectOpen(std::string_view projectFile) {
    return projectFile.size() >= kProjectFileName.size() &&
           projectFile.substr(projectFile.size() - kProjectFileName.size()) == kProjectFileName;
}

std::string cantSaveMessage(std::string_view projectFile) {
    return "Can't save project (" + std::string(projectFile) + ")";
}

std::string normaliseProjectValue(std::string_view line) {
    std::size_t point = line.find('.');
    if (point == std::string_view::npos) return std::string(line);
    // Five zeros are enough for any cut: "12.5" has its point at index 2, becomes "12.500000" and
    // is cut to 7 characters, "12.5000". "12.345678" ends as "12.3456".
    std::string out(line);
    out += "00000";
    out.resize(point + 5);  // p + 4 characters, p = point + 1
    return out;
}

namespace {

// The whole part of a "#" value, kept in a range that converts safely.
long long wholePart(double v) {
    // Written as a negated test so that NaN gives 0 too, like zero and negative values.
    if (!(v > 0)) return 0;
    constexpr double limit = 1e15;
    return static_cast<long long>(std::floor(v < limit ? v : limit));
}

// Builds records from lines fed one at a time.
class RecordReader {
public:
    void addLine(std::string_view line) {
        // An empty pending_ means this is the first line of a record, the model name, which must
        // keep its text even with a point in it.
        pending_.push_back(pending_.empty() ? std::string(line) : normaliseProjectValue(line));
        if (pending_.size() < kGridColumns) return;
        long long n = wholePart(leadingNumber(pending_[kColNumber]));
        if (n > out_.modelCounter) out_.modelCounter = n;
        out_.rows.push_back(std::move(pending_));
        // A moved-from vector has no guaranteed content, so a fresh one is assigned; the next line
        // must find it empty.
        pending_ = TableRow();
        pending_.reserve(kGridColumns);
    }
    ProjectContents finish() {
        // With 8 columns, 19 lines give two rows and 3 leftover lines.
        out_.leftoverLines = pending_.size();
        return std::move(out_);
    }

private:
    ProjectContents out_;
    TableRow pending_;
};

}  // namespace

ProjectContents parseProjectLines(const std::vector<std::string>& lines) {
    RecordReader reader;
    for (const auto& l : lines) reader.addLine(l);
    return reader.finish();
}

Result<ProjectContents> readProjectFile(const std::filesystem::path& path) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A failed size query is not reported here; the read below then decides whether the file is
    // usable.
    if (!ec && size > kMaxProjectFileBytes) {
        return Error{"the file is larger than " + formatInteger(static_cast<long long>(kMaxProjectFileBytes)) +
                         " bytes (64 MiB): this is not a project file the program reads",
                     path.string(), 0};
    }
    RecordReader reader;
    Status read = forEachLine(
        path,
        [&](std::string_view line) {
            reader.addLine(line);
            return true;
        },
        kMaxProjectLineBytes);
    if (!read) return read.error();
    return reader.finish();
}

std::string projectFileText(const std::vector<TableRow>& rows) {
    std::string out;
    std::size_t total = 0;
    for (const auto& row : rows)
        for (const auto& cell : row) total += cell.size() + 2;
    // The extra term leaves room for the line ends of cells that short rows lack.
    out.reserve(total + rows.size() * kGridColumns * 2);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < kGridColumns; ++c) {
            if (c < row.size()) {
                // A line end inside a cell cannot be stored; it becomes a blank. In the "#" cell the
                // model number ends there when read ("5\r4" reads 5), while a blank is skipped
                // ("5 4" reads 54): the cell is cut there instead, so a save keeps the number.
                std::string_view cell = row[c];
                if (c == kColNumber) cell = cell.substr(0, cell.find_first_of("\r\n"));
                for (char ch : cell) out += (ch == '\r' || ch == '\n') ? ' ' : ch;
            }
            // Written for a missing cell too, or the following records would shift.
            out += "\r\n";
        }
    }
    return out;
}

Status saveProjectFile(const std::filesystem::path& path, const std::vector<TableRow>& rows) {
    return writeFileAtomic(path, projectFileText(rows));
}

std::optional<std::string> readSettingsFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::optional<std::string> first;
    Status read = forEachLine(
        path,
        [&](std::string_view line) {
            first = std::string(line);
            // Only the first line is wanted, so reading stops here.
            return false;
        },
        kMaxProjectLineBytes);
    // A failed read, an empty file and an empty first line all mean that no folder is remembered.
    if (!read || !first || first->empty()) return std::nullopt;
    return first;
}

Status writeSettingsFile(const std::filesystem::path& path, std::string_view folder) {
    return writeFileAtomic(path, std::string(folder) + "\r\n");
}

}  // namespace kv
