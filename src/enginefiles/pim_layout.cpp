/*
 * Turns an input text into the parts a model builder needs, in two stages. readPimLayout finds the
 * NAME= place, collects the closed statements between PROC ESTIMATE and PROC STOP, and then walks
 * that list once with an index, so PIM rows, design, design names and initial values are
 * recognised only in that order. readPimRows keeps just the rows of that result, while
 * readInputModel goes on to turn the design into numbers and check it against the sizes its
 * statement gives. A failure comes back as an Error instead of a partial result.
 */
#include "enginefiles/pim_layout.h"

#include <algorithm>

#include "common/numbers.h"
#include "common/text_bytes.h"
#include "enginefiles/input_places.h"

namespace kv {

namespace {

// An ASCII letter followed by letters, digits, "_" or ".", tested by explicit ranges so that the
// locale plays no part. An empty word is refused before w[0] is read.
bool isCovariateName(std::string_view w) {
    if (w.empty() || !((w[0] >= 'A' && w[0] <= 'Z') || (w[0] >= 'a' && w[0] <= 'z'))) return false;
    return std::all_of(w.begin(), w.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

// A design cell's number: a number, or a cell that names an individual covariate (NAME or
// NUMBER*NAME), which counts as its multiplier: the rows where that covariate's slope enters.
std::optional<double> designCellValue(std::string_view w) {
    // Plain numbers are tried first. Without a star a covariate name counts as 1, so "age" gives
    // 1; with one, the part before the first star is the value, so "2*age" gives 2. "2*3" and
    // "a*b*c" give nothing, because what follows the first star must be a covariate name.
    if (auto v = exactNumber(w)) return v;
    const std::size_t star = w.find('*');
    if (star == std::string_view::npos) return isCovariateName(w) ? std::optional<double>(1.0) : std::nullopt;
    if (!isCovariateName(w.substr(star + 1))) return std::nullopt;
    return exactNumber(w.substr(0, star));
}

// The error text for a short PIM block spells out 11 itself, so a change here must be made there
// too.
constexpr std::size_t kRowCount = 11;

}  // namespace

long lineOfPosition(std::string_view text, std::size_t pos) {
    return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(std::min(pos, text.size())), '\n'));
}

Result<PimLayout> readPimLayout(std::string_view text, std::string_view fileName) {
    const std::string file(fileName);
    PimLayout out;
    const std::optional<std::size_t> named = findInputPlaces(text).nameBegin;
    if (!named) return Error{"the input's PROC ESTIMATE statement holds no NAME=", file, 0};
    const std::size_t name = *named;
    out.nameBegin = name;
    std::size_t lineEnd = text.find('\n', out.nameBegin);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    // Searching backwards from the line end lets a name contain ";" itself: after "NAME=a;b;" the
    // name is "a;b". A semicolon found before the name belongs to something else, so it counts as
    // none.
    std::size_t lastSemicolon = text.rfind(';', lineEnd);
    if (lastSemicolon == std::string_view::npos || lastSemicolon < out.nameBegin)
        return Error{"the PROC ESTIMATE statement does not end with \";\" on its line", file, lineOfPosition(text, name)};
    out.nameEnd = lastSemicolon;
    const std::size_t lineStart = text.rfind('\n', name);
    out.estimateLine = lineStart == std::string_view::npos ? 0 : lineStart + 1;

    // The statements after the PROC ESTIMATE statement, up to PROC STOP, read as the Engine
    // reads them (the data before it are passed over without keeping their words).
    std::optional<Error> scanError;
    // Only the first message is kept, since later ones may merely follow from it. It is returned
    // once the loop is over, ahead of the complaint about a missing PROC STOP.
    InputScanner scanner(text, [&](std::string message, long line) {
        if (!scanError) scanError = Error{std::move(message), file, line};
    });
    InputStatementReader reader(scanner);
    std::vector<PimStatement> statements;
    bool afterEstimate = false;
    while (auto statement = reader.next(afterEstimate)) {
        // The PROC ESTIMATE statement itself is not stored, so statements[0] is the one that
        // follows it, where PIM must stand.
        if (!afterEstimate) {
            afterEstimate = statement->startsWith("PROC", "ESTIMATE");
            continue;
        }
        if (!statement->closed) break;  // cut by PROC STOP, or by the end
        // The third value presets firstWord to the closing ";", so that even a statement without
        // words has a position to report.
        PimStatement s{statement->begin, statement->end, statement->end, {}, {}};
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

    auto at = [&](const PimStatement& s) { return lineOfPosition(text, s.firstWord); };

    const std::vector<std::string> first = statements.empty() ? std::vector<std::string>() : statements[0].words;
    if (first.size() != 1 || upperAscii(first[0]) != "PIM")
        return Error{"the PIM statement does not follow PROC ESTIMATE", file, statements.empty() ? 0 : at(statements[0])};
    out.pimBegin = statements[0].firstWord;
    std::size_t k = 1;
    // Statement 0 is the word PIM; row r has its name at 1 + 2r and its indices at 2 + 2r. After
    // eleven rows k is therefore 23, the design statement.
    for (std::size_t r = 0; r < kRowCount; ++r, k += 2) {
        if (k + 1 >= statements.size())
            return Error{"the PIM block ends after " + std::to_string(r) + " of its 11 rows", file, 0};
        const std::vector<std::string>& head = statements[k].words;
        if (head.size() != 1) return Error{"a PIM row name is expected here", file, at(statements[k])};
        PimRow row;
        row.name = head[0];
        for (const std::string& w : statements[k + 1].words) {
            // Digits only, so signs and decimals are refused. The limit of 15 digits keeps
            // std::stoll within long long, so it cannot throw here. A body without words passes
            // and gives a row with no indices.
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
    // The last word alone decides; any other ending makes the design a general one, whose rows are
    // then read below.
    out.identity = upperAscii(design.back()) == "IDENTITY";
    ++k;
    // A general design's rows: statements of numbers and cells that name an individual covariate,
    // at least one a number (so that a word such as "initial" is not read as a row).
    while (!out.identity && k < statements.size()) {
        const std::vector<std::string>& w = statements[k].words;
        if (w.empty() || !std::all_of(w.begin(), w.end(), [](const std::string& x) { return designCellValue(x).has_value(); }) ||
            std::none_of(w.begin(), w.end(), [](const std::string& x) { return exactNumber(x).has_value(); }))
            break;
        out.designRows.push_back(statements[k++]);
    }
    // Names are optional, but are looked for only directly after the design. k moves on only when
    // they are found, so the initial statement is tested at the right place either way.
    if (k < statements.size()) {
        const std::vector<std::string>& w = statements[k].words;
        if (w.size() >= 2 && upperAscii(w[0]) == "DESIGN" && upperAscii(w[1]) == "NAMES") out.names = statements[k++];
    }
    if (k < statements.size()) {
        const std::vector<std::string>& w = statements[k].words;
        // The word INITIAL stands alone and its values form the next statement. If nothing follows
        // it, the initial values stay unset and no error is raised.
        if (w.size() == 1 && upperAscii(w[0]) == "INITIAL" && k + 1 < statements.size()) {
            out.initial = statements[k + 1];
            out.initialValues = statements[k + 1].words;
        }
    }
    return out;
}

bool PimRow::varies() const {
    // Entries are counted, not distinct indices: 0 3 3 0 varies, 0 0 5 does not.
    return std::count_if(indices.begin(), indices.end(), [](long long i) { return i != 0; }) >= 2;
}

Result<std::vector<PimRow>> readPimRows(std::string_view text, std::string_view fileName) {
    auto layout = readPimLayout(text, fileName);
    if (!layout) return layout.error();
    return std::move(layout->rows);
}

Result<InputModel> readInputModel(std::string_view text, std::string_view fileName) {
    auto layout = readPimLayout(text, fileName);
    if (!layout) return layout.error();
    const std::string file(fileName);
    InputModel out;
    out.rows = layout->rows;
    out.identity = layout->identity;
    out.pimBegin = layout->pimBegin;
    out.stopBegin = layout->stopBegin;
    out.initialValues = layout->initialValues;
    const std::vector<std::string>& head = layout->design.words;
    // Each keyword is followed by its value as the next word, and the bound keeps head[j + 1]
    // inside the list. A size the statement does not give stays 0.
    for (std::size_t j = 0; j + 1 < head.size(); ++j) {
        const std::string w = upperAscii(head[j]);
        if (w != "ROWS" && w != "COLS") continue;
        const auto v = exactNumber(head[j + 1]);
        if (!v || *v < 0 || *v != static_cast<double>(static_cast<long long>(*v)) || *v > 1e6)
            return Error{"the design matrix statement's " + head[j] + "= is not a whole number", file,
                         lineOfPosition(text, layout->design.begin + 1)};
        (w == "ROWS" ? out.designRows : out.designCols) = static_cast<long long>(*v);
    }
    for (const PimStatement& s : layout->designRows) {
        std::vector<double> row;
        // The dereference relies on readPimLayout, which admits a row only when designCellValue
        // accepts each of its cells. A row "1 0 2*age" becomes 1, 0, 2 and needs cols=3.
        for (const std::string& w : s.words) row.push_back(*designCellValue(w));
        if (static_cast<long long>(row.size()) != out.designCols)
            return Error{"a design matrix row holds " + std::to_string(row.size()) + " numbers, not cols=" +
                             std::to_string(out.designCols),
                         file, lineOfPosition(text, s.begin + 1)};
        out.design.push_back(std::move(row));
    }
    // An identity design lists no rows, so its count is not compared; its two sizes must agree
    // instead.
    if (!out.identity && static_cast<long long>(out.design.size()) != out.designRows)
        return Error{"the design matrix has " + std::to_string(out.design.size()) + " rows, not rows=" +
                         std::to_string(out.designRows),
                     file, lineOfPosition(text, layout->design.begin + 1)};
    if (out.identity && out.designRows != out.designCols)
        return Error{"an identity design matrix must be square", file, lineOfPosition(text, layout->design.begin + 1)};
    if (layout->names) {
        // After the words DESIGN NAMES, one quoted name per column and nothing else.
        const PimStatement& names = *layout->names;
        // Skipping two entries is valid because readPimLayout stores this statement only when it
        // starts with DESIGN NAMES, and kinds runs parallel to words.
        const bool quoted = std::all_of(names.kinds.begin() + 2, names.kinds.end(),
                                        [](InputToken::Kind k) { return k == InputToken::Kind::Quoted; });
        if (!quoted || static_cast<long long>(names.words.size()) - 2 != out.designCols)
            return Error{"the design names statement does not hold one quoted name per column", file,
                         lineOfPosition(text, names.firstWord)};
        out.columnNames.assign(names.words.begin() + 2, names.words.end());
    }
    return out;
}

}  // namespace kv
