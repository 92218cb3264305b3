#include "enginefiles/model_set.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>

#include "common/numbers.h"
#include "common/text_bytes.h"
#include "common/textfile.h"
#include "enginefiles/analysis_input.h"
#include "enginefiles/input_places.h"

namespace kv {

namespace {

constexpr std::size_t kRowCount = 11;

// One statement: the bytes between the ";" before it and its own ";" (comments included).
struct Statement {
    std::size_t begin = 0;
    std::size_t end = 0;  // the position of its ";"
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The statement's words, comments dropped: blanks, "=" and ":" separate words.
std::vector<std::string> words(std::string_view body) {
    std::vector<std::string> out;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) out.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body.compare(i, 2, "/*") == 0) {
            flush();
            std::size_t close = body.find("*/", i + 2);
            i = close == std::string_view::npos ? body.size() : close + 1;
        } else if (isBlank(body[i]) || body[i] == '=' || body[i] == ':') {
            flush();
        } else {
            word += body[i];
        }
    }
    flush();
    return out;
}

// A number as a key word: equal values read alike ("0.50" and ".5").
std::string numberKey(double v) { return formatInCLocale("%.17g", v); }

long lineOf(std::string_view text, std::size_t pos) {
    return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(std::min(pos, text.size())), '\n'));
}

// The parts of an input a model set rewrites.
struct InputLayout {
    std::size_t nameBegin = 0, nameEnd = 0;  // the old name after " NAME=", up to the line's last ";"
    std::size_t estimateLine = 0;            // where the PROC ESTIMATE line begins
    std::vector<PimRow> rows;
    std::vector<Statement> rowBodies;        // the index statement of each row
    Statement design;
    bool identity = false;
    std::vector<Statement> designRows;       // the rows of a general design
    std::vector<std::string> initialValues;  // as written
    std::optional<Statement> initial;        // the value statement after "initial"
    std::optional<Statement> names;          // a "design names" statement
    std::size_t pimBegin = 0;
    std::size_t stopBegin = 0;
};

Result<InputLayout> readLayout(std::string_view text, std::string_view fileName) {
    const std::string file(fileName);
    InputLayout out;
    const std::optional<std::size_t> named = findInputPlaces(text).nameBegin;
    if (!named) return Error{"the input's PROC ESTIMATE statement holds no NAME=", file, 0};
    const std::size_t name = *named;
    out.nameBegin = name;
    std::size_t lineEnd = text.find('\n', out.nameBegin);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::size_t lastSemicolon = text.rfind(';', lineEnd);
    if (lastSemicolon == std::string_view::npos || lastSemicolon < out.nameBegin)
        return Error{"the PROC ESTIMATE statement does not end with \";\" on its line", file, lineOf(text, name)};
    out.nameEnd = lastSemicolon;
    const std::size_t lineStart = text.rfind('\n', name);
    out.estimateLine = lineStart == std::string_view::npos ? 0 : lineStart + 1;

    // The statements after the PROC ESTIMATE line, up to PROC STOP.
    std::vector<Statement> statements;
    std::size_t start = lineEnd;
    bool stopped = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text.compare(i, 2, "/*") == 0) {
            std::size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos)
                return Error{"a comment opened here is never closed", file, lineOf(text, i)};
            i = close + 1;
        } else if (text[i] == '\'') {
            // A quoted column name: its ";" and "/*" are its own.
            std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos)
                return Error{"a quote opened here is never closed", file, lineOf(text, i)};
            i = close;
        } else if (text[i] == ';') {
            Statement s{start, i};
            std::vector<std::string> w = words(text.substr(s.begin, s.end - s.begin));
            if (w.size() >= 2 && upperAscii(w[0]) == "PROC" && upperAscii(w[1]) == "STOP") {
                stopped = true;
                out.stopBegin = s.begin + text.substr(s.begin).find_first_not_of(" \t\r\n");
                break;
            }
            statements.push_back(s);
            start = i + 1;
        } else if (upperAscii(text.substr(i, 9)) == "PROC STOP") {
            stopped = true;
            out.stopBegin = i;
            break;
        }
    }
    if (!stopped) return Error{"the input holds no PROC STOP after its PROC ESTIMATE", file, 0};

    auto body = [&](const Statement& s) { return text.substr(s.begin, s.end - s.begin); };
    auto at = [&](const Statement& s) {
        const std::size_t word = body(s).find_first_not_of(" \t\r\n");
        return lineOf(text, s.begin + (word == std::string_view::npos ? 0 : word));
    };

    const std::vector<std::string> first = statements.empty() ? std::vector<std::string>() : words(body(statements[0]));
    if (first.size() != 1 || upperAscii(first[0]) != "PIM")
        return Error{"the PIM statement does not follow PROC ESTIMATE", file, statements.empty() ? 0 : at(statements[0])};
    out.pimBegin = statements[0].begin + body(statements[0]).find_first_not_of(" \t\r\n");
    std::size_t k = 1;
    for (std::size_t r = 0; r < kRowCount; ++r, k += 2) {
        if (k + 1 >= statements.size())
            return Error{"the PIM block ends after " + std::to_string(r) + " of its 11 rows", file, 0};
        std::vector<std::string> head = words(body(statements[k]));
        if (head.size() != 1) return Error{"a PIM row name is expected here", file, at(statements[k])};
        PimRow row;
        row.name = head[0];
        for (const std::string& w : words(body(statements[k + 1]))) {
            if (w.empty() || !std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                w.size() > 15)
                return Error{"PIM row " + row.name + ": \"" + w + "\" is not an index", file, at(statements[k + 1])};
            row.indices.push_back(std::stoll(w));
        }
        out.rows.push_back(std::move(row));
        out.rowBodies.push_back(statements[k + 1]);
    }
    if (k >= statements.size()) return Error{"the design matrix statement is missing after the PIM", file, 0};
    out.design = statements[k];
    std::vector<std::string> design = words(body(out.design));
    if (design.empty() || upperAscii(design[0]) != "DESIGN")
        return Error{"the design matrix statement is expected here", file, at(out.design)};
    out.identity = upperAscii(design.back()) == "IDENTITY";
    ++k;
    // A general design's rows: statements of numbers only.
    while (!out.identity && k < statements.size()) {
        std::vector<std::string> w = words(body(statements[k]));
        if (w.empty() || !std::all_of(w.begin(), w.end(), [](const std::string& x) { return exactNumber(x).has_value(); }))
            break;
        out.designRows.push_back(statements[k++]);
    }
    if (k < statements.size()) {
        std::vector<std::string> w = words(body(statements[k]));
        if (w.size() >= 2 && upperAscii(w[0]) == "DESIGN" && upperAscii(w[1]) == "NAMES") out.names = statements[k++];
    }
    if (k < statements.size()) {
        std::vector<std::string> w = words(body(statements[k]));
        if (w.size() == 1 && upperAscii(w[0]) == "INITIAL" && k + 1 < statements.size()) {
            out.initial = statements[k + 1];
            out.initialValues = words(body(statements[k + 1]));
        }
    }
    return out;
}

}  // namespace

bool PimRow::varies() const {
    return std::count_if(indices.begin(), indices.end(), [](long long i) { return i != 0; }) >= 2;
}

Result<std::vector<PimRow>> readPimRows(std::string_view text, std::string_view fileName) {
    auto layout = readLayout(text, fileName);
    if (!layout) return layout.error();
    return std::move(layout->rows);
}

std::optional<std::vector<std::string>> parseQuotedNames(std::string_view body) {
    std::vector<std::string> names;
    std::size_t i = 0;
    for (;;) {
        while (i < body.size() && isBlank(body[i])) ++i;
        if (i >= body.size()) return names;
        if (body[i] != '\'') return std::nullopt;
        std::string name;
        for (++i;; ++i) {
            if (i >= body.size()) return std::nullopt;
            if (body[i] != '\'') {
                name += body[i];
            } else if (i + 1 < body.size() && body[i + 1] == '\'') {
                name += '\'';
                ++i;
            } else {
                ++i;
                break;
            }
        }
        names.push_back(std::move(name));
    }
}

Result<InputModel> readInputModel(std::string_view text, std::string_view fileName) {
    auto layout = readLayout(text, fileName);
    if (!layout) return layout.error();
    const std::string file(fileName);
    InputModel out;
    out.rows = layout->rows;
    out.identity = layout->identity;
    out.pimBegin = layout->pimBegin;
    out.stopBegin = layout->stopBegin;
    out.initialValues = layout->initialValues;
    const std::vector<std::string> head = words(text.substr(layout->design.begin, layout->design.end - layout->design.begin));
    for (std::size_t j = 0; j + 1 < head.size(); ++j) {
        const std::string w = upperAscii(head[j]);
        if (w != "ROWS" && w != "COLS") continue;
        const auto v = exactNumber(head[j + 1]);
        if (!v || *v < 0 || *v != static_cast<double>(static_cast<long long>(*v)) || *v > 1e6)
            return Error{"the design matrix statement's " + head[j] + "= is not a whole number", file,
                         lineOf(text, layout->design.begin + 1)};
        (w == "ROWS" ? out.designRows : out.designCols) = static_cast<long long>(*v);
    }
    for (const Statement& s : layout->designRows) {
        std::vector<double> row;
        for (const std::string& w : words(text.substr(s.begin, s.end - s.begin))) row.push_back(*exactNumber(w));
        if (static_cast<long long>(row.size()) != out.designCols)
            return Error{"a design matrix row holds " + std::to_string(row.size()) + " numbers, not cols=" +
                             std::to_string(out.designCols),
                         file, lineOf(text, s.begin + 1)};
        out.design.push_back(std::move(row));
    }
    if (!out.identity && static_cast<long long>(out.design.size()) != out.designRows)
        return Error{"the design matrix has " + std::to_string(out.design.size()) + " rows, not rows=" +
                         std::to_string(out.designRows),
                     file, lineOf(text, layout->design.begin + 1)};
    if (out.identity && out.designRows != out.designCols)
        return Error{"an identity design matrix must be square", file, lineOf(text, layout->design.begin + 1)};
    if (layout->names) {
        std::string_view body = text.substr(layout->names->begin, layout->names->end - layout->names->begin);
        const std::size_t at = upperAscii(body).find("NAMES");
        auto names = parseQuotedNames(body.substr(at + 5));
        if (!names || static_cast<long long>(names->size()) != out.designCols)
            return Error{"the design names statement does not hold one quoted name per column", file,
                         lineOf(text, layout->names->begin + 1)};
        out.columnNames = std::move(*names);
    }
    return out;
}

std::size_t modelSetSize(std::size_t rows) { return std::size_t{1} << rows; }

std::optional<std::string> modelStructureKey(std::string_view text) {
    auto layout = readLayout(text, "");
    if (!layout) return std::nullopt;
    std::string key;
    // The data: every statement before PROC ESTIMATE but the title, in words, numbers by value;
    // NPAR is informational only.
    std::string_view data = text.substr(0, layout->estimateLine);
    std::size_t start = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data.compare(i, 2, "/*") == 0) {
            std::size_t close = data.find("*/", i + 2);
            i = close == std::string_view::npos ? data.size() : close + 1;
            continue;
        }
        if (data[i] != ';') continue;
        std::vector<std::string> w = words(data.substr(start, i - start));
        start = i + 1;
        if (w.size() >= 2 && upperAscii(w[0]) == "PROC" && upperAscii(w[1]) == "TITLE") continue;
        for (std::size_t j = 0; j < w.size(); ++j) {
            if (upperAscii(w[j]) == "NPAR") {
                ++j;
                continue;
            }
            auto v = exactNumber(w[j]);
            key += v ? numberKey(*v) : upperAscii(w[j]);
            key += ' ';
        }
        key += ";";
    }
    key += "\n";
    // The PIM: with an identity design each index is one parameter, so the indices are
    // renumbered by first appearance (0 stays fixed); a general design keeps them, and its rows.
    std::map<long long, long long> renumbered;
    for (const PimRow& row : layout->rows) {
        key += upperAscii(row.name) + ":";
        for (long long i : row.indices) {
            long long shown = i;
            if (layout->identity && i != 0)
                shown = renumbered.emplace(i, static_cast<long long>(renumbered.size()) + 1).first->second;
            key += " " + formatInteger(shown);
        }
        key += ";";
    }
    if (layout->identity) {
        key += "\nidentity";
    } else {
        key += "\ndesign";
        for (const Statement& s : layout->designRows) {
            for (const std::string& w : words(text.substr(s.begin, s.end - s.begin)))
                key += " " + numberKey(*exactNumber(w));
            key += ";";
        }
    }
    return key;
}

Result<std::vector<SetModel>> generateModelSet(std::string_view input, const std::vector<std::string>& varyRows,
                                               std::string_view fileName, NovarChoice novar) {
    const std::string crlf = joinLinesCrlf(splitLines(input));
    const std::string_view text = crlf;
    auto layout = readLayout(text, fileName);
    if (!layout) return layout.error();
    const std::vector<PimRow>& rows = layout->rows;
    const std::string file(fileName);
    if (!layout->identity)
        return Error{"a model set needs an identity design matrix: a general design's columns cannot be "
                     "renumbered",
                     file, lineOf(text, layout->design.begin + 1)};

    // The varied rows, in PIM order.
    std::vector<bool> varied(rows.size(), false);
    for (const std::string& wanted : varyRows) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const PimRow& r) { return upperAscii(r.name) == upperAscii(wanted); });
        if (it == rows.end()) {
            std::string names;
            for (const PimRow& r : rows) names += (names.empty() ? "" : ", ") + r.name;
            return Error{"the input has no PIM row \"" + wanted + "\" (its rows: " + names + ")", file, 0};
        }
        const std::size_t r = static_cast<std::size_t>(it - rows.begin());
        if (varied[r]) return Error{"the PIM row " + it->name + " is named twice", file, 0};
        if (!it->varies())
            return Error{"the PIM row " + it->name +
                             " has fewer than two entries that are not fixed at 0, so its constant and time "
                             "structures are the same model",
                         file, 0};
        varied[r] = true;
    }
    std::vector<std::size_t> order;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (varied[r]) order.push_back(r);
    if (order.empty()) return Error{"no PIM row to vary was named", file, 0};

    std::vector<SetModel> out;
    const std::size_t count = modelSetSize(order.size());
    out.reserve(count);
    for (std::size_t combination = 0; combination < count; ++combination) {
        SetModel model;
        std::vector<RowStructure> structureOf(rows.size(), RowStructure::Constant);
        for (std::size_t v = 0; v < order.size(); ++v) {
            const bool time = (combination >> (order.size() - 1 - v)) & 1U;
            structureOf[order[v]] = time ? RowStructure::Time : RowStructure::Constant;
            model.structures.push_back(structureOf[order[v]]);
            model.name += (v ? " " : "") + rows[order[v]].name + (time ? "(t)" : "(.)");
        }

        // A parameter's key: an old index of the rows kept as they are, or (row, entry) of a
        // varied row (entry 0 for a constant row). New numbers go by first appearance.
        using Key = std::tuple<long long, long long, long long>;  // (row + 1 or 0, entry, old index)
        std::map<Key, long long> number;
        std::vector<long long> oldIndexOf{0};  // by new number: the old index whose start value it takes
        model.pim.resize(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            long long firstFree = 0;
            for (long long i : rows[r].indices)
                if (i != 0 && firstFree == 0) firstFree = i;
            for (std::size_t t = 0; t < rows[r].indices.size(); ++t) {
                const long long old = rows[r].indices[t];
                if (old == 0) {
                    model.pim[r].push_back(0);
                    continue;
                }
                Key key{0, 0, old};
                long long startFrom = old;
                if (varied[r]) {
                    const bool time = structureOf[r] == RowStructure::Time;
                    key = Key{static_cast<long long>(r) + 1, time ? static_cast<long long>(t) : 0, 0};
                    if (!time) startFrom = firstFree;
                }
                auto [it, added] = number.emplace(key, static_cast<long long>(oldIndexOf.size()));
                if (added) oldIndexOf.push_back(startFrom);
                model.pim[r].push_back(it->second);
            }
        }
        model.parameters = static_cast<long long>(oldIndexOf.size()) - 1;

        // The rewrites, in text order.
        std::vector<std::tuple<std::size_t, std::size_t, std::string>> edits;
        edits.emplace_back(layout->nameBegin, layout->nameEnd, std::string());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::string list;
            for (long long i : model.pim[r]) list += " " + formatInteger(i);
            edits.emplace_back(layout->rowBodies[r].begin, layout->rowBodies[r].end, list);
        }
        const std::string_view designBody =
            text.substr(layout->design.begin, layout->design.end - layout->design.begin);
        const std::size_t designStart = layout->design.begin + designBody.find_first_not_of(" \t\r\n");
        const std::string size = formatInteger(model.parameters);
        edits.emplace_back(designStart, layout->design.end, "design matrix rows=" + size + " cols=" + size + " identity");
        // Names of the old design's columns name nothing in the new one.
        if (layout->names) edits.emplace_back(layout->names->begin, layout->names->end + 1, std::string());
        if (layout->initial) {
            std::string values;
            for (long long p = 1; p <= model.parameters; ++p) {
                const auto old = static_cast<std::size_t>(oldIndexOf[static_cast<std::size_t>(p)]);
                values += " " + (old <= layout->initialValues.size() ? layout->initialValues[old - 1] : std::string(".5"));
            }
            edits.emplace_back(layout->initial->begin, layout->initial->end, values);
        }
        std::size_t from = 0;
        for (const auto& [begin, end, replacement] : edits) {
            model.text.append(text.substr(from, begin - from));
            model.text += replacement;
            from = end;
        }
        model.text.append(text.substr(from));
        // The model statement stands before PROC ESTIMATE, which no edit above precedes.
        model.text = withNpar(std::move(model.text), layout->estimateLine, static_cast<std::size_t>(model.parameters));
        // NOVAR last, so that the edits above and the errors' line numbers go by the input as given.
        model.text = analysisText(model.text, novar, &model.novarLeftOut);
        out.push_back(std::move(model));
    }
    return out;
}

std::optional<std::string> withInitialValues(std::string_view text, const std::vector<double>& values) {
    auto layout = readLayout(text, "");
    if (!layout) return std::nullopt;
    std::string list;
    for (double v : values) {
        // The shortest digits that read back as the same double, "." whatever the locale.
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, v);
        list += " " + std::string(digits, written.ptr);
    }
    std::string out(text);
    if (layout->initial) {
        out.replace(layout->initial->begin, layout->initial->end - layout->initial->begin, list);
    } else {
        // After the design's last statement (its own or its last row's) and that statement's ";".
        const std::size_t end = layout->designRows.empty() ? layout->design.end : layout->designRows.back().end;
        out.insert(end + 1, "\r\ninitial;" + list + ";");
    }
    return out;
}

}  // namespace kv
