#include "cli/fit_command.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "common/textfile.h"
#include "cli/command_options.h"
#include "runs/engine_process.h"
#include "runs/project_run.h"
#include "enginefiles/run_text.h"
#include "cli/exit_codes.h"
#include "cli/model_options.h"

namespace kv {

namespace fs = std::filesystem;

const std::string_view kFitHelp =
    "usage: kelvandrost-cli fit INPUT --project DIR [--name NAME] [--engine PATH]\n"
    "                           [--model FILE [--covariates CSV] [--first-year Y]\n"
    "                            [--raw-covariates] [--novar]]\n"
    "\n"
    "Fits the Engine input INPUT as one model of the project in DIR, as the desktop's Run\n"
    "command does: the model takes the next free number N, its name is written into the\n"
    "input (NAME= and the name marker after PROC STOP), the Engine reads modelinp.N and\n"
    "writes modelout.N in DIR, and the model's row is added to DIR/varnholt.prj (created\n"
    "when missing; written whole).\n"
    "\n"
    "  --project DIR   the project folder (created when missing)\n"
    "  --name NAME     the model's name (default: modelNNN, or the model's formulas)\n"
    "  --model FILE    fit the model FILE describes over INPUT's data, as \"build\"\n"
    "                  writes it (see kelvandrost-cli build --help); with it:\n"
    "  --covariates CSV, --first-year Y, --raw-covariates   as for build\n"
    "  --novar         keep INPUT's NOVAR; without it a built model leaves NOVAR out, so\n"
    "                  its fit has standard errors (INPUT alone is fitted as it is)\n"
    "  --engine PATH   the Engine program (default: $KELVANDROST_ENGINE, else Varnholt\n"
    "                  beside this program)\n"
    "\n"
    "Exit status: 0 fitted, 1 the Engine wrote no listing or a file could not be written,\n"
    "2 bad arguments or input, 130 interrupted.\n";

namespace {

std::string_view trimmed(std::string_view cell) {
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    return cell;
}

}  // namespace

int runFitCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string_view> values = {"--project", "--name", "--engine", "--model"};
    values.insert(values.end(), kModelValueOptions.begin(), kModelValueOptions.end());
    auto options = parseCommandOptions(args, "fit", values, kModelFlagOptions);
    if (!options) {
        err << kProgram << ": " << options.error().describe() << "\n";
        return kCliBadInput;
    }
    if (options->help) {
        out << kFitHelp;
        return kCliOk;
    }
    if (options->positional.size() != 1) {
        err << kProgram << ": fit: expected one INPUT file, got " << options->positional.size() << "\n";
        return kCliBadInput;
    }
    auto folderOption = options->value("--project");
    if (!folderOption || folderOption->empty()) {
        err << kProgram << ": fit: --project DIR is required\n";
        return kCliBadInput;
    }
    auto engine = findEngineProgram(options->value("--engine"), std::getenv(kEngineEnvironmentVariable.data()));
    if (!engine) {
        err << kProgram << ": " << engine.error().describe() << "\n";
        return kCliBadInput;
    }
    const fs::path inputPath = options->positional[0];
    auto text = readFile(inputPath);
    if (!text) {
        err << kProgram << ": " << text.error().describe() << "\n";
        return kCliBadInput;
    }
    std::string defaultName;
    if (auto model = options->value("--model")) {
        auto inputs = readModelInputs(*options, "fit", err);
        if (!inputs) return kCliBadInput;
        auto description = readFile(*model);
        if (!description) {
            err << kProgram << ": " << description.error().describe() << "\n";
            return kCliBadInput;
        }
        auto built = compileForCommand(*text, inputPath.string(), *description, *model, *inputs, err);
        if (!built) return kCliBadInput;
        for (const std::string& line : covariateReport(*built)) err << kProgram << ": fit: " << line << "\n";
        if (built->novarLeftOut) reportNovarLeftOut(err, "fit", inputPath.string(), "the model is fitted");
        *text = std::move(built->text);
        defaultName = built->name;
    } else if (options->value("--covariates") || options->value("--first-year") || options->flag("--raw-covariates") ||
               options->flag("--novar")) {
        err << kProgram << ": fit: --covariates, --first-year, --raw-covariates and --novar go with --model FILE\n";
        return kCliBadInput;
    }
    if (Status ok = checkRunText(*text); !ok) {
        err << kProgram << ": " << inputPath.string() << ": " << ok.error().message << "\n";
        return kCliBadInput;
    }

    const fs::path folder = *folderOption;
    std::error_code ec;
    fs::create_directories(folder, ec);
    auto project = loadProjectRows(folder);
    if (!project) {
        err << kProgram << ": " << project.error().describe() << "\n";
        return kCliBadInput;
    }
    const ProjectRun run =
        projectRun(nextFreeProjectNumber(folder, project->modelCounter), options->value("--name").value_or(defaultName));
    if (Status written = writeRunInput(folder, run, *text); !written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }

    InterruptWatch watch;
    auto engineRun = EngineProcess::start(*engine, folder, run.inputFile, run.listingFile);
    if (!engineRun) {
        err << kProgram << ": " << engineRun.error().describe() << "\n";
        return kCliFailed;
    }
    std::optional<EngineExit> exit;
    while (!(exit = engineRun->poll())) {
        if (watch.wait(200)) {
            // The model was not fitted: the Engine and its half-written listing go, and so does
            // the input, so the number is free again.
            engineRun->stop();
            fs::remove(folder / run.inputFile, ec);
            err << kProgram << ": fit: interrupted; model " << run.number << " was not fitted\n";
            return kCliInterrupted;
        }
    }
    std::error_code exists;
    if (!fs::is_regular_file(folder / run.listingFile, exists)) {
        err << exit->errorOutput;
        if (exit->signalled)
            err << kProgram << ": the Engine ended by signal " << exit->exitCode;
        else
            err << kProgram << ": the Engine ended with exit status " << exit->exitCode;
        err << " and wrote no listing " << (folder / run.listingFile).string() << "\n";
        return kCliFailed;
    }
    auto row = runListingRow(folder, run);
    if (!row) {
        err << kProgram << ": " << row.error().describe() << "\n";
        return kCliFailed;
    }
    if (Status recorded = recordRunInResults(folder, run); !recorded)
        err << kProgram << ": fit: note: " << recorded.error().describe() << "\n";
    if (Status saved = appendProjectRow(folder, *row); !saved) {
        err << kProgram << ": " << saved.error().describe() << "\n";
        return kCliFailed;
    }
    out << run.listingFile << "\t" << run.name << "\tlog-likelihood " << trimmed((*row)[kColLogLikelihood])
        << "\tAIC " << trimmed((*row)[kColAic]) << "\n";
    return kCliOk;
}

}  // namespace kv
