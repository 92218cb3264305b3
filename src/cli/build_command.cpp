/*
 * Turns a model description and an existing Engine input into a new Engine input, and holds the
 * help text for doing so. Control runs straight down one function: read the covariates, the input,
 * the description and the data, compile them, ask whether the Engine would refuse the result, and
 * only then write. Each stage returns at once on failure, so the output file is not touched until
 * everything before it has succeeded. Bad input and refusal share one exit status, while a failed
 * write has its own. Messages go to err, and out gets a single result line.
 */
#include "cli/build_command.h"

#include <ostream>

#include "cli/command_options.h"
#include "cli/exit_codes.h"
#include "cli/model_options.h"
#include "runs/engine_process.h"
#include "common/file_limits.h"
#include "common/textfile.h"

namespace kv {

// Returns a view, not a copy, so the text behind it has to outlive the call; the static string
// below lasts until the program ends.
std::string_view buildHelp() {
    // Built once, on the first call, because the shared option texts are joined in at run time.
    // The first literal is wrapped in std::string since two plain literals with a string_view
    // between them cannot be added with +.
    static const std::string text =
    std::string("usage: kelvandrost-cli build INPUT --model FILE --output OUT [--covariates CSV]\n"
    "                             [--first-year Y] [--raw-covariates] [--novar]\n"
    "                             [--data FILE [--weights] [--cohort]]\n"
    "                             [--female-covariates CSV ... [--fill last]]\n"
    "\n"
    "Writes to OUT the Engine input of the model that FILE describes, over the data and\n"
    "options of INPUT. FILE holds one line per PIM row or group of rows, as R formulas:\n"
    "\n"
    "  SRV-C, SRV-N ~ state + time   a shared time effect and a constant difference\n"
    "  PSI-NC ~ prey                 a year covariate, a column of --covariates\n"
    "  PI ~ trend                    linear in the year on the logit scale\n"
    "  DLT1-C ~ lag(prey, 1)         the covariate of the year before\n"
    "  SRV-C ~ factor(site)          a category: one parameter per level after the first\n"
    "  PSI-NC ~ prey * injury        prey + injury + prey:injury, the product\n"
    "  P1-C, P2-C ~ 1                one constant for both rows\n"
    "  DLT2-C ~ same(DLT1-C)         the parameters of another row, entry by entry\n"
    "  PSI-CC = 0                    fixed at 0\n"
    "  # a comment\n"
    "\n"
    "Rows FILE does not name keep INPUT's structure. Every formula has an intercept; time\n"
    "gives one parameter per entry (the first entry is the intercept, R's treatment\n"
    "contrasts), state one per row after the first of its line (the first is the\n"
    "baseline). factor(x) has the same treatment contrasts: the first level in sorted order\n"
    "(numbers by value, words byte by byte) is the baseline, its columns are named\n"
    "factor(x)LEVEL. ':' and '*' join covariates, factor() and trend, of years and of\n"
    "females alike. An interval row (SRV, PSI) takes the covariate of the interval's first\n"
    "year. OUT has the PIM, a general design matrix with its columns named (design\n"
    "names), starting values, NAME= set to the model's formulas and NPAR= to the number of\n"
    "columns. A NOVAR in INPUT (a converted input has one) is left out, so the fit has\n"
    "standard errors; a comment in OUT and a note on standard error say so.\n"
    "\n"
    "  --model FILE         the model description\n"
    "  --output OUT         the Engine input to write (replaced whole)\n") +
           std::string(kModelOptionsHelp) + std::string(kDataOptionsHelp) +
           "\n"
           "A model the Engine would refuse (a row fixed at 0 that the data contradict, such\n"
           "as SRV-C = 0 with females seen again) is not written; the Engine's errors say which\n"
           "line and cell.\n"
           "\n"
           "Exit status: 0 written, 1 OUT could not be written, 2 bad arguments, input,\n"
           "description or covariates (each error names its file, line and word), or a model\n"
           "the Engine would refuse.\n";
    return text;
}

// Needs options that openCommand has checked: --model and --output are dereferenced without a test
// and positional[0] is read directly, so the command's description must require both options and
// exactly one word.
int runBuildCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext&) {
    auto model = options.value("--model");
    auto output = options.value("--output");
    // Covariates come first, before any other file is opened. No message is written here on
    // failure because the reader is handed err itself, as are readAnalysisData and
    // compileForCommand further down.
    auto inputs = readModelInputs(options, "build", err);
    if (!inputs) return kCliBadInput;
    const std::string inputName = options.positional[0];
    // The input is read once and the same text goes to both the data reader and the compiler, so
    // the two cannot see different contents if the file changes meanwhile. The limit bounds how
    // much is read.
    auto text = readRegularFile(inputName, kMaxEngineInputFileBytes);
    if (!text) {
        err << kProgram << ": " << text.error().describe() << "\n";
        return kCliBadInput;
    }
    auto description = readRegularFile(*model, kMaxDescriptionFileBytes);
    if (!description) {
        err << kProgram << ": " << description.error().describe() << "\n";
        return kCliBadInput;
    }
    // Receives the input's text as well as the options, since the data may come from INPUT itself
    // or from --data. It has to precede the compile step's follow-up, where these lines are put
    // into the built text.
    auto data = readAnalysisData(options, "build", *text, inputName, err);
    if (!data) return kCliBadInput;
    auto built = compileForCommand(*text, inputName, *description, *model, *inputs, err);
    if (!built) return kCliBadInput;
    // Per-female covariates wrote the data file's HISTORY lines already, each with its values.
    if (inputs->femaleCovariates.empty()) built->text = withDataLines(built->text, *data);
    // A model the Engine would refuse (a row fixed at 0 that the data contradict, say SRV-C = 0
    // with females seen again) is not written: its errors say which line and cell.
    if (auto refused = engineRefusal(built->text, *output)) {
        // The refusal text starts on a line of its own and is printed as it comes, with no newline
        // added here. Returning now leaves an earlier file at the output path as it was.
        err << kProgram << ": build: the Engine would refuse the model " << built->name
            << ", so it is not written:\n" << *refused;
        return kCliBadInput;
    }
    // The check above ran on exactly this text, so any change to built->text belongs before that
    // check, not between it and the write.
    if (Status written = writeFileAtomic(*output, built->text); !written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }
    // Reports come after the write, so they speak only of a model that is really on disk. They go
    // to err, which keeps out to the one line below.
    for (const std::string& line : covariateReport(*built)) err << kProgram << ": build: " << line << "\n";
    if (built->novarLeftOut) reportNovarLeftOut(err, "build", inputName, "the model is written");
    // Tab-separated for scripts: path, model name, then the count with its word, for example "12
    // parameters" as the third field.
    out << *output << "\t" << built->name << "\t" << built->parameterCount() << " parameters\n";
    return kCliOk;
}

}  // namespace kv
