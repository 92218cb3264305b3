/*
 * Turns the text of a year-covariate table into a CovariateTable, or stops at the first fault with
 * an error for the caller to show. parseCovariates does the work on text in memory: it finds the
 * header, checks the names, then takes the years row by row; readCovariateFile only loads the file
 * for it. Cells are string_views into the split lines, so those lines must stay alive and
 * unchanged until names and values have been copied into the table.
 */
#include "formula/covariates.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace {

// The result is a view into the caller's text, not a copy. A carriage return is dropped only at
// the end, where a line end may have left it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> cells(std::string_view line) {
    // Every comma separates, so empty cells are kept: "1999,,0.7" gives three cells, "1999," gives
    // two, and an empty line gives one empty cell. The column count check relies on this.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        out.push_back(trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

// Removes one pair of double quotes around a header cell ("prey" from a spreadsheet).
std::string_view unquote(std::string_view s) {
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

bool isCovariateName(std::string_view w) {
    // Plain ASCII ranges, so the result does not depend on the locale.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (w.empty() || !(letter(w[0]) || w[0] == '.')) return false;
    return std::all_of(w.begin(), w.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_'; });
}

bool isKeyword(std::string_view w) {
    // Compared in lower case, so "Time" and "TREND" are refused as column names too.
    std::string l(w);
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return l == "time" || l == "trend" || l == "state" || l == "lag" || l == "same";
}

}  // namespace

int CovariateTable::column(std::string_view name) const {
    // An exact match, case included.
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

int CovariateTable::rowOfYear(long long year) const {
    // parseCovariates refuses a repeated year, so the first match is the only one. The rows need
    // not be in order of year.
    auto it = std::find(years.begin(), years.end(), year);
    return it == years.end() ? -1 : static_cast<int>(it - years.begin());
}

Result<CovariateTable> parseCovariates(std::string_view text, std::string_view fileName) {
    CovariateTable t;
    t.fileName = std::string(fileName);
    const std::vector<std::string> lines = splitLines(text);
    std::size_t k = 0;
    while (k < lines.size() && trim(lines[k]).empty()) ++k;
    if (k == lines.size()) return Error{"the covariate file is empty: a header such as year,prey is expected", t.fileName, 0};
    // Line numbers count from 1 and include the blank lines skipped above.
    const long headerLine = static_cast<long>(k) + 1;
    std::vector<std::string_view> head = cells(lines[k]);
    if (head.size() < 2)
        return Error{"the header needs the year column and at least one covariate (year,prey,...)", t.fileName, headerLine};
    std::set<std::string_view> namesSeen;  // one look per name: a header of 100,000 columns stays fast
    for (std::size_t j = 1; j < head.size(); ++j) {
        std::string_view name = unquote(head[j]);
        if (!isCovariateName(name))
            return Error{"column " + std::to_string(j + 1) + ": '" + quoteExcerpt(name) +
                             "' is not a name a formula can use (a letter or '.', then letters, digits, '.' and '_')",
                         t.fileName, headerLine};
        if (isKeyword(name))
            return Error{"column " + std::to_string(j + 1) + ": '" + std::string(name) +
                             "' is a word of the model formulas; rename the column",
                         t.fileName, headerLine};
        // insert gives false in .second when the name was there already.
        if (!namesSeen.insert(name).second)
            return Error{"the column name '" + std::string(name) + "' appears twice", t.fileName, headerLine};
        t.names.emplace_back(name);
    }
    std::map<long long, long> yearLine;  // year -> its line
    for (++k; k < lines.size(); ++k) {
        const long lineNo = static_cast<long>(k) + 1;
        if (trim(lines[k]).empty()) continue;
        std::vector<std::string_view> row = cells(lines[k]);
        if (row.size() != head.size())
            return Error{std::to_string(head.size()) + " cells expected as in the header, " + std::to_string(row.size()) +
                             " found",
                         t.fileName, lineNo};
        auto year = exactNumber(row[0]);
        // The range first: a cast of a value beyond long long's range is undefined.
        if (!year || !(*year >= -100000 && *year <= 100000) || *year != std::trunc(*year))
            return Error{"the year '" + quoteExcerpt(row[0]) + "' is not a whole number", t.fileName, lineNo};
        const long long y = static_cast<long long>(*year);
        // emplace leaves an existing entry alone, so on a repeat seen->second is still the line
        // where the year first stood.
        if (auto [seen, added] = yearLine.emplace(y, lineNo); !added)
            return Error{"the year " + std::to_string(y) + " appears twice (also on line " +
                             std::to_string(seen->second) + ")",
                         t.fileName, lineNo};
        std::vector<std::optional<double>> values;
        for (std::size_t j = 1; j < row.size(); ++j) {
            if (row[j].empty() || row[j] == "NA" || row[j] == "na") {
                // An empty optional holds the place, so that values[row][j - 1] stays in step with
                // names[j - 1].
                values.emplace_back();
                continue;
            }
            auto v = exactNumber(row[j]);
            if (!v)
                return Error{"year " + std::to_string(y) + ", column " + t.names[j - 1] + ": '" + quoteExcerpt(row[j]) +
                                 "' is not a number (the decimal point is \".\"; leave the cell empty or write NA "
                                 "for a missing value)",
                             t.fileName, lineNo};
            values.emplace_back(*v);
        }
        // The three vectors grow together, and only once the whole row has passed, so one row
        // index serves them all.
        t.years.push_back(y);
        t.values.push_back(std::move(values));
        t.lines.push_back(lineNo);
    }
    if (t.years.empty()) return Error{"the covariate file has a header but no years", t.fileName, headerLine};
    return t;
}

Result<CovariateTable> readCovariateFile(const std::filesystem::path& path) {
    // A read error goes back as it is; parse errors carry the path as the file name.
    auto text = readFile(path);
    if (!text) return text.error();
    return parseCovariates(*text, path.string());
}

}  // namespace kv
