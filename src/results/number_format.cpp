#include "results/number_format.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace kv {

namespace {

// A value in the given form; when that form does not fit the buffer (fixed decimals of a value
// beyond about 1e50), the shortest form that reads back as the same value ("1e+100").
std::string toChars(double value, std::optional<std::chars_format> format, int precision) {
    char buf[64];
    std::to_chars_result r = !format ? std::to_chars(buf, buf + sizeof buf, value)
                                     : std::to_chars(buf, buf + sizeof buf, value, *format, precision);
    if (r.ec != std::errc{}) r = std::to_chars(buf, buf + sizeof buf, value);
    if (r.ec != std::errc{}) return "?";
    return std::string(buf, r.ptr);
}

}  // namespace

std::string formatShortest(double value) { return toChars(value, std::nullopt, 0); }
std::string formatShort(double value) { return toChars(value, std::chars_format::general, 3); }
std::string formatFixed(double value, int decimals) {
    return toChars(value, std::chars_format::fixed, decimals);
}

}  // namespace kv
