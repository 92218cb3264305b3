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
#include "language/input_scanner.h"

namespace kv {

namespace {

constexpr std::size_t kRowCount = 11;

// One statement: the bytes between the ";" before it and its own ";" (comments included), and
// its words as the Engine reads them.
struct Statement {
    std::size_t begin = 0;
    std::size_t end = 0;  // the position of its ";"
    std::size_t firstWord = 0;  // where its first word stands (its ";" when it has none)
    std::vector<std::string> words;
    std::vector<InputToken::Kind> kinds;
};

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

    // The statements after the PROC ESTIMATE statement, up to PROC STOP, read as the Engine
    // reads them (the data before it are passed over without keeping their words).
    std::optional<Error> scanError;
    InputScanner scanner(text, [&](std::string message, long line) {
        if (!scanError) scanError = Error{std::move(message), file, line};
    });
    InputStatementReader reader(scanner);
    std::vector<Statement> statements;
    bool afterEstimate = false;
    while (auto statement = reader.next(afterEstimate)) {
        if (!afterEstimate) {
            afterEstimate = statement->startsWith("PROC", "ESTIMATE");
            continue;
        }
        if (!statement->closed) break;  // cut by PROC STOP, or by the end
        Statement s{statement->begin, statement->end, statement->end, {}, {}};
        if (!statement->tokens.empty()) s.firstWord = statement->tokens.front().begin;
        for (InputToken& t : statement->tokens) {
            s.words.push_back(std::move(t.text));
            s.kinds.push_back(t.kind);
        }
        statements.push_back(std::move(s));
    }
    if (scanError) return *scanError;
    if (!scanner.stopped()) return Error{"the input holds no PROC STOP after its PROC ESTIMATE", file, 0};
    out.stopBegin = scanner.stopBegin();

    auto at = [&](const Statement& s) { return lineOf(text, s.firstWord); };

    const std::vector<std::string> first = statements.empty() ? std::vector<std::string>() : statements[0].words;
    if (first.size() != 1 || upperAscii(first[0]) != "PIM")
        return Error{"the PIM statement does not follow PROC ESTIMATE", file, statements.empty() ? 0 : at(statements[0])};
    out.pimBegin = statements[0].firstWord;
    std::size_t k = 1;
    for (std::size_t r = 0; r < kRowCount; ++r, k += 2) {
        if (k + 1 >= statements.size())
            return Error{"the PIM block ends after " + std::to_string(r) + " of its 11 rows", file, 0};
        const std::vector<std::string>& head = statements[k].words;
        if (head.size() != 1) return Error{"a PIM row name is expected here", file, at(statements[k])};
        PimRow row;
        row.name = head[0];
        for (const std::string& w : statements[k + 1].words) {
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
    const std::vector<std::string>& design = out.design.words;
    if (design.empty() || upperAscii(design[0]) != "DESIGN")
        return Error{"the design matrix statement is expected here", file, at(out.design)};
    out.identity = upperAscii(design.back()) == "IDENTITY";
    ++k;
    // A general design's rows: statements of numbers only.
    while (!out.identity && k < statements.size()) {
        const std::vector<std::string>& w = statements[k].words;
        if (w.empty() || !std::all_of(w.begin(), w.end(), [](const std::string& x) { return exactNumber(x).has_value(); }))
            break;
        out.designRows.push_back(statements[k++]);
    }
    if (k < statements.size()) {
        const std::vector<std::string>& w = statements[k].words;
        if (w.size() >= 2 && upperAscii(w[0]) == "DESIGN" && upperAscii(w[1]) == "NAMES") out.names = statements[k++];
    }
    if (k < statements.size()) {
        const std::vector<std::string>& w = statements[k].words;
        if (w.size() == 1 && upperAscii(w[0]) == "INITIAL" && k + 1 < statements.size()) {
            out.initial = statements[k + 1];
            out.initialValues = statements[k + 1].words;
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
    const std::vector<std::string>& head = layout->design.words;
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
        for (const std::string& w : s.words) row.push_back(*exactNumber(w));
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
        // After the words DESIGN NAMES, one quoted name per column and nothing else.
        const Statement& names = *layout->names;
        const bool quoted = std::all_of(names.kinds.begin() + 2, names.kinds.end(),
                                        [](InputToken::Kind k) { return k == InputToken::Kind::Quoted; });
        if (!quoted || static_cast<long long>(names.words.size()) - 2 != out.designCols)
            return Error{"the design names statement does not hold one quoted name per column", file,
                         lineOf(text, names.firstWord)};
        out.columnNames.assign(names.words.begin() + 2, names.words.end());
    }
    return out;
}

std::size_t modelSetSize(std::size_t rows) { return std::size_t{1} << rows; }

DenseMatrix ModelStructure::entryMatrix() const {
    DenseMatrix m(designRowOf.size(), columns);
    for (std::size_t e = 0; e < designRowOf.size(); ++e) {
        if (design.empty()) {
            m.at(e, designRowOf[e]) = 1;
        } else {
            const std::vector<double>& row = design[designRowOf[e]];
            std::copy(row.begin(), row.end(), m.values.begin() + static_cast<std::ptrdiff_t>(e * columns));
        }
    }
    return m;
}

std::optional<ModelStructure> readModelStructure(std::string_view text) {
    auto layout = readLayout(text, "");
    if (!layout) return std::nullopt;
    auto model = readInputModel(text, "");
    if (!model) return std::nullopt;
    ModelStructure out;
    std::string data;
    // The data: every statement before PROC ESTIMATE but the title, in words, numbers by value;
    // NPAR is informational only.
    InputScanner scanner(text);
    InputStatementReader reader(scanner);
    while (auto statement = reader.next()) {
        if (statement->startsWith("PROC", "ESTIMATE")) break;
        if (statement->startsWith("PROC", "TITLE")) continue;
        const std::vector<std::string> w = statement->texts();
        for (std::size_t j = 0; j < w.size(); ++j) {
            if (upperAscii(w[j]) == "NPAR") {
                ++j;
                continue;
            }
            auto v = exactNumber(w[j]);
            data += v ? numberKey(*v) : upperAscii(w[j]);
            data += ' ';
        }
        data += ";";
    }
    // The entries first, where models differ, so that comparing keys stops early.
    std::string& key = out.key;
    // The entries: each row's name (PI or ALPHA tells the data's type), its entries fixed at 0
    // ("0") or free ("x"), and the rank of its entries' design rows.
    out.columns = static_cast<std::size_t>(model->designCols);
    if (!model->identity) out.design = model->design;
    const auto rowsInDesign = static_cast<long long>(model->identity ? model->designCols : model->designRows);
    std::vector<std::size_t> rowBegin;
    for (const PimRow& row : model->rows) {
        rowBegin.push_back(out.designRowOf.size());
        key += upperAscii(row.name) + ":";
        for (long long i : row.indices) {
            key += i == 0 ? " 0" : " x";
            if (i == 0) continue;
            if (i > rowsInDesign) return std::nullopt;
            out.designRowOf.push_back(static_cast<std::size_t>(i - 1));
        }
        key += ";";
    }
    rowBegin.push_back(out.designRowOf.size());
    const DenseMatrix all = out.entryMatrix();
    for (std::size_t r = 0; r + 1 < rowBegin.size(); ++r) {
        DenseMatrix part(rowBegin[r + 1] - rowBegin[r], all.cols);
        std::copy(all.values.begin() + static_cast<std::ptrdiff_t>(rowBegin[r] * all.cols),
                  all.values.begin() + static_cast<std::ptrdiff_t>(rowBegin[r + 1] * all.cols), part.values.begin());
        key += " " + formatInteger(static_cast<long long>(columnRank(std::move(part))));
    }
    key += "\nrank " + formatInteger(static_cast<long long>(columnRank(all)));
    key += "\n" + data;
    return out;
}

bool sameModel(const ModelStructure& a, const ModelStructure& b) {
    return a.key == b.key && sameColumnSpace(a.entryMatrix(), b.entryMatrix());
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
