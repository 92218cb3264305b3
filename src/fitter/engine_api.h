#pragma once
// The Engine as a library: one fit from an input text to the listing and results-file texts,
// without touching a file. The Engine program (invocation.cpp) writes what this gives, so a
// program that fits in-process writes the same bytes as the Engine program would.
//
// This is the one header of the Engine that other folders may include (runs/ and the
// command line's main.cpp; see cmake/check_folder_order.cmake). It uses only the standard
// library, so including it pulls in none of the fitter.
#include <functional>
#include <string>
#include <vector>

namespace kv::fit {

struct EngineTextRequest {
    std::string inputText;    // the input file's bytes
    std::string inputName;    // as after "i=": named in messages, the listing and the results file
    std::string listingName;  // as after "l="
    // The optional invocation words after i= and l=: "profile=off", "starts=5", "s=7", "b=100".
    std::vector<std::string> options;
    // Bootstrap progress lines ("bootstrap: D of R replicates" and a line end), as the program
    // prints them; called on the fitting thread.
    std::function<void(const std::string& line)> progress;
    // Read and check the input as a fit would (its language, sizes, and the model against the
    // data: a count where the model gives probability 0 for every parameter value), and fit
    // nothing: status 0 with no listing, or the input errors with status 2.
    bool checkOnly = false;
    // With the option "decode=NAME": the HISTORY-line input decoded at the estimate that
    // inputText carries as its initial values; `results` then holds the decoding (JSON) and
    // `listing` nothing.
    std::string decodeText = {};
};

struct EngineTextResult {
    int status = 0;        // the Engine program's exit status (0: listing and results were made)
    std::string listing;   // the listing text (status 0 only)
    std::string results;   // the results file's text (status 0 only)
    std::string errors;    // what the program would write to standard error
};

// One fit. Never throws: a failure of the Engine itself is status 1 with its message.
// Safe to call from several threads at once.
EngineTextResult runEngineText(const EngineTextRequest& request);

// The function's type, for a program that passes it to code that may not include the fitter.
using EngineTextRunner = EngineTextResult (*)(const EngineTextRequest&);

}  // namespace kv::fit
