#pragma once
// Numbers as users type them and as the program's files write them.
#include <string>
#include <string_view>

namespace kv {

// The leading-number rule: blanks, tabs and line feeds are skipped wherever they stand
// ("1 2" reads 12), then the longest prefix that forms a decimal number (optional sign,
// digits, optional "." and fraction, optional exponent) is read; a text that does not start
// with a number reads 0 ("12x" reads 12, "x12" reads 0). The decimal point is always ".".
double leadingNumber(std::string_view text);

// Pattern "000": at least three digits, zero-padded (7 gives "007", 1234 gives "1234").
std::string formatModelNumber(long long n);

// Pattern "0": the value rounded to a whole number, halves away from zero, no separators.
std::string formatWhole(double value);

// Pattern "#0.00": at least one digit before the point and exactly two after it.
std::string formatTwoDecimals(double value);

// Plain decimal digits of a whole number, no padding.
std::string formatInteger(long long n);

}  // namespace kv
