#pragma once
// The Engine's input language: statements in a fixed order, read into an EngineInput.
// Every error is collected, not just the first, each with the line it stands on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "fitter/input.h"

namespace kv::fit {

struct ParseOutcome {
    EngineInput input;          // complete only when errors is empty
    std::vector<Error> errors;  // in line order; file is the input name
    bool ok() const { return errors.empty(); }
};

// Reads the input text. fileName goes into every error and into input.inputName; the text's
// lines go into input.sourceLines for the echo.
ParseOutcome parseInput(std::string_view text, const std::string& fileName);

// "FILE:LINE: error: TEXT" (or "FILE: error: TEXT" when no line applies).
std::string formatInputError(const Error& error);

// A number as the language writes it: optional sign, digits with an optional fraction or a
// fraction alone, optional exponent; the whole text, finite.
std::optional<double> parseNumber(std::string_view text);

// Decimal digits only, at most maxValue.
std::optional<long long> parseWholeNumber(std::string_view text, long long maxValue);

}  // namespace kv::fit
