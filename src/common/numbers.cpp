#include "common/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kv {

namespace {

bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::size_t decimalNumberLength(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) { ++i; ++digits; }
    }
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    return i;
}

namespace {

// strtod reads exactly the prefix that was validated; the C locale's point is ".".
double toDouble(std::string_view number) { return std::strtod(std::string(number).c_str(), nullptr); }

}  // namespace

double leadingNumber(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (!isSkipped(c)) s.push_back(c);
    }
    std::size_t n = decimalNumberLength(s);
    return n == 0 ? 0.0 : toDouble(std::string_view(s).substr(0, n));
}

std::optional<double> exactNumber(std::string_view text) {
    if (text.empty() || decimalNumberLength(text) != text.size()) return std::nullopt;
    double v = toDouble(text);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::string formatModelNumber(long long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03lld", n);
    return buf;
}

std::string formatInteger(long long n) { return std::to_string(n); }

std::string formatWhole(double value) {
    double r = std::round(value);  // halves away from zero
    if (r == 0) r = 0;             // no "-0"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", r);
    return buf;
}

std::string formatTwoDecimals(double value) {
    // Round in hundredths, halves away from zero, then print the exact hundredths.
    double hundredths = std::round(value * 100.0);
    if (hundredths == 0) hundredths = 0;
    bool negative = hundredths < 0;
    double a = std::fabs(hundredths);
    double whole = std::floor(a / 100.0);
    int frac = static_cast<int>(a - whole * 100.0);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s%.0f.%02d", negative ? "-" : "", whole, frac);
    return buf;
}

}  // namespace kv
