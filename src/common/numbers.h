#pragma once
// Numbers as users type them and as the program's files write them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// The leading-number rule: blanks, tabs and line feeds are skipped wherever they stand
// ("1 2" reads 12), then the longest prefix that forms a decimal number (optional sign,
// digits, optional "." and fraction, optional exponent) is read; a text that does not start
// with a number reads 0 ("12x" reads 12, "x12" reads 0). The decimal point is always ".".
double leadingNumber(std::string_view text);

// Length of the longest prefix of the text that forms a decimal number (optional sign, digits,
// optional "." and fraction, optional exponent with at least one digit); 0 when there is none.
// Nothing is skipped.
std::size_t decimalNumberLength(std::string_view text);

// The value of a text that is a decimal number as a whole (nothing before or after it) and
// finite; nothing otherwise.
std::optional<double> exactNumber(std::string_view text);

// Pattern "000": at least three digits, zero-padded (7 gives "007", 1234 gives "1234").
std::string formatModelNumber(long long n);

// Pattern "0": the value rounded to a whole number, halves away from zero, no separators.
std::string formatWhole(double value);

// Pattern "#0.00": at least one digit before the point and exactly two after it.
std::string formatTwoDecimals(double value);

// Plain decimal digits of a whole number, no padding.
std::string formatInteger(long long n);

}  // namespace kv
