/*
 * Keeps the open project's state and turns bare file names into paths. enterProject sets folder,
 * project file and counter together; pathInProject then resolves names against that folder, both
 * for the data file and for the listing search in takeNextModelNumber. While no folder is set,
 * such names stay relative.
 */
#include "project/session.h"

#include "enginefiles/run_text.h"
#include "project/project_file.h"
#include "project/rebuild.h"
#include "project/table_row.h"

namespace kv {

bool Session::isProjectOpen() const { return kv::isProjectOpen(projectFile_); }

void Session::setProjectFolder(std::string folder) { projectFolder_ = std::move(folder); }

void Session::enterProject(std::string folder, int counter) {
    projectFolder_ = std::move(folder);
    // Built from the member, because the parameter was moved from on the line above.
    projectFile_ = (std::filesystem::path(projectFolder_) / kProjectFileName).string();
    modelCounter_ = counter;
}

std::filesystem::path Session::pathInProject(std::string_view name) const {
    const std::filesystem::path file{std::string(name)};
    if (file.is_absolute() || projectFolder_.empty()) return file;
    return std::filesystem::path(projectFolder_) / file;
}

std::optional<std::filesystem::path> Session::dataFilePath() const {
    if (dataFile.empty() || dataFile.find('*') != std::string::npos) return std::nullopt;
    return pathInProject(dataFile);
}

Status Session::saveProject(const std::vector<std::vector<std::string>>& rows) const {
    return saveProjectFile(std::filesystem::path(projectFile_), rows);
}

int Session::takeNextModelNumber() {
    const long long n = nextFreeModelNumber(modelCounter_, [this](const std::string& fileName) {
        std::error_code ec;
        return std::filesystem::exists(pathInProject(fileName), ec);
    });
    // With counter 4 and modelout.005 present, n is 6: the counter becomes 6 and the files are
    // modelinp.006 and modelout.006.
    modelCounter_ = static_cast<int>(n);
    modelInputFile = modelInputFileName(n);
    modelListingFile = modelListingFileName(n);
    return modelCounter_;
}

void Session::applyBatchPreset(const BatchPreset& preset) {
    dataFile = preset.dataFile;
    modelInputFile = preset.modelInputFile;
    yearCount = preset.yearCount;
    batchMode_ = true;
}

std::string Session::quotedProgramDirectory() const { return quoteProgramDir(programDirectory_); }

}  // namespace kv
