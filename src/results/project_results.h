#pragma once
// A project's models as model selection reads them: each row of the project file with its
// results file, the structure of its input and the formulas it was built from. Reading never
// fails for one model: a missing or broken file is kept as the model's problem.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "enginefiles/model_set.h"
#include "project/table_row.h"
#include "results/results_reader.h"

namespace kv {

// One project row with its results file, when it has one.
struct ModelEntry {
    std::string name;                     // the row's "Model" cell
    long long number = 0;                 // the row's "#"
    std::optional<double> rowLnL;         // the row's Log-Likelihood and AIC cells, for models
    std::optional<double> rowAic;         // without a results file
    std::optional<ModelResults> results;  // nothing: no results file, or a broken one
    std::string resultsProblem;           // why `results` is empty ("" when it is not)
    std::optional<ModelStructure> structure;  // of its input (readModelStructure); nothing when unknown
    std::string formulas;                 // the formulas it was built from, "; " between lines;
                                          // "" when it was not built from formulas
};

struct ProjectResults {
    std::vector<ModelEntry> models;  // in project-file order
};

// The resultsProblem of a model whose listing has no results file beside it.
inline constexpr const char* kNoResultsFile = "no results file";

// The formulas a model was built from, kept beside its input: "modelinp.NNN.formulas", one line
// per formula.
std::string modelFormulasFileName(long long n);

// One row with its results file from `folder` (for a row added by a run, or after a rename),
// and the structure of its input modelinp.NNN.
ModelEntry loadModelEntry(const std::filesystem::path& folder, const TableRow& row);

// Reads each row's modelout.NNN.json in `folder`. A missing or broken file leaves that model
// without results (the problem is kept in the entry); it never fails the whole load.
ProjectResults loadModelResults(const std::filesystem::path& folder, const std::vector<TableRow>& rows);

// Reads the folder's project file and then the results files. Error when the project file
// cannot be read.
Result<ProjectResults> loadProjectResults(const std::filesystem::path& folder);

}  // namespace kv
