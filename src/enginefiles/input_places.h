#pragma once
// Where the Engine finds the model name and the end of an input, found by the Engine's own
// reading rules, so that the steps which write a name into an input (Run, fit, model-set) change
// the text the Engine will read and nothing else: comments are skipped, the title is taken raw
// up to its ";", words are compared without regard to case, and nothing after PROC STOP counts.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

struct InputPlaces {
    // The model name of the PROC ESTIMATE statement: from just after the "=" of its last word
    // NAME= to the last ";" on that line (nameEnd is npos when the line has none).
    std::optional<std::size_t> nameBegin;
    std::size_t nameEnd = 0;
    // The statement PROC STOP: its word PROC, and just after its word STOP.
    std::optional<std::size_t> stopBegin;
    std::size_t stopEnd = 0;
    // The word PROC of the PROC ESTIMATE statement that holds the NAME= above.
    std::optional<std::size_t> estimateBegin;
    // The words NOVAR of that statement (before its NAME=), as [begin, end) of each.
    std::vector<std::pair<std::size_t, std::size_t>> novarWords;
};

// The places in the text; a place the Engine would not find is left empty (a NAME= in a
// comment or the title, a PROC STOP in a comment, anything after an unclosed comment).
InputPlaces findInputPlaces(std::string_view text);

}  // namespace kv
