#include "editor/param_structure.h"

#include <algorithm>
#include <map>
#include <optional>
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

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// [start, end) of every line, without its CR or LF.
struct Line {
    std::size_t start;
    std::size_t end;
};

std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = i;
        while (j < text.size() && !isLineEnd(text[j])) ++j;
        out.push_back({i, j});
        if (j == text.size()) break;
        if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
        i = j + 1;
    }
    return out;
}

// The line without blanks, in lower case ("PIM ;" -> "pim;").
std::string squeezed(std::string_view line) {
    std::string out;
    for (char c : line)
        if (!isBlank(c)) out += lowerAscii(c);
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A row "NAME; indices;" on the line, or nothing.
std::optional<IndexRow> rowOnLine(std::string_view text, Line line) {
    std::string_view l = text.substr(line.start, line.end - line.start);
    std::size_t first = l.find(';');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view name = trimmed(l.substr(0, first));
    if (name.empty() || !std::any_of(name.begin(), name.end(), isLetter)) return std::nullopt;
    if (std::any_of(name.begin(), name.end(), isBlank)) return std::nullopt;
    std::size_t second = l.find(';', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    IndexRow row;
    row.name = std::string(name);
    row.listStart = line.start + first + 1;
    row.listEnd = line.start + second;
    std::string_view list = l.substr(first + 1, second - first - 1);
    for (std::size_t i = 0; i < list.size();) {
        if (isBlank(list[i])) { ++i; continue; }
        if (!isDigit(list[i])) return std::nullopt;
        std::size_t j = i;
        while (j < list.size() && isDigit(list[j])) ++j;
        row.indices.push_back(withoutLeadingZeros(list.substr(i, j - i)));
        i = j;
    }
    return row;
}

struct PimBlock {
    std::vector<IndexRow> rows;
    std::size_t nextLine = 0;  // the first line after the rows (and the blank lines among them)
};

PimBlock pimBlock(std::string_view text, const std::vector<Line>& lines) {
    PimBlock block;
    std::size_t i = 0;
    while (i < lines.size() && squeezed(text.substr(lines[i].start, lines[i].end - lines[i].start)) != "pim;") ++i;
    if (i == lines.size()) {
        block.nextLine = lines.size();
        return block;
    }
    for (++i; i < lines.size(); ++i) {
        std::string_view l = text.substr(lines[i].start, lines[i].end - lines[i].start);
        if (trimmed(l).empty()) continue;
        auto row = rowOnLine(text, lines[i]);
        if (!row) break;
        block.rows.push_back(std::move(*row));
    }
    block.nextLine = i;
    return block;
}

// The indices of 1 or more in a row, each once, in the row's order.
std::vector<std::string> freeIndices(const IndexRow& row) {
    std::vector<std::string> out;
    for (const std::string& k : row.indices)
        if (k != "0" && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    return out;
}

std::vector<std::string> sharedIndices(const IndexRow& a, const IndexRow& b) {
    std::vector<std::string> out;
    const std::vector<std::string> other = freeIndices(b);
    for (const std::string& k : freeIndices(a))
        if (std::find(other.begin(), other.end(), k) != other.end()) out.push_back(k);
    return out;
}

// The digits that follow `word` "=" (blanks allowed around "=") in the line, as [start, end).
std::optional<Line> numberAfter(std::string_view text, Line line, std::string_view word) {
    std::string lower;
    for (std::size_t i = line.start; i < line.end; ++i) lower += lowerAscii(text[i]);
    std::size_t at = lower.find(word);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + word.size();
    while (i < lower.size() && isBlank(lower[i])) ++i;
    if (i == lower.size() || lower[i] != '=') return std::nullopt;
    ++i;
    while (i < lower.size() && isBlank(lower[i])) ++i;
    std::size_t j = i;
    while (j < lower.size() && isDigit(lower[j])) ++j;
    if (j == i) return std::nullopt;
    return Line{line.start + i, line.start + j};
}

struct Replacement {
    std::size_t start;
    std::size_t end;
    std::string text;
};

std::string_view lineText(std::string_view text, const Line& line) {
    return text.substr(line.start, line.end - line.start);
}

// The first line from `from` on that is not blank (lines.size() when none is).
std::size_t nextFilledLine(std::string_view text, const std::vector<Line>& lines, std::size_t from) {
    while (from < lines.size() && trimmed(lineText(text, lines[from])).empty()) ++from;
    return from;
}

// New indices, row by row, numbered in the order they first appear (0 stays 0): an edit of
// each row's list, and `source[j]`, the old index that new index j + 1 comes from.
std::vector<Replacement> renumberedRows(const std::vector<IndexRow>& rows, std::vector<std::string>& source) {
    std::vector<Replacement> edits;
    for (const IndexRow& row : rows) {
        std::map<std::string, std::string> renamed;
        std::string list;
        for (const std::string& k : row.indices) {
            std::string now = "0";
            if (k != "0") {
                auto [it, added] = renamed.emplace(k, std::string());
                if (added) {
                    source.push_back(k);
                    it->second = std::to_string(source.size());
                }
                now = it->second;
            }
            list += " " + now;
        }
        edits.push_back({row.listStart, row.listEnd, list});
    }
    return edits;
}

// The words of an "initial" statement's list, where every one is a number; empty otherwise.
std::vector<std::string> initialValues(std::string_view list) {
    std::vector<std::string> values;
    for (std::size_t k = 0; k < list.size();) {
        if (isBlank(list[k]) || isLineEnd(list[k])) {
            ++k;
            continue;
        }
        std::size_t e = k;
        while (e < list.size() && !isBlank(list[e]) && !isLineEnd(list[e])) ++e;
        std::string_view v = list.substr(k, e - k);
        if (!std::all_of(v.begin(), v.end(), [](char c) {
                return isDigit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
            }))
            return {};
        values.emplace_back(v);
        k = e;
    }
    return values;
}

// The initial values moved with their indices, where `line` is an "initial"
// statement with a list of numbers: new index j + 1 takes the value old index source[j] had
// (0.5 where it had none).
std::optional<Replacement> movedInitialValues(std::string_view text, const Line& line,
                                              const std::vector<std::string>& source) {
    if (squeezed(lineText(text, line)).rfind("initial", 0) != 0) return std::nullopt;
    std::size_t from = line.start;
    while (lowerAscii(text[from]) != 'i') ++from;
    from += 7;
    while (from < text.size() && (isBlank(text[from]) || isLineEnd(text[from]))) ++from;
    if (from < text.size() && text[from] == ';') ++from;
    const std::size_t to = text.find(';', from);
    if (to == std::string_view::npos) return std::nullopt;
    const std::vector<std::string> values = initialValues(text.substr(from, to - from));
    if (values.empty()) return std::nullopt;
    std::vector<std::string> moved;
    for (const std::string& old : source) {
        // An old index too large to be a place in the list has no value.
        const std::size_t place = old.size() > 9 ? values.size() + 1 : std::stoul(old);
        moved.push_back(place <= values.size() ? values[place - 1] : std::string());
    }
    while (!moved.empty() && moved.back().empty()) moved.pop_back();
    std::string newList;
    for (const std::string& v : moved) newList += " " + (v.empty() ? std::string("0.5") : v);
    return Replacement{from, to, newList};
}

// The text with each edit's span replaced by its text.
std::string applied(std::string_view text, std::vector<Replacement> edits) {
    std::sort(edits.begin(), edits.end(), [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
    std::string out;
    std::size_t at = 0;
    for (const Replacement& e : edits) {
        out.append(text.substr(at, e.start - at));
        out += e.text;
        at = e.end;
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace

std::vector<IndexRow> indexRows(std::string_view text) { return pimBlock(text, linesOf(text)).rows; }

std::vector<SharedRows> newlySharedRows(std::string_view before, std::string_view after) {
    const std::vector<IndexRow> old = indexRows(before);
    const std::vector<IndexRow> now = indexRows(after);
    std::vector<SharedRows> out;
    for (std::size_t a = 0; a < now.size(); ++a) {
        for (std::size_t b = a + 1; b < now.size(); ++b) {
            std::vector<std::string> shared = sharedIndices(now[a], now[b]);
            if (shared.empty()) continue;
            if (b < old.size() && !sharedIndices(old[a], old[b]).empty()) continue;
            out.push_back({now[a].name, now[b].name, std::move(shared)});
        }
    }
    return out;
}

std::string sharingWarning(const std::vector<SharedRows>& shared) {
    std::string out = "Rows that did not share parameters share them now:\n";
    for (const SharedRows& s : shared) {
        out += "  " + s.first + " and " + s.second + (s.indices.size() == 1 ? ": index " : ": indices ");
        for (std::size_t i = 0; i < s.indices.size(); ++i) out += (i > 0 ? " " : "") + s.indices[i];
        out += "\n";
    }
    out += "\nThe Engine estimates a shared index once, so these rows are given the same value. If that is not "
           "what you meant, Ctrl+Z takes the command back, and Edit > Renumber parameters gives every row "
           "indices of its own.";
    return out;
}

Result<std::string> renumberParameters(std::string_view text) {
    const std::vector<Line> lines = linesOf(text);
    const PimBlock block = pimBlock(text, lines);
    if (block.rows.empty())
        return Error{"The text has no PIM rows to renumber: a line \"PIM;\" followed by rows such as "
                     "\"SRV-C; 1 1 1 1;\".", {}, 0};

    // The design statement follows the rows.
    const std::size_t d = nextFilledLine(text, lines, block.nextLine);
    const std::string design = d < lines.size() ? squeezed(lineText(text, lines[d])) : "";
    if (design.rfind("design", 0) != 0)
        return Error{"Renumber parameters needs the design matrix statement right after the PIM rows.", {}, 0};
    if (design.find("identity") == std::string::npos)
        return Error{"Renumber parameters works with an identity design matrix only. This model's design matrix "
                     "has rows of its own, and the indices name those rows: numbering them anew would change "
                     "the model.", {}, 0};

    std::vector<std::string> source;
    std::vector<Replacement> edits = renumberedRows(block.rows, source);
    // The identity design's size: the number of new indices.
    if (!source.empty()) {
        for (std::string_view word : {std::string_view("rows"), std::string_view("cols")}) {
            auto n = numberAfter(text, lines[d], word);
            if (!n) return Error{"The design matrix statement has no " + std::string(word) + "=.", {}, 0};
            edits.push_back({n->start, n->end, std::to_string(source.size())});
        }
    }
    // The initial values, when a statement "initial" follows with a list of numbers.
    if (const std::size_t i = nextFilledLine(text, lines, d + 1); i < lines.size())
        if (auto moved = movedInitialValues(text, lines[i], source)) edits.push_back(std::move(*moved));
    return applied(text, std::move(edits));
}

}  // namespace kv
