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
#include "cli/command_options.h"
#include "cli/convert_command.h"
#include "cli/fit_command.h"
#include "cli/import_command.h"
#include "cli/model_set_command.h"
#include "cli/simulate_command.h"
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
    "       kelvandrost-cli fit INPUT --project DIR [--name NAME]\n"
    "           [--engine PATH] [--model FILE [--covariates CSV]\n"
    "           [--first-year Y] [--raw-covariates] [--novar]]\n"
    "           [--bootstrap R [--seed S]]\n"
    "       kelvandrost-cli model-set INPUT --vary ROW[,ROW...] --project DIR\n"
    "           [--jobs N] [--novar] [--print-commands] [--engine PATH]\n"
    "       kelvandrost-cli model-set INPUT --models FILE --project DIR\n"
    "           [--jobs N] [--covariates CSV] [--first-year Y]\n"
    "           [--raw-covariates] [--novar] [--print-commands] [--engine PATH]\n"
    "       kelvandrost-cli collect DIR\n"
    "       kelvandrost-cli table PROJECTDIR [--chat C|offered] [--csv]\n"
    "       kelvandrost-cli average PROJECTDIR [--chat C|offered]\n"
    "           [--delta D | --confidence W]\n"
    "           [--se-form root-of-sum|sum-of-roots]\n"
    "           [--include-not-converged] [--first-year Y] [--csv] [--per-model]\n"
    "           [--derived | --beta]\n"
    "       kelvandrost-cli --help | --version\n"
    "\n"
    "  simulate   writes simulated capture histories, as the simulation window\n"
    "  convert    turns a capture-history file into Engine input\n"
    "  import     makes capture histories from a table of sightings\n"
    "  build      writes the Engine input of a model described by formulas\n"
    "  fit        fits one model into a project folder, as Run > Varnholt\n"
    "  model-set  fits every constant/time combination of chosen PIM rows, or\n"
    "             every combination of formula alternatives\n"
    "  collect    adds the listings of models fitted elsewhere to a project\n"
    "  table      prints a project's model-selection table (AICc or QAICc)\n"
    "  average    prints a project's model-averaged real parameters (root-of-sum\n"
    "             SE, 95% intervals with the normal quantile 1.959964), or with\n"
    "             --derived its calving interval, breeding proportion and detection\n"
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

Error usage(std::string message) { return Error{std::move(message), "", 0}; }

}  // namespace

Result<CliCommand> parseCliArguments(const std::vector<std::string>& args) {
    if (args.empty()) return usage("a command is missing: see --help for the commands");
    const std::string& command = args[0];
    if (isHelpOption(command)) {
        CliCommand cmd;
        cmd.helpText = kGeneralHelp;
        return cmd;
    }
    if (command == "--version") {
        CliCommand cmd;
        cmd.helpText = std::string(kProgram) + " " + kVersion + "\n";
        return cmd;
    }
    if (command == "simulate") {
        auto simulate = parseSimulateCommand(args);
        if (!simulate) return simulate.error();
        CliCommand cmd;
        if (*simulate) {
            cmd.kind = CliCommand::Kind::Simulate;
            cmd.simulate = std::move(**simulate);
        } else {
            cmd.helpText = kSimulateHelp;
        }
        return cmd;
    }
    if (command == "convert") {
        auto convert = parseConvertCommand(args);
        if (!convert) return convert.error();
        CliCommand cmd;
        if (*convert) {
            cmd.kind = CliCommand::Kind::Convert;
            cmd.convert = std::move(**convert);
        } else {
            cmd.helpText = kConvertHelp;
        }
        return cmd;
    }
    return usage("unknown command \"" + quoteExcerpt(command) + "\": see --help for the commands");
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           std::uint64_t clockSeed) {
    if (!args.empty() && args[0] == "build") return runBuildCommand(args, out, err);
    if (!args.empty() && args[0] == "fit") return runFitCommand(args, out, err, clockSeed);
    if (!args.empty() && args[0] == "model-set")
        return runModelSetCommand(args, out, err, &err == &std::cerr && ::isatty(STDERR_FILENO));
    if (!args.empty() && args[0] == "import") return runImportCommand(args, out, err);
    if (!args.empty() && args[0] == "collect") return runCollectCommand(args, out, err);
    if (!args.empty() && args[0] == "table") return runTableCommand({args.begin() + 1, args.end()}, out, err);
    if (!args.empty() && args[0] == "average") return runAverageCommand({args.begin() + 1, args.end()}, out, err);
    auto cmd = parseCliArguments(args);
    if (!cmd) {
        err << kProgram << ": " << cmd.error().describe() << "\n";
        return kCliBadInput;
    }
    switch (cmd->kind) {
        case CliCommand::Kind::Help:
            out << cmd->helpText;
            return kCliOk;
        case CliCommand::Kind::Simulate:
            return runSimulateCommand(cmd->simulate, err, clockSeed);
        case CliCommand::Kind::Convert:
            return runConvertCommand(cmd->convert, out, err);
    }
    return kCliBadInput;
}

}  // namespace kv
