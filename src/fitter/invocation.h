#pragma once
// How the Engine is started: "i=INPUT l=LISTING" on one line of standard input, or the same
// words as arguments, or --help / --version. Optional words beside them: starts=N, s=SEED,
// b=REPS, profile=on|off|auto and peaks=on|off; decode=HISTORIES decodes instead of fitting.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "fitter/fit.h"

namespace kv::fit {

inline constexpr const char* kEngineName = "Varnholt";
inline constexpr const char* kEngineVersion = "2.0";

// Exit statuses of the Engine. kExitInternal is for a failure of the Engine itself (for example
// memory exhausted); no listing is written then either.
enum ExitStatus : int { kExitListing = 0, kExitInternal = 1, kExitInputErrors = 2, kExitFiles = 3 };

struct Invocation {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    std::string input;    // after "i="
    std::string listing;  // after "l="
    int starts = 1;                 // starts=N: the fit's starting points (1 = the input's own)
    std::uint64_t seed = 0;         // s=SEED: seeds the random starts and the bootstrap
    bool seedGiven = false;
    long bootstrapReps = 0;         // b=REPS: parametric-bootstrap replicates (0 = none)
    FitOptions::Profile profile = FitOptions::Profile::Auto;  // profile=on|off|auto
    bool peakSearch = true;         // peaks=on|off: the search for other maxima where the fit shows the signs
    // decode=HISTORIES: no fit. INPUT is a fitted model with its estimate as initial values;
    // HISTORIES the same model over the females' HISTORY lines, which are decoded at that
    // estimate (fitter/decode.h); LISTING receives the decoding as JSON.
    std::string decode;
};

// Largest values the invocation words take.
inline constexpr int kMaxStarts = 1000;
inline constexpr long kMaxBootstrapReps = 1000000;
// Longest invocation line read from standard input; a longer one (or one that never ends) is
// refused instead of being read into memory.
inline constexpr std::size_t kMaxInvocationLine = 32768;

// The words of the invocation line: blanks, tabs and CR separate them. Both "i=" and "l=" must
// be given once each, with a name; their order does not matter.
Result<Invocation> parseInvocationWords(const std::vector<std::string>& words);

// The line as read from standard input: up to the first line end or the end of input.
Result<Invocation> parseInvocationLine(std::string_view line);

// Command-line arguments (the program name left out). --help or --version win; otherwise the
// two words. Empty arguments mean: read the line from standard input.
Result<Invocation> parseArguments(const std::vector<std::string>& args);

// Reads standard input up to the first LF or the end of input; an error when no line end comes
// within kMaxInvocationLine bytes.
Result<std::string> readInvocationLine(std::istream& in);

std::string helpText();
std::string versionText();

// The whole program: arguments (or the line on `in` when there are none), reading, parsing,
// fitting, the listing. Messages go to `out` and `err`. Returns the exit status.
int runEngine(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kv::fit
