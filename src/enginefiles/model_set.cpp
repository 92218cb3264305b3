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

// A number as a key word: equal values read alike ("0.50" and ".5").
std::string numberKey(double v) { return formatInCLocale("%.17g", v); }

}  // namespace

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
    auto layout = readPimLayout(text, "");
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
    auto layout = readPimLayout(text, fileName);
    if (!layout) return layout.error();
    const std::vector<PimRow>& rows = layout->rows;
    const std::string file(fileName);
    if (!layout->identity)
        return Error{"a model set needs an identity design matrix: a general design's columns cannot be "
                     "renumbered",
                     file, lineOfPosition(text, layout->design.begin + 1)};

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
    auto layout = readPimLayout(text, "");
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
