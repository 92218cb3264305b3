#include "cli/run_cli.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <string_view>
#include <unistd.h>

#include "common/numbers.h"
#include "common/random_source.h"
#include "common/version.h"
#include "cli/collect_command.h"
#include "cli/fit_command.h"
#include "cli/model_set_command.h"
#include "cli/average_command.h"
#include "cli/table_command.h"
#include "summary/input_writer.h"

namespace kv {

namespace {

// Every command's usage as its own --help gives it, in lines that fit a terminal of 80 columns.
constexpr std::string_view kGeneralHelp =
    "usage: kelvandrost-cli simulate [options] --output FILE\n"
    "       kelvandrost-cli convert DATAFILE OUTFILE --years N [--weights]\n"
    "           [--no-known-nonbreeders]\n"
    "       kelvandrost-cli fit INPUT --project DIR [--name NAME]\n"
    "           [--engine PATH]\n"
    "       kelvandrost-cli model-set INPUT --vary ROW[,ROW...] --project DIR\n"
    "           [--jobs N] [--print-commands] [--engine PATH]\n"
    "       kelvandrost-cli collect DIR\n"
    "       kelvandrost-cli table PROJECTDIR [--chat C|offered] [--csv]\n"
    "       kelvandrost-cli average PROJECTDIR [--chat C|offered]\n"
    "           [--delta D | --confidence W]\n"
    "           [--se-form root-of-sum|sum-of-roots]\n"
    "           [--include-not-converged] [--first-year Y] [--csv] [--per-model]\n"
    "       kelvandrost-cli --help | --version\n"
    "\n"
    "  simulate   writes simulated capture histories, as the simulation window\n"
    "  convert    turns a capture-history file into Engine input\n"
    "  fit        fits one model into a project folder, as Run > Varnholt\n"
    "  model-set  fits every constant/time combination of chosen PIM rows\n"
    "  collect    adds the listings of models fitted elsewhere to a project\n"
    "  table      prints a project's model-selection table (AICc or QAICc)\n"
    "  average    prints a project's model-averaged real parameters (root-of-sum\n"
    "             SE, 95% intervals with the normal quantile 1.96)\n"
    "\n"
    "kelvandrost-cli COMMAND --help shows the options of a command. The\n"
    "commands that fit run the Varnholt beside this program; --engine PATH\n"
    "or the environment variable KELVANDROST_ENGINE names another.\n"
    "Exit status: 0 done, 1 a file could not be read or written or a fit\n"
    "failed, 2 bad arguments or input, 130 interrupted; table and average:\n"
    "3 a model of the project left out, 4 nothing ranked or averaged.\n";

constexpr std::string_view kSimulateHelp =
    "usage: kelvandrost-cli simulate [options] --output FILE\n"
    "\n"
    "Simulates capture histories and writes them as a capture-history file\n"
    "(two letters and a blank per year, CR LF line ends, no weights).\n"
    "\n"
    "  --years N          number of years                          (default 5)\n"
    "  --nc N             females starting with a calf (N-C)       (default 1000)\n"
    "  --nn N             females starting without a calf (N-N)    (default 1000)\n"
    "  --nn-apparent N    N-N', read but not used                  (default 0)\n"
    "  --survival R       yearly survival, both states             (default 0.8)\n"
    "  --phi-cc R         a breeder stays a breeder (PHI-CC)       (default 0.0)\n"
    "  --phi-nn R         a non-breeder stays one (PHI-NN)         (default .3)\n"
    "  --pc R             capture probability of a breeder (P-C)   (default .6)\n"
    "  --pn R             capture probability of a non-breeder     (default .7)\n"
    "  --delta-c R        a caught breeder is seen with her calf   (default .5)\n"
    "  --pie R            PIE, read but not used                   (default 0.8)\n"
    "  --seed N           seed of the random numbers (default: from the clock)\n"
    "  --output FILE      the file to write (required)\n"
    "\n"
    "Counts and years are used by their whole part. Options take a value as the next\n"
    "argument or after \"=\" (--years=10).\n";

constexpr std::string_view kConvertHelp =
    "usage: kelvandrost-cli convert DATAFILE OUTFILE --years N [--weights] [--no-known-nonbreeders]\n"
    "\n"
    "Summarizes the capture-history file DATAFILE and writes the Engine input to OUTFILE\n"
    "(CR LF line ends). Records with a calf in two successive years are reported on\n"
    "standard error as \"record N: TEXT\" and counted all the same.\n"
    "\n"
    "  --years N                number of years of the data (a whole number, required)\n"
    "  --weights                read the last column of the records as weights and write\n"
    "                           the counts with two decimals\n"
    "  --no-known-nonbreeders   no-known-non-breeders data (default: standard data)\n";

Error usage(std::string message) { return Error{std::move(message), "", 0}; }

// A number given on the command line: the whole argument must read as a decimal number, the
// same reading as a box text.
Result<double> parseNumber(std::string_view option, std::string_view text) {
    auto value = parseNumberText(text);
    if (!value) return usage(std::string(option) + ": " + value.error().message);
    return *value;
}

Result<std::uint64_t> parseSeed(std::string_view text) {
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) {
        return usage("--seed: \"" + quoteExcerpt(text) +
                     "\" is not a whole number from 0 to 18446744073709551615");
    }
    return value;
}

// Walks the arguments of one command: options with "--name value" or "--name=value",
// flags, and positional arguments.
class ArgWalker {
public:
    ArgWalker(const std::vector<std::string>& args, std::size_t start) : args_(args), i_(start) {}

    bool done() const { return i_ >= args_.size(); }
    const std::string& peek() const { return args_[i_]; }

    // The option's name (before any "=") of the current argument, and moves past it.
    std::string_view takeName() {
        std::string_view a = args_[i_++];
        std::size_t eq = a.find('=');
        inlineValue_.reset();
        if (a.starts_with("--") && eq != std::string_view::npos) {
            inlineValue_ = std::string(a.substr(eq + 1));
            return a.substr(0, eq);
        }
        return a;
    }

    bool hasInlineValue() const { return inlineValue_.has_value(); }

    Result<std::string> takeValue(std::string_view name) {
        if (inlineValue_) return *inlineValue_;
        // A following option is not taken as a value; negative numbers start with one "-".
        if (i_ >= args_.size() || args_[i_].starts_with("--")) {
            return usage(quoteExcerpt(name) + ": a value is missing");
        }
        return args_[i_++];
    }

private:
    const std::vector<std::string>& args_;
    std::size_t i_;
    std::optional<std::string> inlineValue_;
};

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }

Result<CliCommand> parseSimulate(const std::vector<std::string>& args) {
    CliCommand cmd;
    cmd.kind = CliCommand::Kind::Simulate;
    SimulationParameters& p = cmd.simulate.params;
    struct NumberOption {
        std::string_view name;
        double* target;
    };
    const NumberOption numbers[] = {
        {"--years", &p.years},       {"--nc", &p.breeders},       {"--nn", &p.nonBreeders},
        {"--nn-apparent", &p.apparentNonBreeders},                {"--survival", &p.survival},
        {"--phi-cc", &p.phiCC},      {"--phi-nn", &p.phiNN},      {"--pc", &p.pC},
        {"--pn", &p.pN},             {"--delta-c", &p.deltaC},    {"--pie", &p.pie},
    };
    ArgWalker walk(args, 1);
    bool haveOutput = false;
    while (!walk.done()) {
        std::string_view name = walk.takeName();
        if (isHelp(name)) {
            cmd.kind = CliCommand::Kind::Help;
            cmd.helpText = kSimulateHelp;
            return cmd;
        }
        const NumberOption* number = nullptr;
        for (const auto& o : numbers) {
            if (o.name == name) number = &o;
        }
        if (number) {
            auto text = walk.takeValue(name);
            if (!text) return text.error();
            auto value = parseNumber(name, *text);
            if (!value) return value.error();
            *number->target = *value;
        } else if (name == "--seed") {
            auto text = walk.takeValue(name);
            if (!text) return text.error();
            auto seed = parseSeed(*text);
            if (!seed) return seed.error();
            cmd.simulate.seed = *seed;
        } else if (name == "--output") {
            auto text = walk.takeValue(name);
            if (!text) return text.error();
            if (text->empty()) return usage("--output: the file name is empty");
            cmd.simulate.output = *text;
            haveOutput = true;
        } else {
            return usage("simulate: unknown option \"" + quoteExcerpt(name) + "\"");
        }
    }
    if (!haveOutput) return usage("simulate: --output FILE is required");
    return cmd;
}

Result<CliCommand> parseConvert(const std::vector<std::string>& args) {
    CliCommand cmd;
    cmd.kind = CliCommand::Kind::Convert;
    CliConvert& c = cmd.convert;
    std::vector<std::string> positional;
    bool haveYears = false;
    ArgWalker walk(args, 1);
    while (!walk.done()) {
        if (!walk.peek().starts_with("-") || walk.peek() == "-") {
            positional.push_back(walk.peek());
            walk.takeName();
            continue;
        }
        std::string_view name = walk.takeName();
        if (isHelp(name)) {
            cmd.kind = CliCommand::Kind::Help;
            cmd.helpText = kConvertHelp;
            return cmd;
        }
        if (name == "--years") {
            auto text = walk.takeValue(name);
            if (!text) return text.error();
            auto value = parseNumber(name, *text);
            if (!value) return value.error();
            c.settings.years = *value;
            haveYears = true;
        } else if ((name == "--weights" || name == "--no-known-nonbreeders") &&
                   !walk.hasInlineValue()) {
            if (name == "--weights") {
                c.settings.weights = true;
            } else {
                c.settings.dataType = CaptureDataType::NoKnownNonBreeders;
            }
        } else {
            return usage("convert: unknown option \"" + quoteExcerpt(name) + "\"");
        }
    }
    if (positional.size() != 2) {
        return usage("convert: expected DATAFILE and OUTFILE, got " +
                     formatInteger(static_cast<long long>(positional.size())) + " file name(s)");
    }
    if (!haveYears) return usage("convert: --years N is required");
    c.dataFile = positional[0];
    c.outputFile = positional[1];
    return cmd;
}

int runSimulate(const CliSimulate& s, std::ostream& err, std::uint64_t clockSeed) {
    Status usable = checkSimulationParameters(s.params);
    if (!usable) {
        err << kProgram << ": " << usable.error().describe() << "\n";
        return kCliBadInput;
    }
    Mt19937Source source(s.seed.value_or(clockSeed));
    auto preview = simulateToFile(s.params, source, s.output);
    if (!preview) {
        err << kProgram << ": " << preview.error().describe() << "\n";
        return kCliFailed;
    }
    return kCliOk;
}

int runConvert(const CliConvert& c, std::ostream& err) {
    Status target = checkConversionTarget(c.dataFile, c.outputFile);
    if (!target) {
        err << kProgram << ": " << target.error().describe() << "\n";
        return kCliBadInput;
    }
    auto text = convertFile(c.dataFile, c.settings, [&](long long record, std::string_view line) {
        err << "record " << formatInteger(record) << ": " << line << "\n";
    });
    if (!text) {
        err << kProgram << ": " << text.error().describe() << "\n";
        return kCliBadInput;
    }
    Status written = writeEngineInputFile(c.outputFile, *text);
    if (!written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }
    return kCliOk;
}

}  // namespace

Result<CliCommand> parseCliArguments(const std::vector<std::string>& args) {
    if (args.empty()) return usage("a command is missing: see --help for the commands");
    const std::string& command = args[0];
    if (isHelp(command)) {
        CliCommand cmd;
        cmd.helpText = kGeneralHelp;
        return cmd;
    }
    if (command == "--version") {
        CliCommand cmd;
        cmd.helpText = std::string(kProgram) + " " + kVersion + "\n";
        return cmd;
    }
    if (command == "simulate") return parseSimulate(args);
    if (command == "convert") return parseConvert(args);
    return usage("unknown command \"" + quoteExcerpt(command) + "\": see --help for the commands");
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           std::uint64_t clockSeed) {
    if (!args.empty() && args[0] == "fit") return runFitCommand(args, out, err);
    if (!args.empty() && args[0] == "model-set")
        return runModelSetCommand(args, out, err, &err == &std::cerr && ::isatty(STDERR_FILENO));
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
            return runSimulate(cmd->simulate, err, clockSeed);
        case CliCommand::Kind::Convert:
            return runConvert(cmd->convert, err);
    }
    return kCliBadInput;
}

}  // namespace kv
