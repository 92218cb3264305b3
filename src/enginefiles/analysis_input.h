#pragma once
// What the program changes in an input it writes for analysis from another input (a built model,
// a model of a set, a refit): the NOVAR of the PROC ESTIMATE statement is left out unless asked
// for, so that the fit has standard errors and intervals, and a comment before the statement
// says so; NPAR= of the model statement gives the design's column count.
//
// A converted input says NOVAR (its form is fixed), and a user who builds models from it wants
// standard errors: the slope of a covariate, the averages and the derived quantities need them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// Whether an input written for analysis keeps the NOVAR of the input it is made from.
enum class NovarChoice { LeaveOut, Keep };

// The comment put on its own line before the PROC ESTIMATE statement when NOVAR is left out.
inline constexpr std::string_view kNovarLeftOutComment =
    "/* NOVAR left out: this model is fitted with standard errors and intervals */";

// Whether the PROC ESTIMATE statement the Engine reads (findInputPlaces) says NOVAR.
bool saysNovar(std::string_view text);

// The text with every NOVAR word of its PROC ESTIMATE statement taken out (with the blanks after
// it) and kNovarLeftOutComment and CR LF put just before the statement's word PROC. Nothing when
// the statement says no NOVAR.
std::optional<std::string> withoutNovar(std::string_view text);

// The text for analysis by `choice`; `leftOut` (when given) tells whether NOVAR was taken out.
std::string analysisText(std::string_view text, NovarChoice choice, bool* leftOut = nullptr);

// The text with the number after NPAR= of its PROC MODEL statement (read as the Engine reads
// it: not in a comment or the title) made `count`, where that number stands in the first
// `before` characters; unchanged when there is none. NPAR is informational, but the Engine
// notes a count that differs from the design.
std::string withNpar(std::string text, std::size_t before, std::size_t count);

}  // namespace kv
