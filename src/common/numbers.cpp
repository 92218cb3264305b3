#include <cstdio>
#include "common/numbers.h"

#include <charconv>
#include <cmath>
#include <locale.h>
#include <stdlib.h>
#include <system_error>

namespace kv {

namespace {

// The leading-number rule skips these wherever they stand; a carriage return is not among them.
bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

// The value of a text already checked to be a decimal number. from_chars reads "." whatever the
// locale; a value beyond the range of a double reads as infinity, one below it as zero, with
// the number's sign.
double toDouble(std::string_view number) {
    bool negative = !number.empty() && number[0] == '-';
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) number.remove_prefix(1);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: the C library's reading (infinity, or a value rounded
        // towards zero), in the C locale whatever the user's.
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        std::string copy(number);
        value = cLocale ? ::strtod_l(copy.c_str(), nullptr, cLocale) : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace

double leadingNumber(std::string_view text) {
    std::string s;
    s.reserve(text.size() < 64 ? text.size() : 64);
    for (char c : text) {
        if (isSkipped(c)) continue;
        bool numberChar = isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
        if (!numberChar) break;  // nothing after it can belong to the number
        s.push_back(c);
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

Result<double> parseNumberText(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
    if (t.empty()) return Error{"the text is empty, not a number", "", 0};
    std::string quoted = "\"" + quoteExcerpt(t) + "\"";
    if (decimalNumberLength(t) == t.size()) {
        double v = toDouble(t);
        if (std::isfinite(v)) return v;
        return Error{quoted + " is too large", "", 0};
    }
    // A decimal comma where the point belongs: say so, it is the likely slip.
    std::size_t comma = t.find(',');
    if (comma != std::string_view::npos) {
        std::string withPoint(t);
        withPoint[comma] = '.';
        if (decimalNumberLength(withPoint) == withPoint.size()) {
            return Error{quoted + " is not a number (the decimal point is \".\")", "", 0};
        }
    }
    return Error{quoted + " is not a number", "", 0};
}

std::string formatModelNumber(long long n) {
    // Three characters at least, a minus sign counted among them.
    std::string digits = formatInteger(n);
    std::size_t sign = n < 0 ? 1 : 0;
    if (digits.size() < 3) digits.insert(sign, 3 - digits.size(), '0');
    return digits;
}

std::string formatInteger(long long n) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;  // 32 characters hold any long long
    return std::string(buf, end);
}

namespace {

// A double in fixed notation without a fraction; exact for every finite value.
std::string fixedWhole(double r) {
    char buf[400];  // the largest double has 309 digits
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 0);
    if (ec != std::errc{}) return "0";
    return std::string(buf, end);
}

}  // namespace

std::string formatWhole(double value) {
    double r = std::round(value);  // halves away from zero
    if (r == 0) r = 0;             // no "-0"
    return fixedWhole(r);
}

std::string formatTwoDecimals(double value) {
    // Round in hundredths, halves away from zero, then place the point before the last two
    // digits of the whole number of hundredths.
    double hundredths = std::round(value * 100.0);
    if (hundredths == 0) hundredths = 0;
    if (!std::isfinite(hundredths)) return fixedWhole(hundredths);  // "inf", "-inf", "nan"
    bool negative = hundredths < 0;
    std::string digits = fixedWhole(std::fabs(hundredths));
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    digits.insert(digits.size() - 2, 1, '.');
    return negative ? "-" + digits : digits;
}

std::string formatNumber(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 10);
    if (ec != std::errc{}) return "?";
    return std::string(buf, end);
}

std::string formatInCLocale(const char* format, double value) {
    // uselocale changes this thread's locale only, so the bootstrap's threads may format at once.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const locale_t before = uselocale(cLocale);
    std::string text(64, '\0');
    int n = std::snprintf(text.data(), text.size(), format, value);
    if (n >= 0 && static_cast<std::size_t>(n) >= text.size()) {
        text.resize(static_cast<std::size_t>(n) + 1);
        n = std::snprintf(text.data(), text.size(), format, value);
    }
    uselocale(before);
    if (n < 0) return "?";
    text.resize(static_cast<std::size_t>(n));
    return text;
}

std::string quoteExcerpt(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t cut = maxBytes;
    // Back off continuation bytes so a UTF-8 character is not split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

}  // namespace kv
