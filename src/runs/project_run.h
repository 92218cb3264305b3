#pragma once
// Fitting models into a project folder from the command line, as the desktop's Run command
// does: the next free model number, the name written into the input (NAME= and the name
// marker), modelinp.NNN and modelout.NNN in the folder, and the model's row added to the
// folder's project file, which is written whole.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "project/table_row.h"

namespace kv {

// The project file of a folder.
std::filesystem::path projectFilePath(const std::filesystem::path& folder);

// The rows of the folder's project file and its highest model number; a folder without a
// project file is a project without models. Error when the file is there but cannot be read.
struct ProjectRows {
    std::vector<TableRow> rows;
    long long modelCounter = 0;
};
Result<ProjectRows> loadProjectRows(const std::filesystem::path& folder);

// The first number after `counter` (at least 1) for which the folder holds neither
// modelinp.NNN nor modelout.NNN. Unlike the desktop, whose Run writes over a stale input, the
// command-line tool also keeps off inputs that wait for a run (written by --print-commands).
long long nextFreeProjectNumber(const std::filesystem::path& folder, long long counter);

// One model to be fitted in a folder.
struct ProjectRun {
    long long number = 0;
    std::string name;
    std::string inputFile;    // modelinp.NNN, relative to the folder
    std::string listingFile;  // modelout.NNN
};

// The run for number n and the name (the default name "modelNNN" when `name` is empty).
ProjectRun projectRun(long long number, std::string_view name);

// The input text the Run command writes for this model: the name after " NAME=", the name
// marker after PROC STOP, and one empty line. The text may have CR LF or LF line ends; it is
// written with CR LF. Error (nothing written) when the text cannot be named, or the file cannot
// be written.
Status writeRunInput(const std::filesystem::path& folder, const ProjectRun& run, std::string_view text);

// The table row of a finished run: its name, the six statistics read from its listing with the
// Run command's columns, and its number. Error when the listing cannot be read.
Result<TableRow> runListingRow(const std::filesystem::path& folder, const ProjectRun& run);

// Records the run's number and name (and the project's first year) in its results file, so the
// file says what the project shows. A missing results file is no error (an Engine that writes
// none); Error when the file is there but cannot be rewritten.
Status recordRunInResults(const std::filesystem::path& folder, const ProjectRun& run);

// A model whose input is in the folder but whose number no row of the project holds: fitted
// elsewhere and not collected yet (`listed`), or waiting for its run (written by
// --print-commands, or left by a run that was killed).
struct FolderModel {
    ProjectRun run;
    bool listed = false;  // its listing is there
};

// Those models by the name their input's name marker gives; when several inputs carry one name,
// the lowest number is taken, a listed one before one that waits.
std::map<std::string, FolderModel> modelsOutsideProject(const std::filesystem::path& folder,
                                                        const std::vector<TableRow>& projectRows);

// Model n's input made ready for a refit with standard errors: the NOVAR of its PROC ESTIMATE
// statement taken out, with a comment saying so (enginefiles/analysis_input.h), and the file
// written whole. Gives the text it had, to be put back (writeFileAtomic) should the refit not
// end well. Error when the input cannot be read or written, or says no NOVAR.
Result<std::string> inputForRefitWithStandardErrors(const std::filesystem::path& folder, long long n);

// Reads the folder's project file afresh, appends the row and writes the file whole.
Status appendProjectRow(const std::filesystem::path& folder, const TableRow& row);

}  // namespace kv
