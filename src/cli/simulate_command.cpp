/*
 * Reads the options of simulate into a CliSimulate, then checks them, runs the simulation and
 * writes its files. runSimulateCommand calls readSimulateOptions for the text of the options and
 * runSimulation for the work. All input is checked and read before the random source is made, so
 * bad input ends with kCliBadInput before simulateToFile is called. The history file comes first
 * and the files about single females after it, from the FemaleRecords that the simulation filled;
 * a failure in either step gives kCliFailed.
 */
#include "cli/simulate_command.h"

#include <charconv>
#include <filesystem>
#include <utility>
#include <vector>
#include <ostream>

#include "cli/command_options.h"
#include "cli/exit_codes.h"
#include "common/numbers.h"
#include "common/random_source.h"
#include "common/textfile.h"

namespace kv {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const without it would be local to this file. The defaults quoted here are plain text, so a
// changed default in SimulationParameters has to be changed here too. Note the two directions of
// the non-breeder rate: --phi-nn 0.3 stands for a PSI-NC of 0.7.
const std::string_view kSimulateHelp =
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
    "  --rates CSV        rates that change from year to year (below)\n"
    "  --female-effects FILE  per-female covariates and their effects (below)\n"
    "  --states CSV       also write each female's true state per year\n"
    "  --seed N           seed of the random numbers (default: from the clock)\n"
    "  --output FILE      the file to write (required)\n"
    "\n"
    "Counts and years are used by their whole part. Options take a value as the next\n"
    "argument or after \"=\" (--years=10).\n"
    "\n"
    "A rates file has one line per study year and a header naming its columns:\n"
    "\n"
    "  year,SRV-C,SRV-N,PSI-CC,PSI-NC,P1-C,P2-C,P1-N,P2-N,DLT1-C,DLT2-C\n"
    "  2001,0.85,0.8,0,0.6,0.6,0.6,0.7,0.7,0.5,0.5\n"
    "\n"
    "The first column is the year (calendar years or 1, 2, ..., one after the other);\n"
    "the others are PIM rows named as in the Engine's input, in any order. The file's\n"
    "lines are the study years, so --years, when given, must agree with them. PSI-CC is\n"
    "a breeder staying a breeder, PSI-NC a non-breeder becoming one. The value of a\n"
    "survival or transition row (SRV, PSI) in year t is for the interval t -> t+1, so\n"
    "its last year is unused and may be empty. A row the file leaves out keeps the\n"
    "constant option (--survival, --phi-cc, --phi-nn as 1 - PSI-NC, --pc, --pn,\n"
    "--delta-c); the starting counts stay --nc and --nn.\n"
    "\n"
    "A female-effects file draws covariates for each female and moves her rates on\n"
    "the logit scale:\n"
    "\n"
    "  factor site A=0.5 B=0.3 C=0.2     a fixed factor: levels and their shares\n"
    "  fixed  size normal 0 1            a fixed number (or: binary P)\n"
    "  yearly injury binary 0.1          a new value every year (or: normal MEAN SD)\n"
    "  effect PSI-NC site=B -0.8         added to logit PSI-NC for level B\n"
    "  effect SRV-C injury -1.0          added to logit SRV-C, times the value\n"
    "\n"
    "With it, or with --states, the IDs of the output's lines (F1, F2, ...) go to\n"
    "NAME.ids.csv beside the output NAME.txt, as an import writes them; the fixed\n"
    "covariates to NAME.covariates.csv (id,NAME,...) and the yearly ones to\n"
    "NAME.covariates-by-year.csv (id,year,NAME,...). --states writes id,year,state\n"
    "(breeder, non-breeder or dead). Years are the rates file's, else 1, 2, ....\n";

namespace {

Error usage(std::string message) { return Error{std::move(message), "", 0}; }

// The whole text must be digits: from_chars takes no sign for an unsigned type, so "-1" fails, and
// 18446744073709551616 fails as out of range instead of wrapping to 0.
Result<std::uint64_t> parseSeed(std::string_view text) {
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) {
        return usage("--seed: \"" + quoteExcerpt(text) +
                     "\" is not a whole number from 0 to 18446744073709551615");
    }
    return value;
}

// Checks the settings, reads the rates file, simulates and writes the file.
int runSimulation(const CliSimulate& s, std::ostream& err, std::uint64_t clockSeed) {
    Status usable = checkSimulationParameters(s.params);
    if (!usable) {
        err << kProgram << ": " << usable.error().describe() << "\n";
        return kCliBadInput;
    }
    // Stays empty without --rates, and simulateToFile then gets a null pointer and only the
    // constant rates of s.params.
    std::optional<YearlyRates> rates;
    if (s.rates) {
        auto read = readYearlyRates(*s.rates);
        if (!read) {
            err << kProgram << ": " << read.error().describe() << "\n";
            return kCliBadInput;
        }
        // Takes the whole part as the help promises, so --years 10.9 agrees with a rates file of
        // 10 lines. Anything below 1 counts as 0, and so does NaN, because the comparison is false
        // for it.
        const long long asked = s.params.years >= 1 ? static_cast<long long>(s.params.years) : 0;
        // Compared only when --years was typed; otherwise the default of 5 would clash with every
        // rates file of another length.
        if (s.yearsGiven && asked != read->years) {
            err << kProgram << ": --years " << formatInteger(asked) << " but " << *s.rates << " gives "
                << formatInteger(read->years) << " years; leave --years out or make them agree\n";
            return kCliBadInput;
        }
        rates = std::move(*read);
    }
    std::optional<FemaleEffects> effects;
    if (s.femaleEffects) {
        auto read = readFemaleEffects(*s.femaleEffects);
        if (!read) {
            err << kProgram << ": " << read.error().describe() << "\n";
            return kCliBadInput;
        }
        effects = std::move(*read);
    }
    // records, effects and rates are locals that the simulation reaches through plain pointers, so
    // they must stay in this scope until the last file below is written.
    FemaleRecords records;
    FemaleExtras extras;
    extras.effects = effects ? &*effects : nullptr;
    // This pointer also serves as the flag for the extra files: it is set for --female-effects or
    // --states, and when it is null the function ends right after the history file.
    if (effects || s.states) extras.records = &records;
    if (rates) extras.firstYear = rates->firstYear;
    // An optional seed keeps --seed 0 apart from no seed: 0 is used as given, and clockSeed comes
    // in only when the option is absent.
    Mt19937Source source(s.seed.value_or(clockSeed));
    auto preview = simulateToFile(s.params, rates ? &*rates : nullptr, extras, source, s.output);
    if (!preview) {
        err << kProgram << ": " << preview.error().describe() << "\n";
        return kCliFailed;
    }
    if (!extras.records) return kCliOk;
    // The records beside the output, each whole; the histories are already written.
    const std::filesystem::path out(s.output);
    // Swaps the file name and keeps the folder: for run/hist.txt the stem is "hist", so ".ids.csv"
    // gives run/hist.ids.csv. Only the last extension goes, so a.b.txt gives a.b.ids.csv.
    auto beside = [&](const char* suffix) {
        std::filesystem::path p = out;
        return p.replace_filename(out.stem().string() + suffix);
    };
    // The pairs hold pointers to the texts inside records, not copies. The ID file is on the list
    // in every case, the covariate files only when they have text, and the states file goes to the
    // path the user gave, not beside the output.
    std::vector<std::pair<std::filesystem::path, const std::string*>> files = {{beside(".ids.csv"), &records.ids}};
    if (!records.fixed.empty()) files.emplace_back(beside(".covariates.csv"), &records.fixed);
    if (!records.yearly.empty()) files.emplace_back(beside(".covariates-by-year.csv"), &records.yearly);
    if (s.states) files.emplace_back(*s.states, &records.states);
    for (const auto& [path, text] : files) {
        // The first failure ends the loop; the history file and the files written before it stay
        // on disk.
        if (Status written = writeFileAtomic(path, *text); !written) {
            err << kProgram << ": " << written.error().describe() << "\n";
            return kCliFailed;
        }
    }
    return kCliOk;
}

}  // namespace

// Goes through the values once in the order given, so a repeated option overwrites the earlier
// one. Each value must still read: "--nc x --nc 5" is an error although the second value is good.
// Ranges are not looked at here; runSimulation leaves them to checkSimulationParameters.
Result<CliSimulate> readSimulateOptions(const CommandOptions& options) {
    CliSimulate cmd;
    SimulationParameters& p = cmd.params;
    struct NumberOption {
        std::string_view name;
        double* target;
    };
    // Each row ties an option name to the field of cmd.params it fills, so a new numeric option
    // needs only its field, a row here and its help line on this side. The targets point into the
    // local cmd and are used only before it is returned.
    const NumberOption numbers[] = {
        {"--years", &p.years},       {"--nc", &p.breeders},       {"--nn", &p.nonBreeders},
        {"--nn-apparent", &p.apparentNonBreeders},                {"--survival", &p.survival},
        {"--phi-cc", &p.phiCC},      {"--phi-nn", &p.phiNN},      {"--pc", &p.pC},
        {"--pn", &p.pN},             {"--delta-c", &p.deltaC},    {"--pie", &p.pie},
    };
    for (const auto& [name, text] : options.values) {
        const NumberOption* number = nullptr;
        for (const auto& o : numbers) {
            if (o.name == name) number = &o;
        }
        if (number) {
            auto value = parseNumberOption(name, text);
            if (!value) return value.error();
            *number->target = *value;
            // The value alone cannot show this, since --years 5 equals the default; runSimulation
            // needs it to know whether to compare with the rates file.
            if (name == "--years") cmd.yearsGiven = true;
        } else if (name == "--seed") {
            auto seed = parseSeed(text);
            if (!seed) return seed.error();
            cmd.seed = *seed;
        } else if (name == "--rates") {
            if (text.empty()) return usage("--rates: the file name is empty");
            cmd.rates = text;
        } else if (name == "--female-effects") {
            if (text.empty()) return usage("--female-effects: the file name is empty");
            cmd.femaleEffects = text;
        } else if (name == "--states") {
            if (text.empty()) return usage("--states: the file name is empty");
            cmd.states = text;
        } else if (name == "--output") {
            if (text.empty()) return usage("--output: the file name is empty");
            cmd.output = text;
        }
    }
    return cmd;
}

// The output stream is left unnamed because nothing is printed there; the results go to files and
// the messages to err.
int runSimulateCommand(const CommandOptions& options, std::ostream&, std::ostream& err, const CliContext& context) {
    auto simulate = readSimulateOptions(options);
    if (!simulate) {
        err << kProgram << ": " << simulate.error().describe() << "\n";
        return kCliBadInput;
    }
    return runSimulation(*simulate, err, context.clockSeed);
}

}  // namespace kv
