#pragma once
// How the Engine is started: "i=INPUT l=LISTING" on one line of standard input, or the same two
// words as arguments, or --help / --version.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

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
};

// The words of the invocation line: blanks, tabs and CR separate them. Both "i=" and "l=" must
// be given once each, with a name; their order does not matter.
Result<Invocation> parseInvocationWords(const std::vector<std::string>& words);

// The line as read from standard input: up to the first line end or the end of input.
Result<Invocation> parseInvocationLine(std::string_view line);

// Command-line arguments (the program name left out). --help or --version win; otherwise the
// two words. Empty arguments mean: read the line from standard input.
Result<Invocation> parseArguments(const std::vector<std::string>& args);

// Reads standard input up to the first LF or the end of input.
std::string readInvocationLine(std::istream& in);

std::string helpText();
std::string versionText();

// The whole program: arguments (or the line on `in` when there are none), reading, parsing,
// fitting, the listing. Messages go to `out` and `err`. Returns the exit status.
int runEngine(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kv::fit
