#pragma once
// The options that build an Engine input from a model description, shared by build, fit and
// model-set: --model FILE (or model-set's --models FILE), --covariates CSV, --first-year Y,
// --raw-covariates and --novar.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_options.h"
#include "runs/project_run.h"
#include "enginefiles/model_set.h"
#include "formula/covariates.h"
#include "formula/model_compiler.h"
#include "summary/analysis_data.h"
#include "summary/female_covariates.h"

namespace kv {

// The options, for a command's description.
inline const std::vector<CommandOption> kModelOptions = {
    {"--covariates"}, {"--first-year"}, {"--raw-covariates", false}, {"--novar", false},
    {"--female-covariates", true, true}, {"--fill"}};

// The lines of --help that describe them.
extern const std::string_view kModelOptionsHelp;

// The options that choose the data lines of an input written for analysis (build, fit --model,
// model-set): --data FILE, --weights and --cohort, and the lines of --help that describe them.
inline const std::vector<CommandOption> kDataOptions = {{"--data"}, {"--weights", false}, {"--cohort", false}};
extern const std::string_view kDataOptionsHelp;

// The data lines the command's inputs carry by --data, --weights and --cohort, checked against
// the input's text; which likelihood they give is said on err ("kelvandrost-cli: COMMAND: ...")
// unless the input is taken as it is for want of --data. Nothing when --data cannot be read or
// does not match the input (said on err).
std::optional<AnalysisData> readAnalysisData(const CommandOptions& options, std::string_view command,
                                             std::string_view inputText, std::string_view inputName,
                                             std::ostream& err);

struct ModelInputs {
    std::optional<CovariateTable> covariates;
    CovariateOptions options;
    NovarChoice novar = NovarChoice::LeaveOut;
    // --data FILE (the capture histories) and --female-covariates CSV (repeatable), --fill last.
    std::optional<std::string> data;
    std::vector<FemaleCovariateFile> femaleCovariates;
    bool fillLast = false;
};

// --novar keeps the NOVAR of the input; by default inputs for analysis leave it out.
NovarChoice novarChoice(const CommandOptions& options);

// The note on standard error when NOVAR was left out: "kelvandrost-cli: COMMAND: INPUT says
// NOVAR (no standard errors); WHAT without it, so the fit has standard errors and intervals
// (--novar keeps it)" ("their fits have" when WHAT begins "the models").
void reportNovarLeftOut(std::ostream& err, std::string_view command, std::string_view inputName,
                        std::string_view what);

// Reads --covariates (the file), --first-year, --raw-covariates and --novar. Messages go to err, naming
// `command`; nothing when one is wrong.
std::optional<ModelInputs> readModelInputs(const CommandOptions& options, std::string_view command,
                                           std::ostream& err);

// With --female-covariates: the input with its data lines replaced by the HISTORY lines of
// --data, each with the covariates of its ID (the "individual covariates" statement first); what
// was filled, left unused and how each covariate was scaled goes to err as notes naming
// `command`. Without them the input as it is. Nothing when the files cannot be joined (said on err).
// `descriptionText` (a description or alternatives): the covariates it uses in factor() are kept
// as in the file, their values naming the levels.
std::optional<std::string> withFemaleCovariates(std::string_view inputText, std::string_view inputName,
                                                const ModelInputs& inputs, std::string_view command,
                                                std::ostream& err, std::string_view descriptionText = {});

// Compiles a description file's text against an input; prints every error as
// "kelvandrost-cli: FILE:LINE: MESSAGE" and gives nothing when there are any.
std::optional<CompiledModel> compileForCommand(std::string_view inputText, std::string_view inputName,
                                               std::string_view descriptionText, std::string_view descriptionFile,
                                               const ModelInputs& inputs, std::ostream& err,
                                               std::string_view command = "build");

// The models of an alternatives file (model-set --models), compiled against the input: each
// named by its formulas. Every error goes to err once, naming the file and line; nothing when
// there is any.
std::optional<std::vector<SetModel>> formulaModelSet(std::string_view inputText, std::string_view inputName,
                                                     std::string_view alternativesText,
                                                     std::string_view alternativesFile, const ModelInputs& inputs,
                                                     std::ostream& err);

// "covariate prey: standardised, mean 3.2, SD 1.1" for each covariate the model uses.
// The project folder of --project, created when missing, and the rows of its project file;
// nothing when that file cannot be read (said on err).
std::optional<ProjectRows> openProjectFolder(const CommandOptions& options, std::ostream& err);

std::vector<std::string> covariateReport(const CompiledModel& model);

}  // namespace kv
