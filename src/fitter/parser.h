#pragma once
// The Engine's input language: statements in a fixed order, read into an EngineInput.
// Every error is collected, not just the first, each with the line it stands on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "fitter/input.h"

namespace kv::fit {

// The largest input the Engine reads: peak memory stays within a small multiple of the input's
// size (the numbers are held as doubles), so the limits bound it too.
inline constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxInputLines = 1000000;
// Errors listed one by one; beyond these, one more line says how many were left out.
inline constexpr std::size_t kMaxListedErrors = 200;
// Longest stretch of the input that a message quotes.
inline constexpr std::size_t kMaxQuoted = 40;

struct ParseOutcome {
    EngineInput input;          // complete only when errors is empty
    std::vector<Error> errors;  // in line order; file is the input name
    bool ok() const { return errors.empty(); }
};

// Reads the input text. fileName goes into every error and into input.inputName; the text's
// lines go into input.sourceLines for the echo.
ParseOutcome parseInput(std::string_view text, const std::string& fileName);

// A stretch of input text for a message: the text itself when it is short, else its first
// kMaxQuoted bytes (not cutting a UTF-8 character), "..." and its length.
std::string quoteExcerpt(std::string_view text);

// "FILE:LINE: error: TEXT" (or "FILE: error: TEXT" when no line applies).
std::string formatInputError(const Error& error);

// A number as the language writes it: optional sign, digits with an optional fraction or a
// fraction alone, optional exponent; the whole text, finite.
std::optional<double> parseNumber(std::string_view text);

// Decimal digits only, at most maxValue.
std::optional<long long> parseWholeNumber(std::string_view text, long long maxValue);

}  // namespace kv::fit
