#include "editor/param_structure.h"

#include <vector>

namespace kv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A decimal number of any length as its digits, without leading zeros ("0" for zero).
std::string withoutLeadingZeros(std::string_view digits) {
    std::size_t i = 0;
    while (i + 1 < digits.size() && digits[i] == '0') ++i;
    return std::string(digits.substr(i));
}

// digits + k, both decimal, digits without leading zeros.
std::string plus(std::string digits, unsigned long long k) {
    std::size_t i = digits.size();
    while (k > 0) {
        if (i == 0) {
            digits.insert(digits.begin(), '0');
            i = 1;
        }
        --i;
        unsigned long long sum = static_cast<unsigned long long>(digits[i] - '0') + k % 10;
        digits[i] = static_cast<char>('0' + sum % 10);
        k = k / 10 + sum / 10;
    }
    return digits;
}

}  // namespace

ParamEdit applyParamCommand(std::string_view text, std::size_t caret, ParamCommand command) {
    ParamEdit unchanged{std::string(text), caret < text.size() ? caret : text.size(), false};
    std::size_t c = unchanged.caret;

    // Opening ";": the last one among the characters before the caret on the caret's line.
    std::size_t open = c;
    while (open > 0 && text[open - 1] != ';' && !isLineEnd(text[open - 1])) --open;
    if (open == 0 || text[open - 1] != ';') return unchanged;
    std::size_t bodyStart = open;
    // Closing ";": the first one at or after the body's start, on the same line.
    std::size_t close = bodyStart;
    while (close < text.size() && text[close] != ';' && !isLineEnd(text[close])) ++close;
    if (close == text.size() || text[close] != ';') return unchanged;
    std::string_view body = text.substr(bodyStart, close - bodyStart);
    // An index list holds no letter: a body with one is a parameter name or a statement (the
    // caret after a row's closing ";" on a line that goes on), which the commands leave alone.
    for (char ch : body) {
        if (isLetter(ch)) return unchanged;
    }

    std::vector<std::string> numbers;
    for (std::size_t i = 0; i < body.size();) {
        if (!isDigit(body[i])) { ++i; continue; }
        std::size_t j = i;
        while (j < body.size() && isDigit(body[j])) ++j;
        numbers.push_back(withoutLeadingZeros(body.substr(i, j - i)));
        i = j;
    }
    if (numbers.empty()) return unchanged;

    std::string list;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        if (k > 0) list += ' ';
        switch (command) {
        case ParamCommand::Constant: list += numbers[0]; break;
        case ParamCommand::Time: list += plus(numbers[0], k); break;
        case ParamCommand::Increment: list += plus(numbers[k], 1); break;
        }
    }

    // The character right after the opening ";" stays; the rest of the body gives way to the list.
    std::size_t keep = bodyStart + 1;
    ParamEdit out;
    out.text.reserve(text.size() + list.size());
    out.text.append(text.substr(0, keep));
    out.text += list;
    out.text.append(text.substr(close));
    out.changed = out.text != text;
    // The caret lies inside the statement (no ";" stands between the opening one and the caret),
    // so it stays where it was, at most at the end of the new list.
    std::size_t newClose = keep + list.size();
    out.caret = c < newClose ? c : newClose;
    return out;
}

}  // namespace kv
