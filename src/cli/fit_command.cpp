/*
 * Fits one Engine input as a new model of a project and prints the fit. runFitCommand settles the
 * bootstrap options, the Engine program and the input text, then opens the project, takes a free
 * number and writes the input. runEngine waits for the Engine to leave its listing, and recordFit
 * turns that listing into a project row and prints the results file. The ProjectRun ties these
 * steps together, as it holds the run's number, name and file names. Results go to standard
 * output, while errors, notes and progress go to standard error.
 */
#include "cli/fit_command.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>

#include "common/numbers.h"
#include "common/file_limits.h"
#include "common/textfile.h"
#include "cli/command_options.h"
#include "cli/selection_preamble.h"
#include "results/bootstrap_summary.h"
#include "results/results_csv.h"
#include "results/results_reader.h"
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
    "                            [--raw-covariates] [--novar]\n"
    "                            [--data FILE [--weights] [--cohort]]]\n"
    "                           [--bootstrap R [--seed S]]\n"
    "\n"
    "Fits the Engine input INPUT as one model of the project in DIR, as the desktop's Run\n"
    "command does: the model takes the next free number N, its name is written into the\n"
    "input (NAME= and the name marker after PROC STOP), the Engine program reads\n"
    "modelinp.N and writes modelout.N in DIR, and the model's row is added to\n"
    "DIR/varnholt.prj (created when missing; written whole).\n"
    "\n"
    "Prints a line \"modelout.N<TAB>NAME<TAB>log-likelihood L<TAB>AIC A\", then the fit's\n"
    "verdict (converged, not_converged, maximum_in_doubt, ...), K, n and AICc, the\n"
    "real parameters at a boundary (0 or 1), and every coefficient beta by its design\n"
    "column's name with its SE and 95% Wald interval on the logit scale (none under\n"
    "NOVAR), as the results file modelout.N.json gives them.\n"
    "\n"
    "  --project DIR   the project folder (created when missing)\n"
    "  --name NAME     the model's name (default: modelNNN, or the model's formulas)\n"
    "  --model FILE    fit the model FILE describes over INPUT's data, as \"build\"\n"
    "                  writes it (see kelvandrost-cli build --help); with it:\n"
    "  --covariates CSV, --first-year Y, --raw-covariates   as for build\n"
    "  --female-covariates CSV, --data FILE, --fill last    as for build\n"
    "  --novar         keep INPUT's NOVAR; without it a built model leaves NOVAR out, so\n"
    "                  its fit has standard errors (INPUT alone is fitted as it is)\n"
    "  --data FILE     the capture-history file INPUT was made from: the built model\n"
    "                  carries the females' histories (HISTORY lines) and is fitted by\n"
    "                  the full-history likelihood; --weights, --cohort as for build\n"
    "  --engine PATH   the Engine program (default: $KELVANDROST_ENGINE, else Varnholt\n"
    "                  beside this program)\n"
    "  --bootstrap R   run the Engine's parametric-bootstrap goodness of fit with R\n"
    "                  replicates (1 to 1000000) in the same run (b=R s=S), so the listing\n"
    "                  is written once, and print its P-value and the c-hat to use\n"
    "  --seed S        the bootstrap's seed, a whole number from 0 (default: from the\n"
    "                  clock; the output names it)\n"
    "\n"
    "Exit status: 0 fitted, 1 the Engine wrote no listing or a file could not be written,\n"
    "2 bad arguments or input, 130 interrupted.\n";

namespace {

// Only leading spaces are removed, so "  -812.4" becomes "-812.4" and trailing ones stay. The
// result is a view into the cell and must not outlive it.
std::string_view trimmed(std::string_view cell) {
    while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
    return cell;
}

// kFitHelp spells this limit out as plain digits, so the two have to be changed together. The
// error message takes its number from here.
constexpr long long kMaxBootstrapReplicates = 1000000;
constexpr long long kMaxBootstrapSeed = 2147483647;

// A missing value prints as "-", which keeps its column filled, for instance the SE of a model
// fitted under NOVAR.
std::string fixed4(std::optional<double> v) { return v ? formatFixed(*v, 4) : "-"; }

// What the results file says of the fit, after the line with ln L and AIC.
void printFitResults(std::ostream& out, const ModelResults& r) {
    std::string head = "  verdict " + (r.verdict.empty() ? std::string("not given") : r.verdict);
    if (r.k) head += "; K " + formatInteger(*r.k);
    if (r.atBoundary && *r.atBoundary > 0) head += " (" + formatInteger(*r.atBoundary) + " at a boundary)";
    if (r.notEstimable && *r.notEstimable > 0) head += " (" + formatInteger(*r.notEstimable) + " not estimable)";
    if (r.n) head += "; n " + formatNumber(*r.n);
    if (r.aicc) head += "; AICc " + formatFixed(*r.aicc, 4);
    out << head << "\n";
    std::vector<std::string> boundary;
    // Fixed parameters are passed over: one held at 0 or 1 is there by the model's definition and
    // says nothing about how the estimation went.
    for (const RealEstimate& e : r.reals)
        if (e.atBoundary && !e.fixed) boundary.push_back(e.parameter + " " + std::to_string(e.entry));
    if (!boundary.empty()) {
        out << "  real parameters at a boundary (0 or 1):";
        // At most 20 names are listed. With 23 at a boundary the line shows 20 of them and ends in
        // " and 3 more".
        for (std::size_t i = 0; i < boundary.size() && i < 20; ++i) out << (i ? ", " : " ") << boundary[i];
        if (boundary.size() > 20) out << " and " << boundary.size() - 20 << " more";
        out << "\n";
    }
    for (const std::string& note : r.notes) out << "  note: " << note << "\n";
    if (!r.beta.empty()) {
        // When the results file does not say whether NOVAR was set, the fit counts as having
        // standard errors. This chooses only the heading, since the table shows "-" for each value
        // that is missing.
        const bool novar = r.novar && *r.novar;
        out << (novar ? "  coefficients (logit scale); no SEs: the input says NOVAR\n"
                      : "  coefficients (logit scale) with 95% Wald intervals\n");
        std::vector<std::vector<std::string>> rows;
        // The header, the rows below and the flags given to printAligned each have seven entries.
        // A new column has to be added to all three.
        rows.push_back({"    column", "name", "estimate", "SE", "lower", "upper", ""});
        for (const BetaEstimate& b : r.beta) {
            // The first reason that applies wins. A coefficient that is not used is marked so even
            // if it is also at a boundary, and one at a boundary is not also called not estimable.
            std::string mark;
            if (!b.used) mark = "not used";
            else if (b.atBoundary) mark = "at a boundary";
            else if (!b.estimable) mark = "not estimable";
            rows.push_back({"    " + std::to_string(b.column), b.name,
                            fixed4(b.estimate), fixed4(b.se), fixed4(b.lcl), fixed4(b.ucl), mark});
        }
        printAligned(out, rows, {false, true, false, false, false, false, true});
    }
    for (const std::string& line : bootstrapSummaryLines(r)) out << "  " << line << "\n";
}

// The Engine's options for --bootstrap R [--seed S] ("b=R", "s=S"; none without --bootstrap).
// Nothing when they are wrong (said on err).
std::optional<std::vector<std::string>> bootstrapOptions(const CommandOptions& options, std::uint64_t clockSeed,
                                                         std::ostream& err) {
    auto reps = options.value("--bootstrap");
    if (!reps) {
        // A seed without a bootstrap would do nothing, so it is refused instead of being dropped
        // silently.
        if (options.value("--seed")) {
            err << kProgram << ": fit: --seed goes with --bootstrap R\n";
            return std::nullopt;
        }
        return std::vector<std::string>();
    }
    // The parser is given the lower limit of 1, and the upper limit is tested here. Text that does
    // not parse and a number that is too large get the same message.
    auto r = parseWholeOption("--bootstrap", *reps, 1);
    if (!r || *r > kMaxBootstrapReplicates) {
        err << kProgram << ": fit: --bootstrap: the replicates are a whole number from 1 to "
            << kMaxBootstrapReplicates << "\n";
        return std::nullopt;
    }
    // The remainder brings the clock's 64-bit value into the range from 0 to 2147483646, so a seed
    // taken from the clock always passes the limit that --seed has to meet.
    long long seed = static_cast<long long>(clockSeed % static_cast<std::uint64_t>(kMaxBootstrapSeed));
    if (auto s = options.value("--seed")) {
        auto v = parseWholeOption("--seed", *s, 0);
        if (!v || *v > kMaxBootstrapSeed) {
            err << kProgram << ": fit: --seed: the seed is a whole number from 0 to " << kMaxBootstrapSeed << "\n";
            return std::nullopt;
        }
        seed = *v;
    }
    // runEngine relies on this order and on the two-character prefixes when it reports the
    // replicates and the seed.
    return std::vector<std::string>{"b=" + std::to_string(*r), "s=" + std::to_string(seed)};
}

// The input to fit: INPUT as it is, or the model --model describes built over it (then named by
// its formulas unless --name names it).
struct FitInput {
    std::string text;
    // This stays empty when INPUT is fitted alone. It then reaches projectRun as an empty name
    // unless --name is given.
    std::string defaultName;
};

std::optional<FitInput> readFitInput(const CommandOptions& options, const fs::path& inputPath, std::ostream& err) {
    // INPUT is read in both cases: alone it is the text to fit, and with --model it supplies the
    // data the model is built over.
    auto text = readRegularFile(inputPath, kMaxEngineInputFileBytes);
    if (!text) {
        err << kProgram << ": " << text.error().describe() << "\n";
        return std::nullopt;
    }
    FitInput input{std::move(*text), ""};
    if (auto model = options.value("--model")) {
        auto inputs = readModelInputs(options, "fit", err);
        if (!inputs) return std::nullopt;
        auto description = readRegularFile(*model, kMaxDescriptionFileBytes);
        if (!description) {
            err << kProgram << ": " << description.error().describe() << "\n";
            return std::nullopt;
        }
        // This needs INPUT's own text, so it has to come before input.text is replaced by the
        // built model further down.
        auto data = readAnalysisData(options, "fit", input.text, inputPath.string(), err);
        if (!data) return std::nullopt;
        auto built = compileForCommand(input.text, inputPath.string(), *description, *model, *inputs, err, "fit");
        if (!built) return std::nullopt;
        // Per-female covariates wrote the data file's HISTORY lines already, each with its values.
        if (inputs->femaleCovariates.empty()) built->text = withDataLines(built->text, *data);
        // The reports on covariates and NOVAR go to standard error, which leaves standard output
        // to the results of the fit.
        for (const std::string& line : covariateReport(*built)) err << kProgram << ": fit: " << line << "\n";
        if (built->novarLeftOut) reportNovarLeftOut(err, "fit", inputPath.string(), "the model is fitted");
        input.text = std::move(built->text);
        input.defaultName = built->name;
    } else if (options.value("--covariates") || options.value("--first-year") || options.flag("--raw-covariates") ||
               options.value("--female-covariates") || options.value("--fill") ||
               options.flag("--novar")) {
        // These options are read only while a model is being built. Refusing them here tells the
        // user that they would not have changed the fit.
        err << kProgram << ": fit: --covariates, --female-covariates, --fill, --first-year, --raw-covariates and --novar "
               "go with --model FILE\n";
        return std::nullopt;
    } else if (options.value("--data") || options.flag("--weights") || options.flag("--cohort")) {
        err << kProgram << ": fit: --data, --weights and --cohort go with --model FILE (INPUT alone is fitted as "
            << "it is)\n";
        return std::nullopt;
    }
    // Both ways lead through this check, so a built model is tested just like an INPUT fitted as
    // it is. The message names INPUT's path in either case.
    if (Status ok = checkRunText(input.text); !ok) {
        err << kProgram << ": " << inputPath.string() << ": " << ok.error().message << "\n";
        return std::nullopt;
    }
    return input;
}

// Runs the Engine on the run's input in `folder` until it ends or `watch` sees an interrupt.
// Gives kCliOk when it wrote its listing, else the exit status (what went wrong said on err).
int runEngine(const fs::path& engine, const fs::path& folder, const ProjectRun& run,
              const std::vector<std::string>& engineOptions, InterruptWatch& watch, std::ostream& err) {
    // A list that is not empty holds exactly the two entries from bootstrapOptions. substr(2) cuts
    // off the prefix, so "b=500" is shown as 500.
    if (!engineOptions.empty())
        err << kProgram << ": fit: fitting model " << run.number << " and " << engineOptions[0].substr(2)
            << " bootstrap replicates (seed " << engineOptions[1].substr(2) << "); this takes a while\n";
    auto engineRun = EngineProcess::start(engine, folder, run.inputFile, run.listingFile, engineOptions);
    if (!engineRun) {
        err << kProgram << ": " << engineRun.error().describe() << "\n";
        return kCliFailed;
    }
    std::optional<EngineExit> exit;
    // poll gives nothing while the Engine is running and its exit once it has ended. The wait
    // paces the loop and returns true when an interrupt has come.
    while (!(exit = engineRun->poll())) {
        if (watch.wait(200)) {
            // The model was not fitted: the Engine and its half-written listing go, and so does
            // the input, so the number is free again.
            engineRun->stop();
            // With an error code the removal does not throw if it fails. The code is not looked
            // at, so the command reports the interrupt either way.
            std::error_code ec;
            fs::remove(folder / run.inputFile, ec);
            err << kProgram << ": fit: interrupted; model " << run.number << " was not fitted\n";
            return kCliInterrupted;
        }
    }
    std::error_code exists;
    // The listing decides, not the Engine's exit status: a run that ended with another status but
    // left its listing goes on to recordFit. The Engine's own error output is shown only when
    // there is no listing.
    if (!fs::is_regular_file(folder / run.listingFile, exists)) {
        err << exit->errorOutput;
        // exitCode holds the signal's number when the Engine was ended by a signal, and its
        // ordinary exit status otherwise.
        if (exit->signalled)
            err << kProgram << ": the Engine ended by signal " << exit->exitCode;
        else
            err << kProgram << ": the Engine ended with exit status " << exit->exitCode;
        err << " and wrote no listing " << (folder / run.listingFile).string() << "\n";
        return kCliFailed;
    }
    return kCliOk;
}

// Adds the fitted model's row to the project and prints what its listing and results file say.
// Gives the exit status.
int recordFit(const fs::path& folder, const ProjectRun& run, std::ostream& out, std::ostream& err) {
    auto row = runListingRow(folder, run);
    if (!row) {
        err << kProgram << ": " << row.error().describe() << "\n";
        return kCliFailed;
    }
    // A failure here is only a note, because the project row comes from the listing and can still
    // be added.
    if (Status recorded = recordRunInResults(folder, run); !recorded)
        err << kProgram << ": fit: note: " << recorded.error().describe() << "\n";
    // Without its row the model is not part of the project, so this failure ends the command with
    // kCliFailed. The result line follows only after the row is saved.
    if (Status saved = appendProjectRow(folder, *row); !saved) {
        err << kProgram << ": " << saved.error().describe() << "\n";
        return kCliFailed;
    }
    out << run.listingFile << "\t" << run.name << "\tlog-likelihood " << trimmed((*row)[kColLogLikelihood])
        << "\tAIC " << trimmed((*row)[kColAic]) << "\n";
    // The model is already in the project by now, so a results file that cannot be read costs only
    // the details, and the exit status stays 0.
    auto results = readModelResults(folder / resultsFileName(run.number));
    if (results)
        printFitResults(out, *results);
    else
        err << kProgram << ": fit: note: no verdict or coefficients to show: " << results.error().describe() << "\n";
    return kCliOk;
}

}  // namespace

// The options, the Engine and the input are all settled before the project folder is opened. A
// mistake in them therefore neither creates a folder nor takes up a model number.
int runFitCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context) {
    auto engineOptions = bootstrapOptions(options, context.clockSeed, err);
    if (!engineOptions) return kCliBadInput;
    auto engine = findEngineProgram(options.value("--engine"), std::getenv(kEngineEnvironmentVariable.data()));
    if (!engine) {
        err << kProgram << ": " << engine.error().describe() << "\n";
        return kCliBadInput;
    }
    auto input = readFitInput(options, options.positional[0], err);
    if (!input) return kCliBadInput;

    // --project is dereferenced without a test, so it must be present when this is called.
    const fs::path folder = *options.value("--project");
    auto project = openProjectFolder(options, err);
    if (!project) return kCliBadInput;
    // The number is chosen from both the folder and the project's model counter. A name given with
    // --name goes before the one made from the model's formulas.
    const ProjectRun run = projectRun(nextFreeProjectNumber(folder, project->modelCounter),
                                      options.value("--name").value_or(input->defaultName));
    // The input must be in the folder before runEngine starts, because the Engine is given only
    // its file name there.
    if (Status written = writeRunInput(folder, run, input->text); !written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }
    InterruptWatch watch;  // until the end: an interrupt while the row is recorded does not cut it short
    // A run that was interrupted or left no listing returns here, so no row is added for it.
    if (int status = runEngine(*engine, folder, run, *engineOptions, watch, err); status != kCliOk) return status;
    return recordFit(folder, run, out, err);
}

}  // namespace kv
