#pragma once
// What the desktop program's windows share while it runs: the open project, the files of the
// conversion and of the model being run, the model counter and the command line's batch preset.
// The main window owns the one instance and hands it to the windows that need it. A plain file
// name (a data file, a model input) is taken in the project folder; the process's current
// directory plays no part.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kv {

// What a command line presets for the conversion (batch mode).
struct BatchPreset {
    std::string dataFile;        // item 1 -> DataFile
    std::string modelInputFile;  // item 2 -> ModelInputFile
    double yearCount = 0;        // item 3 by the leading-number rule -> YearCount
};

class Session {
public:
    // ---- the project --------------------------------------------------------------------------
    // The project folder, empty while none is known.
    const std::string& projectFolder() const { return projectFolder_; }
    bool hasProjectFolder() const { return !projectFolder_.empty(); }
    // The open project's varnholt.prj, empty while none is open.
    const std::string& projectFile() const { return projectFile_; }
    // True when a project file is named (its last 12 characters are "varnholt.prj").
    bool isProjectOpen() const;

    // A folder remembered from the last run: commands work in it, no project file is open yet.
    void setProjectFolder(std::string folder);
    // Enters the project in `folder` (its varnholt.prj) whose highest model number is `counter`.
    void enterProject(std::string folder, int counter);
    // `name` in the project folder; a full path stays as it is.
    std::filesystem::path pathInProject(std::string_view name) const;
    // Writes the project file whole with these rows (the results table's model rows).
    Status saveProject(const std::vector<std::vector<std::string>>& rows) const;

    // ---- model numbers --------------------------------------------------------------------------
    // The highest model number of the project.
    int modelCounter() const { return modelCounter_; }
    void setModelCounter(int counter) { modelCounter_ = counter; }
    // Takes the first number after the counter whose listing is not in the project folder yet
    // (a stale listing is never read as the new model's), makes it the counter, and names the
    // model's input and listing files after it.
    int takeNextModelNumber();

    // ---- the command line -----------------------------------------------------------------------
    // "infile,outfile,nyrs": the data file, the conversion's input file and the year count, and
    // batch mode, in which the open commands take the preset file instead of asking.
    void applyBatchPreset(const BatchPreset& preset);
    bool batchMode() const { return batchMode_; }

    // ---- the Engine's folder ------------------------------------------------------------------
    const std::string& programDirectory() const { return programDirectory_; }
    void setProgramDirectory(std::string dir) { programDirectory_ = std::move(dir); }
    // As it goes into the Engine's command text: in double quotes when it holds a blank.
    std::string quotedProgramDirectory() const;

    // ---- the files of the conversion and the run -------------------------------------------------
    std::string dataFile;          // current data file (command line, open command, simulator)
    // The current data file in the project folder; nothing while none is known (no name, or the
    // pattern a cancelled open command leaves, "*.*").
    std::optional<std::filesystem::path> dataFilePath() const;
    std::string modelInputFile;    // Engine input being written or run
    std::string modelListingFile;  // Engine listing of the current run
    double yearCount = 0;          // capture years of the current data
    bool simulatedData = false;    // the simulator's data are the current ones

private:
    std::string projectFolder_;
    std::string projectFile_;
    std::string programDirectory_;
    int modelCounter_ = 0;
    bool batchMode_ = false;
};

}  // namespace kv
