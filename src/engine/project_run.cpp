/*
 * Takes one model run through a project folder: its number, its pair of files and its row in the
 * project file. nextFreeProjectNumber starts from a counter such as loadProjectRows returns, and
 * the ProjectRun made from the number tells writeRunInput and runListingRow which files to use.
 * The input must be written before the Engine runs and the listing read after it. Nothing is kept
 * here between calls; the folder holds the state.
 */
#include "engine/project_run.h"

#include <system_error>

#include "common/numbers.h"
#include "common/textfile.h"
#include "engine/listing.h"
#include "engine/run_text.h"
#include "project/project_file.h"

namespace kv {

namespace fs = std::filesystem;

fs::path projectFilePath(const fs::path& folder) { return folder / std::string(kProjectFileName); }

Result<ProjectRows> loadProjectRows(const fs::path& folder) {
    const fs::path file = projectFilePath(folder);
    std::error_code ec;
    // A missing project file is an empty project, not an error. When the check itself fails, ec is
    // set and the read below is left to report the cause.
    if (!fs::exists(file, ec) && !ec) return ProjectRows{};
    auto contents = readProjectFile(file);
    if (!contents) return contents.error();
    // appendProjectRow rewrites the file from the complete rows alone, so going on here would lose
    // the unfinished record.
    if (contents->leftoverLines > 0)
        return Error{"the project file ends in an incomplete record (" + std::to_string(contents->leftoverLines) +
                         " lines); open it in the desktop program or repair it before adding models",
                     file.string(), 0};
    return ProjectRows{std::move(contents->rows), contents->modelCounter};
}

long long nextFreeProjectNumber(const fs::path& folder, long long counter) {
    // A counter of 7 starts the search at 8, a negative one at 1. A number counts as taken when
    // either of its two files exists.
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

Result<TableRow> runListingRow(const fs::path& folder, const ProjectRun& run) {
    auto listing = readListingFile(folder / run.listingFile, /*rebuildColumns=*/false);
    if (!listing) return listing.error();
    const FitStatistics& s = listing->statistics;
    return TableRow{run.name, s.LogLikelihood, s.AIC, s.Df, s.Gtotal, s.PooledDf, s.ChiSq,
                    formatInteger(run.number)};
}

Status appendProjectRow(const fs::path& folder, const TableRow& row) {
    // The rows are read afresh for each append, and a file that cannot be read whole stops the
    // append before anything is written.
    auto project = loadProjectRows(folder);
    if (!project) return project.error();
    project->rows.push_back(row);
    return saveProjectFile(projectFilePath(folder), project->rows);
}

}  // namespace kv
