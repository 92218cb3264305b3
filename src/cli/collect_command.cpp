/*
 * Brings a project file up to date with the listings in its folder, adding rows only for model
 * numbers it does not hold. One function does the work and returns the added rows, the count kept
 * and the failures; the other prints these and picks the exit status. A problem with a single
 * listing is gathered and the rest go on, whereas a failure to load, rebuild or save ends the work
 * with an error. The project file is written once, after all rows are gathered.
 */
#include "cli/collect_command.h"

#include <ostream>
#include <set>

#include "common/numbers.h"
#include "cli/command_options.h"
#include "runs/project_run.h"
#include "project/project_file.h"
#include "project/rebuild.h"
#include "cli/exit_codes.h"

namespace kv {

namespace fs = std::filesystem;

// A const at namespace scope would be private to this file; the extern declaration in the included
// header is what lets other files link to it.
const std::string_view kCollectHelp =
    "usage: kelvandrost-cli collect DIR\n"
    "\n"
    "Adds every listing (modelout.NNN) in the project folder DIR whose number the project\n"
    "file does not hold yet to DIR/varnholt.prj, read as the desktop's Rebuild reads them;\n"
    "the rows already there stay as they are. For models fitted outside the program, for\n"
    "example the command lines of \"model-set --print-commands\" run by GNU parallel.\n"
    "A listing that is not a regular file (a named pipe, a device, a link loop) or is\n"
    "larger than 1 GiB is named on standard error and left out.\n"
    "\n"
    "Exit status: 0 done, 1 a listing could not be read or the project file not written,\n"
    "2 bad arguments or the folder cannot be read.\n";

Result<CollectResult> collectListings(const fs::path& folder) {
    auto project = loadProjectRows(folder);
    if (!project) return project.error();
    auto rebuilt = rebuildFromListings(folder);
    if (!rebuilt) return rebuilt.error();

    // Numbers already taken. A row too short to have a number column adds nothing here, yet it
    // stays in the project and is saved again.
    std::set<long long> held;
    for (const TableRow& row : project->rows)
        if (row.size() > kColNumber) held.insert(static_cast<long long>(leadingNumber(row[kColNumber])));
    CollectResult out;
    // Counted before the loop, which appends to the same vector; later it would include the added
    // rows too.
    out.kept = project->rows.size();
    for (TableRow& row : rebuilt->rows) {
        // With 1, 2 and 5 held and listings 1 to 6 read, only 3, 4 and 6 get past this line, so an
        // existing row is not replaced by its listing.
        if (held.count(static_cast<long long>(leadingNumber(row[kColNumber])))) continue;
        const ProjectRun run = projectRun(static_cast<long long>(leadingNumber(row[kColNumber])), row[kColModel]);
        // A failure here is noted but does not keep the row out: it is still added below, and the
        // command then ends with the failure status.
        if (Status recorded = recordRunInResults(folder, run); !recorded)
            out.failures.push_back(recorded.error().describe());
        // Copied first and moved on the next line; the other order would put an emptied row into
        // the project.
        project->rows.push_back(row);
        out.added.push_back(std::move(row));
    }
    for (const RebuildFailure& f : rebuilt->failures) out.failures.push_back(f.fileName + ": " + f.message);
    if (Status saved = saveProjectFile(projectFilePath(folder), project->rows); !saved) return saved.error();
    return out;
}

int runCollectCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext&) {
    auto collected = collectListings(options.positional[0]);
    if (!collected) {
        err << kProgram << ": " << collected.error().describe() << "\n";
        return kCliBadInput;
    }
    // Failures do not suppress the summary: with three rows added and one listing unreadable, the
    // user sees the message, then "3 models added", and the status is kCliFailed.
    for (const std::string& f : collected->failures) err << kProgram << ": " << f << "\n";
    out << collected->added.size() << " models added, " << collected->kept << " kept\n";
    return collected->failures.empty() ? kCliOk : kCliFailed;
}

}  // namespace kv
