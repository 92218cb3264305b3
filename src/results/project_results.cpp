#include "results/project_results.h"

#include <system_error>

#include "common/numbers.h"
#include "common/textfile.h"
#include "enginefiles/model_set.h"
#include "project/project_file.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// A statistic cell of the project row. The listing reader turns an absent field into ".0000",
// which is no value at all.
std::optional<double> cellValue(const TableRow& row, std::size_t column) {
    if (column >= row.size()) return std::nullopt;
    std::string_view cell = row[column];
    while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
    while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
    if (cell.empty() || cell == ".0000") return std::nullopt;
    return exactNumber(cell);
}

}  // namespace

std::string modelFormulasFileName(long long n) { return modelInputFileName(n) + ".formulas"; }

ModelEntry loadModelEntry(const fs::path& folder, const TableRow& row) {
    ModelEntry m;
    m.name = row.empty() ? std::string() : row[kColModel];
    m.number = kColNumber < row.size() ? modelNumberOfCell(row[kColNumber]) : 0;
    m.rowLnL = cellValue(row, kColLogLikelihood);
    m.rowAic = cellValue(row, kColAic);
    fs::path file = folder / resultsFileName(m.number);
    // Only a path that is not there at all is "no results file"; a dangling or looping link, a
    // pipe or a device is read, and the reading says what it is.
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) {
        m.resultsProblem = kNoResultsFile;
    } else if (auto r = readModelResults(file)) {
        m.results = std::move(*r);
    } else {
        m.resultsProblem = r.error().describe();
    }
    if (auto input = readFile(folder / modelInputFileName(m.number))) m.structure = readModelStructure(*input);
    const fs::path formulas = folder / modelFormulasFileName(m.number);
    if (fs::is_regular_file(formulas, ec) && fs::file_size(formulas, ec) < 65536) {
        if (auto lines = readLines(formulas)) {
            for (const std::string& line : *lines) {
                if (line.empty() || line.front() == '#') continue;
                if (!m.formulas.empty()) m.formulas += "; ";
                m.formulas += line;
            }
        }
    }
    return m;
}

ProjectResults loadModelResults(const fs::path& folder, const std::vector<TableRow>& rows) {
    ProjectResults out;
    out.models.reserve(rows.size());
    for (const TableRow& row : rows) out.models.push_back(loadModelEntry(folder, row));
    return out;
}

Result<ProjectResults> loadProjectResults(const fs::path& folder) {
    auto contents = readProjectFile(folder / kProjectFileName);
    if (!contents) return contents.error();
    return loadModelResults(folder, contents->rows);
}

}  // namespace kv
