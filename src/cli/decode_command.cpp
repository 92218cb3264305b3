#include "cli/decode_command.h"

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

const std::string_view kDecodeHelp =
    "usage: kelvandrost-cli decode PROJECTDIR --model N --data FILE --output CSV\n"
    "                              [--years-csv CSV] [--weights] [--engine PATH]\n"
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
    "  --years-csv CSV  per year: year,expected_breeders,se,lcl,ucl,marked,\n"
    "                   not_decoded: the expected breeders among the females first\n"
    "                   seen by then, the SE by the delta method (the covariance of\n"
    "                   beta from the model's Hessian at its estimate) and a 95%\n"
    "                   interval kept within 0 and the females marked\n"
    "  --data FILE      the capture-history file the model was fitted to (a plain\n"
    "                   name is taken in PROJECTDIR)\n"
    "  --weights        FILE's last column holds weights, as for convert\n"
    "  --engine PATH    decode with this Engine program (default: the Engine built\n"
    "                   into this program; $KELVANDROST_ENGINE names a program too)\n"
    "\n"
    "Numbers are written with \".\" and the shortest digits that read back exactly;\n"
    "each file is written whole.\n"
    "\n"
    "Exit status: 0 written, 1 a file could not be written or the Engine failed,\n"
    "2 bad arguments or input (no such model, no estimate, an unreadable data or\n"
    "IDs file, a model with per-female covariates).\n";

int runDecodeCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext&) {
    DecodeRequest request;
    request.project = options.positional[0];
    const auto number = exactNumber(*options.value("--model"));
    if (!number || *number < 1 || *number != static_cast<double>(static_cast<long long>(*number)) || *number > 1e9) {
        err << kProgram << ": decode: --model: a model number from 1 expected, got \""
            << quoteExcerpt(*options.value("--model")) << "\"\n";
        return kCliBadInput;
    }
    request.model = static_cast<long long>(*number);
    request.data = *options.value("--data");
    request.weights = options.flag("--weights");
    const char* environment = std::getenv(kEngineEnvironmentVariable.data());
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
        return outcome.error().message.rfind("the Engine did not decode", 0) == 0 ? kCliFailed : kCliBadInput;
    }
    const fs::path output = *options.value("--output");
    Status written = writeFileAtomic(output, femalesCsv(*outcome));
    if (written && options.value("--years-csv")) written = writeFileAtomic(*options.value("--years-csv"), yearsCsv(*outcome));
    if (!written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }
    long decoded = 0;
    for (const FemaleDecoding& f : outcome->females) decoded += f.decoded;
    out << "decoded " << formatInteger(decoded) << " of " << formatInteger(static_cast<long long>(outcome->females.size()))
        << " females over " << formatInteger(outcome->years) << " years (model " << formatInteger(outcome->model)
        << ", " << outcome->likelihood << " likelihood) into " << output.string() << "\n";
    return kCliOk;
}

}  // namespace kv
