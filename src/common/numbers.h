#pragma once
// Numbers as users type them and as the program's files write them. Every function here reads
// and writes "." as the decimal point whatever the C locale: the desktop program adopts the
// user's locale, which may use a decimal comma.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kv {

// The leading-number rule: blanks, tabs and line feeds are skipped wherever they stand
// ("1 2" reads 12), then the longest prefix that forms a decimal number (optional sign,
// digits, optional "." and fraction, optional exponent) is read; a text that does not start
// with a number reads 0 ("12x" reads 12, "x12" reads 0). The decimal point is always ".".
// A carriage return is not skipped: it ends the number like any other character.
double leadingNumber(std::string_view text);

// Length of the longest prefix of the text that forms a decimal number (optional sign, digits,
// optional "." and fraction, optional exponent with at least one digit); 0 when there is none.
// Nothing is skipped.
std::size_t decimalNumberLength(std::string_view text);

// The value of a text that is a decimal number as a whole (nothing before or after it) and
// finite; nothing otherwise.
std::optional<double> exactNumber(std::string_view text);

// A number typed into a box, read strictly: the whole text, blanks, tabs and line ends around it
// allowed, must be one finite decimal number with "." as its point. Otherwise an error whose
// message says what the text reads, for the user to correct it:
//   "0,6" is not a number (the decimal point is ".")
//   "5x" is not a number        the text is empty, not a number        "1e999" is too large
// The message quotes at most a short stretch of the text.
Result<double> parseNumberText(std::string_view text);

// Pattern "000": at least three digits, zero-padded (7 gives "007", 1234 gives "1234").
std::string formatModelNumber(long long n);

// Pattern "0": the value rounded to a whole number, halves away from zero, no separators.
std::string formatWhole(double value);

// Pattern "#0.00": at least one digit before the point and exactly two after it.
std::string formatTwoDecimals(double value);

// Plain decimal digits of a whole number, no padding.
std::string formatInteger(long long n);

// A value for a message: up to ten significant digits, "." as the point ("0.8", "1e+300").
std::string formatNumber(double value);

// One value through a printf conversion ("%12.6f", "%.3g") in the "C" locale, whatever locale
// the process runs under, so listings keep their columns and "." as the point.
std::string formatInCLocale(const char* format, double value);

// A short stretch of a text for a message: the text itself when it has at most maxBytes bytes,
// else its first maxBytes bytes (not cutting a UTF-8 character) followed by "...".
inline constexpr std::size_t kQuoteBytes = 60;
std::string quoteExcerpt(std::string_view text, std::size_t maxBytes = kQuoteBytes);

}  // namespace kv
