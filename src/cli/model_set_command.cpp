/*
 * Runs the model-set command: it makes many models from one Engine input, then either fits them
 * into a project folder or writes their inputs with command lines for running elsewhere.
 * runModelSetCommand settles the number of jobs and the engine first, has readModelSet make the
 * models, and opens the project last. From there the path splits: printCommandsInstead writes and
 * returns, while fitModelSet steps one ModelSetRun until it is finished. That run holds the counts
 * which ProgressLine and the closing messages read. The InterruptWatch brings Ctrl+C to the loop
 * and is also woken when a fit ends.
 */
#include "cli/model_set_command.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <system_error>
#include <thread>

#include "common/numbers.h"
#include "common/file_limits.h"
#include "common/textfile.h"
#include "cli/command_options.h"
#include "runs/engine_process.h"
#include "enginefiles/model_set.h"
#include "runs/model_set_run.h"
#include "runs/project_run.h"
#include "cli/exit_codes.h"
#include "cli/model_options.h"
#include "formula/model_description.h"

namespace kv {

namespace fs = std::filesystem;

// The header's extern declaration gives this constant external linkage, which a const at namespace
// scope lacks by itself, so the header has to be included above. The 2000 in the text is written
// by hand, while largeSetAllowed takes its limit from kModelSetAskAbove: a change of one needs the
// other.
const std::string_view kModelSetHelp =
    "usage: kelvandrost-cli model-set INPUT --vary ROW[,ROW...] --project DIR [--jobs N]\n"
    "                                 [--novar] [--data FILE [--weights] [--cohort]]\n"
    "                                 [--print-commands] [--engine PATH] [--yes]\n"
    "       kelvandrost-cli model-set INPUT --models FILE --project DIR [--jobs N]\n"
    "                                 [--covariates CSV] [--first-year Y] [--raw-covariates]\n"
    "                                 [--novar] [--data FILE [--weights] [--cohort]]\n"
    "                                 [--female-covariates CSV ... [--fill last]]\n"
    "                                 [--print-commands] [--engine PATH] [--yes]\n"
    "\n"
    "Fits every combination of a constant structure (one index for the whole row, ROW(.))\n"
    "and a time structure (one index per entry, ROW(t)) of the named PIM rows of INPUT; the\n"
    "other rows stay as INPUT has them. Each model's input has its indices renumbered without\n"
    "gaps (0 stays fixed at 0; a varied row gets parameters of its own), an identity design\n"
    "of the new size, NPAR= that size, and an initial line that keeps the start values of\n"
    "the old indices (.5 for an index INPUT gave none). A NOVAR in INPUT (a converted input\n"
    "has one) is left out of every model's input, so the fits have standard errors; a\n"
    "comment in each input and a note on standard error say so. A model is named after its structure, for example\n"
    "\"SRV-C(t) PI(.) P1-C(t)\", and added to DIR/varnholt.prj as \"fit\" adds one; the project\n"
    "file is written at most once a second and at the end, and a model fitted before a crash\n"
    "is added by the rerun from its listing. A model the project holds already is skipped: one\n"
    "whose input has the same data and whose design spans the same real parameters, whatever\n"
    "its name and parametrisation (\"8 of 32 models are fitted already\" says how many before\n"
    "the fits start), so a rerun goes on where an interrupted one stopped; two models of the\n"
    "set that are one model in two parametrisations (PI ~ time and PI ~ 1 + time) are fitted\n"
    "once, and the set says which. Ctrl+C stops the running fits and keeps the finished ones.\n"
    "Progress goes to standard error; a set of more than 256 models to fit first says how many\n"
    "and roughly how long.\n"
    "\n"
    "With --models FILE, FILE is a model description (see kelvandrost-cli build --help)\n"
    "whose lines may offer alternatives, as in \"PSI-NC ~ 1 | time | prey | trend\"; every\n"
    "combination is built over INPUT as \"build\" builds one and fitted, named by its\n"
    "formulas (\"PSI-NC~prey SRV-C,SRV-N~state+time\"), with the same resume and progress.\n"
    "Alternatives that read as one formula (\"1 | 1\") give one model, with a note.\n"
    "\n"
    "  --vary ROW[,ROW...]  the PIM rows to vary (names as in INPUT, any case)\n"
    "  --models FILE        formulas with alternatives (instead of --vary); --model is\n"
    "                       the same option\n"
    "  --covariates CSV, --first-year Y, --raw-covariates   as for build (with --models)\n"
    "  --female-covariates CSV, --data FILE, --fill last    as for build (with --models)\n"
    "  --novar              keep INPUT's NOVAR (the fits then have no standard errors)\n"
    "  --data FILE          the capture-history file INPUT was made from: every model's\n"
    "                       input carries the females' histories (HISTORY lines), fitted\n"
    "                       by the full-history likelihood; --weights, --cohort as for\n"
    "                       build (kelvandrost-cli build --help)\n"
    "  --project DIR        the project folder (created when missing)\n"
    "  --jobs N             fits at a time (default and most: the number of processors)\n"
    "  --print-commands     write every input and print one command line per model instead\n"
    "                       of fitting (for GNU parallel or a cluster); afterwards\n"
    "                       \"kelvandrost-cli collect DIR\" adds the listings to the project\n"
    "  --engine PATH        fit with this Engine program, one process a model (default: the\n"
    "                       Engine built into this program, on --jobs threads; with\n"
    "                       $KELVANDROST_ENGINE set, or --print-commands, that program, else\n"
    "                       Varnholt beside this program)\n"
    "  --yes                fit (or write) a set of more than 2000 models; without it such\n"
    "                       a set is refused before any work, with its size\n"
    "\n"
    "Exit status: 0 every model fitted, 1 a model failed or a file could not be written,\n"
    "2 bad arguments or input, 130 interrupted.\n";

namespace {

// Each line of `text` after the program's name, with `tail` after the first.
void printLines(std::ostream& err, const std::string& text, std::string_view tail) {
    // An empty text prints nothing, so callers pass what they have without testing it first.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        err << kProgram << ": " << std::string_view(text).substr(start, end - start) << (start == 0 ? tail : "") << "\n";
        // Steps over the newline. For "a\n" the first end is 1 and start becomes 2, which is the
        // size, so a closing newline adds no empty line. As start is then above 0, the tail goes
        // to the first line only.
        start = end + 1;
    }
}

// Splits at commas and drops empty parts: "A,,B," gives A and B, and "," gives an empty list.
// Spaces are kept as part of a name.
std::vector<std::string> splitCommas(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        std::string_view part = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!part.empty()) out.emplace_back(part);
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

// The standard lets hardware_concurrency return 0 when the number is unknown; 1 is used then, so
// that at least one fit can run.
int processorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

// --jobs N, or the number of processors; nothing when N is not a whole number from 1 (said on err).
std::optional<int> chooseJobs(const CommandOptions& options, std::ostream& err) {
    auto text = options.value("--jobs");
    if (!text) return processorCount();
    auto n = parseWholeOption("--jobs", *text, 1);
    if (!n) {
        err << kProgram << ": model-set: " << n.error().describe() << "\n";
        return std::nullopt;
    }
    std::string note;
    // The number asked for is not used as it stands: jobsForProcessors weighs it against the
    // processors and may leave a note, which is shown without failing the command.
    const int jobs = jobsForProcessors(*n, processorCount(), &note);
    if (!note.empty()) err << kProgram << ": model-set: " << note << "\n";
    return jobs;
}

// What fits: the Engine's library in this process (the program's path then stays empty), unless
// a program is named or commands are printed. Nothing when the program cannot be found (said on
// err).
struct EngineChoice {
    // A null library means that the program below is run instead; exactly this test decides in
    // chooseEngine whether a program is looked for.
    fit::EngineTextRunner library = nullptr;
    fs::path program;
};

// Tries the built-in library only if nothing asks for a program: no --engine, no non-empty
// environment variable and no --print-commands, whose command lines need a program to name. If
// engineLibrary() gives null, the search for a program follows just the same, so a returned choice
// has either a library or a path that findEngineProgram gave.
std::optional<EngineChoice> chooseEngine(const CommandOptions& options, std::ostream& err) {
    const char* engineVariable = std::getenv(kEngineEnvironmentVariable.data());
    EngineChoice choice;
    if (!(options.value("--engine") || (engineVariable && *engineVariable) || options.flag("--print-commands")))
        choice.library = engineLibrary();
    if (choice.library) return choice;
    auto program = findEngineProgram(options.value("--engine"), engineVariable);
    if (!program) {
        err << kProgram << ": " << program.error().describe() << "\n";
        return std::nullopt;
    }
    choice.program = std::move(*program);
    return choice;
}

// Whether a set of `count` models may go on; says why not on err.
bool largeSetAllowed(std::size_t count, bool yes, bool printCommands, std::ostream& err) {
    // The limit itself still passes; only a count above kModelSetAskAbove needs --yes.
    if (count <= kModelSetAskAbove || yes) return true;
    // The 100000 here matches the one readModelSet hands to expandAlternatives, so past that
    // number the message gives a bound and not a figure.
    err << kProgram << ": model-set: the set has " << (count > 100000 ? "more than 100000" : std::to_string(count))
        << " models; a set of more than " << kModelSetAskAbove << " is "
        << (printCommands ? "written" : "fitted") << " only when asked: give --yes, or fewer alternatives\n";
    return false;
}

// The models of the set: every constant/time combination of the --vary rows, or every
// combination of the alternatives of --models (with `modelInputs`). Errors go to err; nothing
// then.
std::optional<std::vector<SetModel>> readModelSet(const std::string& inputName, const std::optional<std::string>& vary,
                                                  const std::optional<std::string>& formulas,
                                                  const std::optional<ModelInputs>& modelInputs, NovarChoice novar,
                                                  const CommandOptions& options, std::ostream& err) {
    const bool yes = options.flag("--yes"), printCommands = options.flag("--print-commands");
    auto text = readRegularFile(inputName, kMaxEngineInputFileBytes);
    if (!text) {
        err << kProgram << ": " << text.error().describe() << "\n";
        return std::nullopt;
    }
    // The input's text has to be read before this, because readAnalysisData is given it together
    // with the options.
    auto data = readAnalysisData(options, "model-set", *text, inputName, err);
    if (!data) return std::nullopt;
    // Starts as an empty list so that both branches can assign to it and share the error check
    // below.
    Result<std::vector<SetModel>> models = std::vector<SetModel>();
    if (formulas) {
        auto alternatives = readRegularFile(*formulas, kMaxDescriptionFileBytes);
        if (!alternatives) {
            err << kProgram << ": " << alternatives.error().describe() << "\n";
            return std::nullopt;
        }
        // Counted before any model is made, so that a large set costs nothing until it is asked for.
        const AlternativesParse counted = expandAlternatives(*alternatives, 100000, false);
        // Alternatives that do not parse are not reported here. They fall through to
        // formulaModelSet, which reads the same text and has err to report on.
        if (counted.ok() && !largeSetAllowed(counted.combinations, yes, printCommands, err)) return std::nullopt;
        // Dereferencing modelInputs relies on runModelSetCommand, which fills it whenever formulas
        // is set.
        auto built = formulaModelSet(*text, inputName, *alternatives, *formulas, *modelInputs, err);
        if (!built) return std::nullopt;
        models = std::move(*built);
    } else {
        // Without formulas, vary must hold a value; the required options listed for model-set in
        // cliCommands see to that. The size is checked only after the models are made here,
        // whereas the formulas branch counts first. A failed result skips the size check and is
        // reported below.
        models = generateModelSet(*text, splitCommas(*vary), inputName, novar);
        if (models && !largeSetAllowed(models->size(), yes, printCommands, err)) return std::nullopt;
    }
    if (!models) {
        err << kProgram << ": " << models.error().describe() << "\n";
        return std::nullopt;
    }
    // The first model speaks for the whole set, so the note appears once and not once per model.
    // The test for an empty list has to come first, as front() on an empty vector is undefined.
    if (!models->empty() && models->front().novarLeftOut)
        reportNovarLeftOut(err, "model-set", inputName, "the models are fitted");
    // Per-female covariates wrote the data file's HISTORY lines already, each with its values.
    if (!modelInputs || modelInputs->femaleCovariates.empty())
        for (SetModel& m : *models) m.text = withDataLines(m.text, *data);
    // The return type differs from Result, so the list is moved out explicitly; otherwise the text
    // of every model would be copied.
    return std::move(*models);
}

// --print-commands: every input written and one Engine command line per model on out.
int printCommandsInstead(const fs::path& folder, const fs::path& engine, const std::vector<SetModel>& models,
                         const ProjectRows& project, std::ostream& out, std::ostream& err) {
    // Inputs are written before anything is printed, so a failure leaves out without a partial
    // list of commands.
    auto commands = writeModelSetInputs(folder, engine, models, project);
    if (!commands) {
        err << kProgram << ": " << commands.error().describe() << "\n";
        return kCliFailed;
    }
    // Only command lines go to out, which can therefore be piped straight into another program;
    // the notes that follow go to err.
    for (const std::string& c : *commands) out << c << "\n";
    printLines(err, alreadyFittedText(models, placeModelSet(folder, models, project.rows)), "");
    // The two numbers may differ, since models the project or folder already accounts for get no
    // command line. With 32 models and 24 command lines this says "24 of 32".
    err << kProgram << ": " << commands->size() << " of " << models.size()
        << " model inputs written; the others are in the project or listed in the folder\n";
    return kCliOk;
}

// What is said before the fits start: the models skipped and found, and how long a large set takes.
void reportBeforeFitting(const ModelSetRun& run, int jobs, std::ostream& err) {
    printLines(err, alreadyFittedText(run.models(), run.places()), "; skipped");
    if (run.foundListed() > 0)
        err << kProgram << ": " << run.foundListed()
            << " models were fitted already (their listings are in the folder) and are added as they are\n";
    // Models found through their listings need no fit, so they are taken off before the notice is
    // asked for: a total of 300 with 50 found asks about 250. An empty notice means that nothing
    // is said.
    if (const std::string notice = largeModelSetNotice(run.total() - run.foundListed(), jobs); !notice.empty())
        err << kProgram << ": " << notice << "; Ctrl+C stops it and a rerun goes on\n";
}

// The progress line on err: rewritten in place on a terminal (at most every 250 ms), else a new
// line every 5 s.
class ProgressLine {
public:
    // Keeps references to the run and the stream, so both must outlive this object. It never
    // changes the run.
    ProgressLine(const ModelSetRun& run, std::ostream& err, bool terminal) : run_(run), err_(err), terminal_(terminal) {}

    double elapsed() const { return std::chrono::duration<double>(Clock::now() - begin_).count(); }
    bool due() const {
        // The time counts from the last line shown, so a slow step delays the next line but does
        // not cause several to follow at once.
        return Clock::now() - lastShown_ >
               (terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000));
    }
    void show(bool last) {
        const std::string line = modelSetProgressText(run_.done(), run_.total(), run_.failed(), elapsed());
        // On a terminal "\r" goes back to the start of the line and "\x1b[K" clears what a longer
        // earlier line left behind. Without a newline the text could stay in the buffer, hence the
        // flush. The last call ends the line, so that later messages do not run into it.
        if (terminal_) err_ << "\r" << line << "\x1b[K" << (last ? "\n" : "") << std::flush;
        else err_ << line << "\n";
        lastShown_ = Clock::now();
    }
    // A message on a line of its own, the progress line cleared first on a terminal.
    std::ostream& message() {
        // Only clears the line; the caller must end its message with a newline, or the next show()
        // would overwrite it. The progress text returns with that next show().
        if (terminal_) err_ << "\r\x1b[K";
        return err_;
    }

private:
    using Clock = std::chrono::steady_clock;
    const ModelSetRun& run_;
    std::ostream& err_;
    const bool terminal_;
    // Members are initialised in the order they are declared, so begin_ has to stay above
    // lastShown_, which is computed from it.
    const Clock::time_point begin_ = Clock::now();
    // Set an hour back so that due() is true at the first question and progress appears without
    // waiting out the interval.
    Clock::time_point lastShown_ = begin_ - std::chrono::hours(1);
};

// Fits the set until it is done or interrupted, with progress on err. Gives the exit status.
int fitModelSet(ModelSetRun& run, std::ostream& err, bool errIsTerminal, InterruptWatch& watch) {
    ProgressLine progress(run, err, errIsTerminal);
    bool interrupted = false;
    // A run with nothing left to fit skips the loop, and the final progress line and the summary
    // are still printed.
    while (!run.finished()) {
        // step() moves the run forward and hands back what happened since; only failures are worth
        // a line, as the rest shows in the counts.
        for (const ModelSetEvent& e : run.step()) {
            if (e.kind == ModelSetEvent::Kind::Failed)
                progress.message() << kProgram << ": " << e.run.inputFile << " (" << e.run.name << "): " << e.message
                                   << "\n";
        }
        // Asked again because the step may have ended the last fit; without it the loop would wait
        // once more for nothing.
        if (run.finished()) break;
        if (progress.due()) progress.show(false);
        if (watch.wait(100)) {
            interrupted = true;
            // Cancelling does not leave the loop. The run is stepped on until it reports itself
            // finished, so the counts used below are final.
            run.cancel();
        }
    }
    progress.show(true);
    // The order of these checks sets the exit status: a fatal error outranks an interruption, and
    // an interruption outranks failed models.
    if (run.fatal()) {
        err << kProgram << ": " << run.fatal()->describe() << "\n";
        return kCliFailed;
    }
    if (interrupted) {
        err << kProgram << ": interrupted; " << run.fitted() << " of " << run.total()
            << " models were fitted and are in the project; a rerun fits the others\n";
        return kCliInterrupted;
    }
    const double seconds = progress.elapsed();
    err << kProgram << ": " << run.fitted() << " models fitted";
    // Both tests guard the rate: no division by zero seconds, and no rate for zero models. The
    // cast keeps the division from being done in whole numbers; 32 models in 10 seconds give 3.2
    // per second.
    if (seconds > 0 && run.fitted() > 0) err << " in " << formatTwoDecimals(seconds) << " s ("
            << formatTwoDecimals(static_cast<double>(run.fitted()) / seconds) << " per second)";
    err << "\n";
    // One failed model is enough for a failing status, even though the others were fitted.
    return run.failed() > 0 ? kCliFailed : kCliOk;
}

}  // namespace

int runModelSetCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext& context) {
    auto vary = options.value("--vary");
    auto formulas = options.value("--models");
    // --model is read only when --models is absent, so --models wins if both are given.
    if (!formulas) formulas = options.value("--model");
    if (vary && formulas) {
        err << kProgram << ": model-set: give --vary or --models, not both\n";
        return kCliBadInput;
    }
    std::optional<ModelInputs> modelInputs;
    if (formulas) {
        modelInputs = readModelInputs(options, "model-set", err);
        if (!modelInputs) return kCliBadInput;
    }
    // The jobs and the engine are settled before any input is read, so a mistake there is reported
    // without the cost of making the models.
    const auto jobs = chooseJobs(options, err);
    if (!jobs) return kCliBadInput;
    auto engine = chooseEngine(options, err);
    if (!engine) return kCliBadInput;
    // positional[0] exists because model-set is declared with one word in cliCommands.
    auto models = readModelSet(options.positional[0], vary, formulas, modelInputs, novarChoice(options), options, err);
    if (!models) return kCliBadInput;

    const fs::path folder = *options.value("--project");
    // Opened only after the models are made, so bad arguments or input end the command before the
    // project folder is touched.
    auto project = openProjectFolder(options, err);
    if (!project) return kCliBadInput;
    if (options.flag("--print-commands"))
        return printCommandsInstead(folder, engine->program, *models, *project, out, err);

    // Must be declared before run: locals are destroyed in reverse order, so the watch outlives
    // the run that holds its waker.
    InterruptWatch watch;
    ModelSetRun::Options runOptions{folder, engine->program, *jobs, true};
    runOptions.library = engine->library;
    // Lets a fit that ends cut short the wait in fitModelSet, so the loop can react without
    // sitting out the full wait.
    runOptions.fitEnded = watch.waker();
    // The models and the project are moved into the run, so neither may be used below this line.
    ModelSetRun run(std::move(runOptions), std::move(*models), std::move(*project));
    reportBeforeFitting(run, *jobs, err);
    return fitModelSet(run, err, context.errIsTerminal, watch);
}

}  // namespace kv
