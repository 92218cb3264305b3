/*
 * Turns the program's arguments into one command and runs it. The table in cliCommands describes
 * the commands with their help, options, required options and function, and both entry points look
 * names up there. runCli answers the general help and version itself, has openCommand check the
 * rest against the table entry, and then calls the entry's function. parseCliArguments goes only
 * as far as reading the options, and does so for simulate and convert alone; runCli uses it for
 * the general texts. The functions in the table rely on that check and dereference required
 * options without testing them.
 */
#include "cli/run_cli.h"

#include <iostream>
#include <ostream>
#include <string_view>
#include <unistd.h>

#include "common/numbers.h"
#include "common/version.h"
#include "cli/average_command.h"
#include "cli/build_command.h"
#include "cli/collect_command.h"
#include "cli/report_command.h"
#include "cli/command_options.h"
#include "cli/convert_command.h"
#include "cli/fit_command.h"
#include "cli/import_command.h"
#include "cli/model_options.h"
#include "cli/model_set_command.h"
#include "cli/simulate_command.h"
#include "cli/decode_command.h"
#include "cli/table_command.h"

namespace kv {

namespace {

// Every command's usage as its own --help gives it, in lines that fit a terminal of 80 columns.
constexpr std::string_view kGeneralHelp =
    "usage: kelvandrost-cli simulate [options] --output FILE\n"
    "       kelvandrost-cli convert DATAFILE OUTFILE --years N [--weights]\n"
    "           [--no-known-nonbreeders] [--individual]\n"
    "       kelvandrost-cli import SIGHTINGS.csv --id COL --date COL --calf COL\n"
    "           [--calf-yes V,...] [--calf-no V,...] [--sex COL --female V,...]\n"
    "           [--occasions W1,W2] [--years FIRST..LAST] --output HISTORIES\n"
    "           [--report FILE] [--strict] [--merge-id-variants]\n"
    "       kelvandrost-cli build INPUT --model FILE --output OUT\n"
    "           [--covariates CSV] [--first-year Y] [--raw-covariates] [--novar]\n"
    "           [--data FILE [--weights] [--cohort]]\n"
    "           [--female-covariates CSV ... [--fill last]]\n"
    "       kelvandrost-cli fit INPUT --project DIR [--name NAME]\n"
    "           [--engine PATH] [--model FILE [--covariates CSV]\n"
    "           [--first-year Y] [--raw-covariates] [--novar]\n"
    "           [--data FILE [--weights] [--cohort]]] [--bootstrap R [--seed S]]\n"
    "       kelvandrost-cli model-set INPUT --vary ROW[,ROW...] --project DIR\n"
    "           [--jobs N] [--novar] [--data FILE [--weights] [--cohort]]\n"
    "           [--print-commands] [--engine PATH] [--yes]\n"
    "       kelvandrost-cli model-set INPUT --models FILE --project DIR\n"
    "           [--jobs N] [--covariates CSV] [--first-year Y]\n"
    "           [--raw-covariates] [--novar] [--data FILE [--weights] [--cohort]]\n"
    "           [--female-covariates CSV ... [--fill last]]\n"
    "           [--print-commands] [--engine PATH] [--yes]\n"
    "       kelvandrost-cli decode PROJECTDIR --model N --data FILE --output CSV\n"
    "           [--years-csv CSV] [--weights] [--engine PATH]\n"
    "           [--female-covariates CSV ... [--fill last] [--raw-covariates]\n"
    "           [--first-year Y]]\n"
    "       kelvandrost-cli collect DIR\n"
    "       kelvandrost-cli table PROJECTDIR [--chat C|offered] [--csv]\n"
    "       kelvandrost-cli average PROJECTDIR [--chat C|offered]\n"
    "           [--delta D | --confidence W]\n"
    "           [--se-form root-of-sum|sum-of-roots]\n"
    "           [--include-not-converged] [--first-year Y] [--csv] [--per-model]\n"
    "           [--derived | --beta]\n"
    "       kelvandrost-cli report PROJECTDIR --output DIR [--data FILE]\n"
    "       kelvandrost-cli --help | --version\n"
    "\n"
    "  simulate   writes simulated capture histories, as the simulation window\n"
    "  convert    turns a capture-history file into Engine input\n"
    "  import     makes capture histories from a table of sightings\n"
    "  build      writes the Engine input of a model described by formulas\n"
    "  fit        fits one model into a project folder, as Run > Varnholt\n"
    "  model-set  fits every constant/time combination of chosen PIM rows, or\n"
    "             every combination of formula alternatives\n"
    "  decode     each female's yearly breeder / non-breeder probabilities, most\n"
    "             likely states and expected calves at a fitted model's estimate\n"
    "  collect    adds the listings of models fitted elsewhere to a project\n"
    "  table      prints a project's model-selection table (AICc or QAICc)\n"
    "  average    prints a project's model-averaged real parameters (root-of-sum\n"
    "             SE, 95% intervals with the normal quantile 1.959964), or with\n"
    "             --derived its calving interval, breeding proportion and detection\n"
    "  report     writes the report for the paper: one HTML page with its CSV\n"
    "             files and SVG figures\n"
    "\n"
    "kelvandrost-cli COMMAND --help shows the options of a command.\n"
    "\n"
    "fit runs the Engine program, Varnholt beside this program; --engine PATH\n"
    "or the environment variable KELVANDROST_ENGINE names another. model-set\n"
    "fits in this process, with the Engine built into it, on --jobs threads;\n"
    "it runs the Engine program instead with --engine or KELVANDROST_ENGINE,\n"
    "and --print-commands prints command lines for it. The other commands\n"
    "fit nothing.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written or a fit\n"
    "failed, 2 bad arguments or input, 130 interrupted. table and average\n"
    "write their output and end with 3 when a model of the project was left\n"
    "out (no or a broken results file, not ranked, not converged) or an\n"
    "averaged entry is \"not sure\", and with 4 when nothing was ranked or\n"
    "averaged.\n";

// A mistake in the arguments consists of a message alone, so the other two fields stay empty and
// zero.
Error usage(std::string message) { return Error{std::move(message), "", 0}; }

using Words = std::vector<std::string>;

// Gives the number of words as text, for the messages about a wrong number of file names.
std::string count(const Words& words) { return formatInteger(static_cast<long long>(words.size())); }

// Shared by build, fit and model-set. It is called with the words actually given, so two files
// read "expected one INPUT file, got 2".
std::string expectedOneInput(const Words& words) { return "expected one INPUT file, got " + count(words); }

// Takes the words without using them, because it has to fit the same wrongWords field as the
// functions that count them.
std::string expectedOneProject(const Words&) { return "expected one PROJECTDIR (--help)"; }

// Finds a command by its exact name, case included, and gives null when there is none. The pointer
// leads into the static table of cliCommands, so it stays valid after the return and callers may
// keep it.
const CommandDescription* findCommand(std::string_view name) {
    for (const CommandDescription& c : cliCommands())
        if (c.name == name) return &c;
    return nullptr;
}

// Shared by both entry points, so that an unknown name gets the same message from either. The name
// comes from the user and goes through quoteExcerpt before it is put into the message.
Error unknownCommand(const std::string& name) {
    return usage("unknown command \"" + quoteExcerpt(name) + "\": see --help for the commands");
}

}  // namespace

// An option {"--name"} takes a value, {"--name", false} is a flag.
const std::vector<CommandDescription>& cliCommands() {
    // Built once, on the first call, and not changed afterwards; findCommand hands out pointers
    // into it, so it must stay static. The fields are named initialisers, which C++ accepts only
    // in the order the struct declares them, so a new entry has to keep that order. What a command
    // function takes for granted has to be stated here: runReportCommand reads positional[0] and
    // dereferences --output, which rests on .words = 1 and the .required entry. Dropping either
    // would let the function run without its argument.
    static const std::vector<CommandDescription> commands = {
        {.name = "simulate",
         .help = kSimulateHelp,
         .rules = WordRules::LastCounts,
         .options = {{"--years"}, {"--nc"}, {"--nn"}, {"--nn-apparent"}, {"--survival"}, {"--phi-cc"},
                     {"--phi-nn"}, {"--pc"}, {"--pn"}, {"--delta-c"}, {"--pie"}, {"--seed"}, {"--rates"},
                     {"--female-effects"}, {"--states"}, {"--output"}},
         .words = 0,
         .required = {{{"--output"}, "--output FILE is required"}},
         .run = runSimulateCommand},
        {.name = "convert",
         .help = kConvertHelp,
         .rules = WordRules::LastCounts,
         .options = {{"--years"}, {"--weights", false}, {"--no-known-nonbreeders", false}, {"--individual", false}},
         .words = 2,
         .wrongWords = [](const Words& words) { return "expected DATAFILE and OUTFILE, got " + count(words) + " file name(s)"; },
         .required = {{{"--years"}, "--years N is required"}},
         .run = runConvertCommand},
        {.name = "import",
         .help = kImportHelp,
         .options = {{"--id"}, {"--date"}, {"--date-order"}, {"--year"}, {"--occasion"}, {"--calf"}, {"--calf-yes"},
                     {"--calf-no"}, {"--sex"}, {"--female"}, {"--weight"}, {"--filter"}, {"--accept"},
                     {"--occasions"}, {"--season-year"}, {"--years"}, {"--delimiter"}, {"--encoding"},
                     {"--output"}, {"--report"}, {"--strict", false}, {"--merge-id-variants", false}},
         .words = 1,
         .wrongWords = [](const Words& words) { return "expected one SIGHTINGS file, got " + count(words); },
         .required = {{{"--id"}, "--id is required"}, {{"--calf"}, "--calf is required"},
                      {{"--output"}, "--output is required"}},
         .run = runImportCommand},
        {.name = "build",
         .help = buildHelp(),
         .options = withOptions(withOptions({{"--model"}, {"--output"}}, kModelOptions), kDataOptions),
         .words = 1,
         .wrongWords = expectedOneInput,
         .required = {{{"--model"}, "--model FILE and --output OUT are required"},
                      {{"--output"}, "--model FILE and --output OUT are required", true}},
         .run = runBuildCommand},
        {.name = "fit",
         .help = kFitHelp,
         .options = withOptions({{"--project"}, {"--name"}, {"--engine"}, {"--model"}, {"--bootstrap"}, {"--seed"}},
                                withOptions(kModelOptions, kDataOptions)),
         .words = 1,
         .wrongWords = expectedOneInput,
         .required = {{{"--project"}, "--project DIR is required", true}},
         .run = runFitCommand},
        {.name = "model-set",
         .help = kModelSetHelp,
         .options = withOptions({{"--vary"}, {"--project"}, {"--jobs"}, {"--engine"}, {"--models"}, {"--model"},
                                 {"--print-commands", false}, {"--yes", false}},
                                withOptions(kModelOptions, kDataOptions)),
         .words = 1,
         .wrongWords = expectedOneInput,
         .required = {{{"--vary", "--models", "--model"}, kModelSetRequired}, {{"--project"}, kModelSetRequired, true}},
         .run = runModelSetCommand},
        {.name = "decode",
         .help = kDecodeHelp,
         .options = {{"--model"}, {"--data"}, {"--output"}, {"--years-csv"}, {"--weights", false}, {"--engine"},
                     {"--female-covariates", true, true}, {"--fill"}, {"--raw-covariates", false}, {"--first-year"}},
         .words = 1,
         .wrongWords = expectedOneProject,
         .required = {{{"--model"}, "--model N, --data FILE and --output CSV are required"},
                      {{"--data"}, "--model N, --data FILE and --output CSV are required", true},
                      {{"--output"}, "--model N, --data FILE and --output CSV are required", true}},
         .run = runDecodeCommand},
        {.name = "collect",
         .help = kCollectHelp,
         .words = 1,
         .wrongWords = [](const Words& words) { return "expected one folder DIR, got " + count(words); },
         .run = runCollectCommand},
        {.name = "table",
         .help = kTableHelp,
         .rules = WordRules::Selection,
         .options = {{"--chat"}, {"--csv", false}},
         .words = 1,
         .wrongWords = expectedOneProject,
         .run = runTableCommand},
        {.name = "average",
         .help = kAverageHelp,
         .rules = WordRules::Selection,
         .options = {{"--chat"}, {"--delta"}, {"--confidence"}, {"--se-form"}, {"--first-year"},
                     {"--include-not-converged", false}, {"--csv", false}, {"--per-model", false},
                     {"--derived", false}, {"--beta", false}},
         .words = 1,
         .wrongWords = expectedOneProject,
         .run = runAverageCommand},
        {.name = "report",
         .help = kReportHelp,
         .options = {{"--output"}, {"--data"}},
         .words = 1,
         .wrongWords = expectedOneProject,
         .required = {{{"--output"}, "--output DIR is required", true}},
         .run = runReportCommand},
    };
    return commands;
}

// Reads arguments without running a command. Help and version come back as helpText with the kind
// left at its default, while simulate and convert come back with their kind and their options.
// Other known commands are refused even with --help: "fit --help" is an error here, although
// runCli prints the help for it.
Result<CliCommand> parseCliArguments(const std::vector<std::string>& args) {
    if (args.empty()) return usage("a command is missing: see --help for the commands");
    // Safe to take only because the empty list has returned already.
    const std::string& name = args[0];
    CliCommand cmd;
    if (isHelpOption(name)) {
        cmd.helpText = kGeneralHelp;
        return cmd;
    }
    if (name == "--version") {
        cmd.helpText = std::string(kProgram) + " " + kVersion + "\n";
        return cmd;
    }
    // Looked up before the test for simulate and convert, so a mistyped name is called unknown and
    // not merely unreadable without running.
    const CommandDescription* command = findCommand(name);
    if (!command) return unknownCommand(name);
    if (name != "simulate" && name != "convert")
        return usage("\"" + name + "\" is not read without running; only simulate and convert are");
    auto options = openCommand(*command, args);
    if (!options) return options.error();
    // Checked before the option readers, so asking for help never runs into a complaint about a
    // value.
    if (options->help) {
        cmd.helpText = command->help;
        return cmd;
    }
    if (name == "simulate") {
        auto simulate = readSimulateOptions(*options);
        if (!simulate) return simulate.error();
        cmd.kind = CliCommand::Kind::Simulate;
        cmd.simulate = std::move(*simulate);
    } else {
        // Can only be convert: the test on the name above returned for anything but these two.
        auto convert = readConvertOptions(*options);
        if (!convert) return convert.error();
        cmd.kind = CliCommand::Kind::Convert;
        cmd.convert = std::move(*convert);
    }
    return cmd;
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           std::uint64_t clockSeed) {
    // Prints an error after the program's name and gives the status for bad arguments, so that a
    // caller can report and return in one statement. It serves mistakes found before a command
    // starts; the commands report their own.
    auto fail = [&](const Error& e) {
        err << kProgram << ": " << e.describe() << "\n";
        return kCliBadInput;
    };
    // The test for an empty list must come first, since the other two read args[0]. An empty list
    // is sent to parseCliArguments on purpose: it has the message for a missing command, which
    // then comes back as an error and ends with kCliBadInput. General help and version come back
    // as text and go to out with kCliOk.
    if (args.empty() || isHelpOption(args[0]) || args[0] == "--version") {
        auto cmd = parseCliArguments(args);
        if (!cmd) return fail(cmd.error());
        out << cmd->helpText;
        return kCliOk;
    }
    const CommandDescription* command = findCommand(args[0]);
    if (!command) return fail(unknownCommand(args[0]));
    // Checks the arguments against the command's own entry, so an unknown option or a missing
    // required one is reported here and the command function is not reached.
    auto options = openCommand(*command, args);
    if (!options) return fail(options.error());
    // Help was asked for, so it is the wanted output: it goes to out with a status of success, and
    // the command does not run.
    if (options->help) {
        out << command->help;
        return kCliOk;
    }
    // isatty asks about the process's standard error and knows nothing of the stream passed in, so
    // it counts only when err really is std::cerr. With a string stream as err the answer is
    // false, even when the program was started from a terminal, and no cursor control codes end up
    // in the captured text.
    const CliContext context{clockSeed, &err == &std::cerr && ::isatty(STDERR_FILENO)};
    // The command's status is returned unchanged, which is how the 3 and 4 that the general help
    // gives for table and average reach the caller.
    return command->run(*options, out, err, context);
}

}  // namespace kv
