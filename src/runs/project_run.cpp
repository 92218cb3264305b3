/*
 * Turns one numbered model run into files in a project folder and back into a row of the project's
 * table. A ProjectRun ties a number to its input name, listing name and model name, and the
 * functions that write the input, read the listing or record the results take it with the folder.
 * The project file is read and saved as a whole, so adding a row means loading all rows first.
 * Failures come back as Error values, and the functions share no state beyond the files on disk.
 */
#include "runs/project_run.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "common/numbers.h"
#include "common/textfile.h"
#include "enginefiles/analysis_input.h"
#include "enginefiles/listing.h"
#include "enginefiles/run_text.h"
#include "project/project_file.h"
#include "project/project_settings.h"
#include "project/rebuild.h"
#include "results/results_files.h"

namespace kv {

namespace fs = std::filesystem;

fs::path projectFilePath(const fs::path& folder) { return folder / std::string(kProjectFileName); }

Result<ProjectRows> loadProjectRows(const fs::path& folder) {
    const fs::path file = projectFilePath(folder);
    std::error_code ec;
    // No project file means an empty project, not an error. If the existence check itself fails,
    // ec is set and the read below is tried instead, so a folder that cannot be examined is not
    // taken for an empty one.
    if (!fs::exists(file, ec) && !ec) return ProjectRows{};
    auto contents = readProjectFile(file);
    if (!contents) return contents.error();
    if (contents->leftoverLines > 0)
        return Error{"the project file ends in an incomplete record (" + std::to_string(contents->leftoverLines) +
                         " lines); open it in the desktop program or repair it before adding models",
                     file.string(), 0};
    return ProjectRows{std::move(contents->rows), contents->modelCounter};
}

long long nextFreeProjectNumber(const fs::path& folder, long long counter) {
    long long n = counter < 0 ? 1 : counter + 1;
    std::error_code ec;
    while (fs::exists(folder / ("modelinp." + formatModelNumber(n)), ec) ||
           fs::exists(folder / ("modelout." + formatModelNumber(n)), ec))
        ++n;
    return n;
}

ProjectRun projectRun(long long number, std::string_view name) {
    ProjectRun run;
    run.number = number;
    run.name = name.empty() ? defaultModelName(number) : std::string(name);
    run.inputFile = "modelinp." + formatModelNumber(number);
    run.listingFile = "modelout." + formatModelNumber(number);
    return run;
}

Status writeRunInput(const fs::path& folder, const ProjectRun& run, std::string_view text) {
    // The core's texts have CR LF line ends, as the editor hands them to the Run command.
    const std::string crlf = joinLinesCrlf(splitLines(text));
    auto prepared = prepareRunText(crlf, run.name);
    if (!prepared) return prepared.error();
    return writeFileAtomic(folder / run.inputFile, runInputFileText(*prepared));
}

// The values follow the table's column order, and the number written last is what
// modelsOutsideProject later reads back to tell that the project holds this run.
Result<TableRow> runListingRow(const fs::path& folder, const ProjectRun& run) {
    auto listing = readListingFile(folder / run.listingFile, /*rebuildColumns=*/false);
    if (!listing) return listing.error();
    const FitStatistics& s = listing->statistics;
    return TableRow{run.name, s.LogLikelihood, s.AIC, s.Df, s.Gtotal, s.PooledDf, s.ChiSq,
                    formatInteger(run.number)};
}

Status recordRunInResults(const fs::path& folder, const ProjectRun& run) {
    auto settings = readProjectSettings(folder);
    if (!settings) return settings.error();
    auto recorded = recordModelInResults(folder, run.number, run.name, settings->firstYear);
    if (!recorded) return recorded.error();
    return success();
}

std::map<std::string, FolderModel> modelsOutsideProject(const fs::path& folder,
                                                        const std::vector<TableRow>& projectRows) {
    std::set<long long> held;
    for (const TableRow& row : projectRows)
        if (row.size() > kColNumber) held.insert(static_cast<long long>(leadingNumber(row[kColNumber])));
    std::vector<long long> numbers;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("modelinp.")) continue;
        // The same numbering rule as the listings': only the names the program gives.
        auto n = listingNumber("modelout." + name.substr(9));
        // A number held by a project row is left out here, before its input is opened.
        if (n && !held.count(*n)) numbers.push_back(*n);
    }
    std::sort(numbers.begin(), numbers.end());
    std::map<std::string, FolderModel> out;
    for (long long n : numbers) {
        ProjectRun run = projectRun(n, "");
        // Only a regular file as large as the Engine reads: a pipe or device of that name is passed by.
        auto text = readRegularFile(folder / run.inputFile, std::uintmax_t{64} << 20);
        if (!text) continue;
        auto name = ReadModelName(splitLines(*text));
        if (!name) continue;
        run.name = *name;
        const bool listed = fs::is_regular_file(folder / run.listingFile, ec);
        auto [it, added] = out.emplace(run.name, FolderModel{run, listed});
        // Numbers come in ascending order, so the lowest wins a shared name unless only a later
        // one has a listing. With 4, 6 and 9 of one name and listings for 6 and 9, the result is
        // 6.
        if (!added && listed && !it->second.listed) it->second = FolderModel{run, listed};
    }
    return out;
}

Result<std::string> inputForRefitWithStandardErrors(const fs::path& folder, long long n) {
    const fs::path path = folder / modelInputFileName(n);
    auto text = readFile(path);
    if (!text) return text.error();
    auto edited = withoutNovar(*text);
    if (!edited)
        return Error{"the input says no NOVAR, so the model has its standard errors already", path.string(), 0};
    if (Status written = writeFileAtomic(path, *edited); !written) return written.error();
    // The folder now has the edited input; the caller gets the text from before the edit, which it
    // needs to put the input back.
    return std::move(*text);
}

Status appendProjectRow(const fs::path& folder, const TableRow& row) {
    auto project = loadProjectRows(folder);
    if (!project) return project.error();
    project->rows.push_back(row);
    return saveProjectFile(projectFilePath(folder), project->rows);
}

}  // namespace kv
