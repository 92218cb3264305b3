/*
 * Sorts the rows of the results table and turns them into TAB-separated text and back. sortRows
 * takes one of two paths: the name order compares keys that are either a number or a text, the
 * other orders compare the leading number of one column. Both paths build one key per row, sort
 * the keys together with the row indexes, and move the rows themselves only at the end, through
 * permute. The sorts and clipboardText read cells through cellOf, so a short row needs no special
 * case there.
 */
#include "results/results_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/numbers.h"

namespace kv {

const TableRow& resultsHeader() {
    static const TableRow header{"Model", "Log-Likelihood", "AIC", "df", "Gtotal", "pooled-df", "Chi-sq", "#"};
    return header;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value of a cell whose whole text (blanks around it aside) is a decimal number.
std::optional<double> wholeNumber(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    // The number must fill all that is left after trimming: "12 " is a number here, while "12a"
    // stays a text.
    return exactNumber(s);
}

std::string_view cellOf(const TableRow& row, std::size_t column) {
    return column < row.size() ? std::string_view(row[column]) : std::string_view();
}

// A cell prepared for the generic comparison: its number, when it is one, and its text.
struct GenericKey {
    std::optional<double> number;
    // A view into the row's own string: the key is valid only until that cell is changed or moved,
    // so permute must run after the last comparison.
    std::string_view text;
};

GenericKey genericKey(std::string_view cell) { return {wholeNumber(cell), cell}; }

// "1e3" and "1000" compare equal, although their texts differ, because the texts are looked at
// only when neither cell is a number.
int compareKeys(const GenericKey& a, const GenericKey& b) {
    if (a.number && b.number) return *a.number < *b.number ? -1 : (*b.number < *a.number ? 1 : 0);
    if (a.number) return -1;
    if (b.number) return 1;
    int c = a.text.compare(b.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Puts the rows into the order of `order`, a permutation of their indexes.
void permute(std::vector<TableRow>& rows, const std::vector<std::size_t>& order) {
    std::vector<TableRow> sorted;
    sorted.reserve(rows.size());
    // Each row is moved out, so an index that came twice would find its row already emptied. With
    // order {2, 0, 1} the old third row comes first.
    for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

// Sorts by name, then log-likelihood; the keys are prepared once per row, not once per comparison.
void sortByName(std::vector<TableRow>& rows) {
    struct Key { GenericKey name, logLikelihood; std::size_t index; };
    std::vector<Key> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys[i] = {genericKey(cellOf(rows[i], kColModel)), genericKey(cellOf(rows[i], kColLogLikelihood)), i};
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        int c = compareKeys(a.name, b.name);
        return c != 0 ? c < 0 : compareKeys(a.logLikelihood, b.logLikelihood) < 0;
    });
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
    permute(rows, order);
}

// Sorts by one numeric column; the values are computed once per row, not once per comparison.
void sortNumeric(std::vector<TableRow>& rows, std::size_t column) {
    std::vector<std::pair<double, std::size_t>> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = {cellNumber(cellOf(rows[i], column)), i};
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
    permute(rows, order);
}

}  // namespace

int compareGeneric(std::string_view a, std::string_view b) {
    return compareKeys(genericKey(a), genericKey(b));
}

// A NaN from leadingNumber becomes 0. NaN compares false with everything, which would break the
// ordering std::stable_sort requires. A cell without a number therefore sorts between the negative
// and the positive values.
double cellNumber(std::string_view cell) {
    double v = leadingNumber(cell);
    return std::isnan(v) ? 0.0 : v;
}

void sortRows(std::vector<TableRow>& rows, SortOrder order) {
    switch (order) {
    case SortOrder::ByName: sortByName(rows); return;
    case SortOrder::ByLogLikelihood: sortNumeric(rows, kColLogLikelihood); return;
    case SortOrder::ByAic: sortNumeric(rows, kColAic); return;
    case SortOrder::ByChiSquare: sortNumeric(rows, kColChiSq); return;
    case SortOrder::ByNumber: sortNumeric(rows, kColNumber); return;
    }
}

std::string clipboardText(const TableRow& header, const std::vector<TableRow>& rows) {
    std::string out;
    auto append = [&out](const TableRow& row) {
        // The loop runs over the columns, not the row's own cells, so a short row is filled up
        // with empty cells and every line has the same number of TABs.
        for (std::size_t c = 0; c <= kColChiSq; ++c) {
            if (c > 0) out += '\t';
            out += cellOf(row, c);
        }
        out += "\r\n";
    };
    append(header);
    for (const auto& row : rows) append(row);
    return out;
}

std::string joinCells(const TableRow& row) {
    std::string out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += '\t';
        out += row[i];
    }
    return out;
}

// n TABs give n + 1 cells, so "a\t" gives "a" and an empty cell. A row survives joinCells and
// splitCells unchanged only if it has at least one cell and no cell holds a TAB.
TableRow splitCells(std::string_view text) {
    TableRow row;
    std::size_t start = 0;
    while (true) {
        std::size_t tab = text.find('\t', start);
        if (tab == std::string_view::npos) {
            row.emplace_back(text.substr(start));
            return row;
        }
        row.emplace_back(text.substr(start, tab - start));
        start = tab + 1;
    }
}

}  // namespace kv
