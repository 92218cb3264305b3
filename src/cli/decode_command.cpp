/*
 * Decodes the females' histories at a fitted model's estimate and writes the result as CSV. The
 * options are checked and gathered into one DecodeRequest, decodeModel works from that request
 * alone, and its outcome supplies the table per female, the optional table per year and the
 * closing line. Bad options are reported with kCliBadInput before decoding starts. The line on
 * standard output comes last, so it appears only when the requested files were written.
 */
#include "cli/decode_command.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "cli/exit_codes.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "decoding/decode_run.h"
#include "runs/engine_process.h"

namespace kv {

namespace fs = std::filesystem;

// The exit statuses at the end of this text are the ones runDecodeCommand returns, so a change to
// either has to be made in both.
const std::string_view kDecodeHelp =
    "usage: kelvandrost-cli decode PROJECTDIR --model N --data FILE --output CSV\n"
    "                              [--years-csv CSV] [--weights] [--engine PATH]\n"
    "                              [--female-covariates CSV ... [--fill last]\n"
    "                              [--raw-covariates] [--first-year Y]]\n"
    "\n"
    "Reconstructs each female's history at the estimate of model N of the project\n"
    "(modelinp.N and its results file modelout.N.json): for every record of the\n"
    "capture-history file FILE that was seen, and every year, the probability that\n"
    "she was alive and a breeder, alive and a non-breeder, or dead (forward-backward\n"
    "on the hidden Markov model of her history, conditioned on her first sighting;\n"
    "years before it are blank), the most likely path of states (Viterbi; D, dead, is\n"
    "a state after her last sighting), her expected number of calves (the sum of her\n"
    "yearly breeder probabilities) and the calving intervals along the most likely\n"
    "path. A model fitted by the cohort likelihood decodes too: its estimate's rates\n"
    "drive the same model of each history; the file's comment lines say which.\n"
    "\n"
    "IDs come from FILE's IDs file (FILE without its extension, then .ids.csv, as\n"
    "import writes it) when there is one, else the record's line number.\n"
    "\n"
    "  --output CSV     per female and year: id,line,year,seen,p_breeder,\n"
    "                   p_nonbreeder,p_dead,state,expected_calves,calving_intervals\n"
    "  --years-csv CSV  per year: year,expected_breeders,se,lcl,ucl,count_se,\n"
    "                   count_lcl,count_ucl,marked,not_decoded: the expected breeders\n"
    "                   among the females first seen by then, the SE by the delta\n"
    "                   method (the covariance of beta from the model's Hessian at\n"
    "                   its estimate) and a 95% interval; the count_ columns add the\n"
    "                   number's own spread around its expectation, for an interval\n"
    "                   of the number of breeders itself; intervals are kept within 0\n"
    "                   and the females marked\n"
    "  --data FILE      the capture-history file the model was fitted to (a plain\n"
    "                   name is taken in PROJECTDIR)\n"
    "  --weights        FILE's last column holds weights, as for convert\n"
    "  --engine PATH    decode with this Engine program (default: the Engine built\n"
    "                   into this program; $KELVANDROST_ENGINE names a program too)\n"
    "\n"
    "A model built with per-female covariates (its input says \"individual\n"
    "covariates\") decodes each female at her own rates. It needs the files and\n"
    "choices build was given; without --female-covariates it is refused:\n"
    "  --female-covariates CSV\n"
    "                   a per-female covariate file (repeatable), joined to FILE's\n"
    "                   records through its IDs file as build joins them\n"
    "  --fill last      carry a female's last known value forward, as for build\n"
    "  --raw-covariates the values as they are, as for build (default: standardised\n"
    "                   over the females seen, as build does)\n"
    "  --first-year Y   the calendar year of study year 1, as for build\n"
    "The values are joined and scaled anew; the HISTORY lines they give must be the\n"
    "model's own, line for line, so the scaling is the one the model was built\n"
    "with; else the first line that differs is named.\n"
    "\n"
    "Numbers are written with \".\" and the shortest digits that read back exactly;\n"
    "each file is written whole.\n"
    "\n"
    "Exit status: 0 written, 1 a file could not be written or the Engine failed,\n"
    "2 bad arguments or input (no such model, no estimate, an unreadable data or\n"
    "IDs file, a model with per-female covariates without their files, or files\n"
    "that do not give the model's HISTORY lines).\n";

// The project argument, --model, --data and --output are dereferenced without a test, so they must
// be present before this is called. The other options are tested and may be missing.
int runDecodeCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext&) {
    DecodeRequest request;
    request.project = options.positional[0];
    const auto number = exactNumber(*options.value("--model"));
    // The cast to a whole number and back detects fractions: 2.5 becomes 2, which differs from 2.5
    // and is refused, while 3 comes back as 3. Zero and negative numbers are refused too, since
    // models are numbered from 1.
    if (!number || *number < 1 || *number != static_cast<double>(static_cast<long long>(*number)) || *number > 1e9) {
        err << kProgram << ": decode: --model: a model number from 1 expected, got \""
            << quoteExcerpt(*options.value("--model")) << "\"\n";
        return kCliBadInput;
    }
    request.model = static_cast<long long>(*number);
    request.data = *options.value("--data");
    request.weights = options.flag("--weights");
    // The option may be repeated, so the whole list of values is walked and every covariate file
    // is kept, in the order of that list.
    for (const auto& [name, file] : options.values)
        if (name == "--female-covariates") request.femaleCovariates.emplace_back(file);
    if (auto fill = options.value("--fill")) {
        // "last" is the one fill rule there is. Another word is refused rather than ignored,
        // because the results would otherwise rest on a rule the user did not ask for.
        if (*fill != "last") {
            err << kProgram << ": decode: --fill takes 'last' (carry the last known value forward), not \""
                << quoteExcerpt(*fill) << "\"\n";
            return kCliBadInput;
        }
        request.fillLast = true;
    }
    request.rawCovariates = options.flag("--raw-covariates");
    if (auto year = options.value("--first-year")) {
        auto v = exactNumber(*year);
        // This is the same test for a whole number as for --model, but zero and negative years
        // pass, down to -1000000.
        if (!v || *v != static_cast<double>(static_cast<long long>(*v)) || std::abs(*v) > 1e6) {
            err << kProgram << ": decode: --first-year needs a whole number, not \"" << quoteExcerpt(*year) << "\"\n";
            return kCliBadInput;
        }
        request.firstYear = static_cast<long long>(*v);
    }
    // These three options only say how covariate values are joined and scaled, so without a
    // covariate file they would have no effect. The test stands after all of them are read, which
    // makes their order on the command line irrelevant.
    if (request.femaleCovariates.empty() && (request.fillLast || request.rawCovariates || request.firstYear)) {
        err << kProgram << ": decode: --fill, --raw-covariates and --first-year go with --female-covariates\n";
        return kCliBadInput;
    }
    // getenv gives null when the variable is not set, so the pointer is tested before its first
    // character is read below.
    const char* environment = std::getenv(kEngineEnvironmentVariable.data());
    // An Engine program is looked up when --engine names one, when the variable is set and not
    // empty, or when no Engine is built in. Otherwise request.engine keeps its initial value and
    // the built-in Engine is used. A variable set to an empty string does not turn the built-in
    // Engine off.
    if (options.value("--engine") || (environment && *environment) || !engineLibrary()) {
        auto engine = findEngineProgram(options.value("--engine"), environment);
        if (!engine) {
            err << kProgram << ": " << engine.error().describe() << "\n";
            return kCliBadInput;
        }
        request.engine = *engine;
    }
    auto outcome = decodeModel(request);
    if (!outcome) {
        err << kProgram << ": decode: " << outcome.error().describe() << "\n";
        // The exit status depends on how the message begins: rfind with position 0 matches only at
        // the start of the text. Rewording that message where it is made would turn an Engine
        // failure from status 1 into status 2.
        return outcome.error().message.rfind("the Engine did not decode", 0) == 0 ? kCliFailed : kCliBadInput;
    }
    const fs::path output = *options.value("--output");
    Status written = writeFileAtomic(output, femalesCsv(*outcome));
    // The yearly table is written only if the table per female was. When this second write fails,
    // the first file is already in place and the command still ends with kCliFailed.
    if (written && options.value("--years-csv")) written = writeFileAtomic(*options.value("--years-csv"), yearsCsv(*outcome));
    if (!written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }
    long decoded = 0;
    for (const FemaleDecoding& f : outcome->females) decoded += f.decoded;
    // The second number is the size of the whole list, so females that could not be decoded are
    // part of it: 1980 of 1987 means that seven were not.
    out << "decoded " << formatInteger(decoded) << " of " << formatInteger(static_cast<long long>(outcome->females.size()))
        << " females over " << formatInteger(outcome->years) << " years (model " << formatInteger(outcome->model)
        << ", " << outcome->likelihood << " likelihood) into " << output.string() << "\n";
    return kCliOk;
}

}  // namespace kv
