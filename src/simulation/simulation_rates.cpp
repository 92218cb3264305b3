/*
 * Turns the text of a comma-separated table of yearly rates into a YearlyRates, or into an Error
 * for the first problem met. parseYearlyRates finds the header and then runs three passes:
 * readHeader maps columns to rate rows, readYearLines checks the shape of the lines and the run of
 * years, and readRates converts the cells. All three fill the same YearlyRates, and each relies on
 * what the one before has set, so their order is fixed. Until the last pass the cells are only
 * views into the split lines.
 */
#include "simulation/simulation_rates.h"

#include <cctype>
#include <cmath>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace {

// A rates file is a small table; anything much larger is not one.
constexpr std::uintmax_t kMaxRatesFileBytes = 16u << 20;

// Returns a view into the text of s, not a copy, so it is valid only as long as that text. A
// carriage return is dropped at the end only, where a CR LF line ending can leave one.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The fields of one line, blanks around each removed, and the double quotes a spreadsheet may
// put around a field.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Goes round once per comma and once more for the tail, so an empty line gives one empty field
    // and "a," gives two. The result is therefore never empty, and header[0] and cells[0] can be
    // read without a test.
    while (true) {
        std::size_t comma = line.find(',', start);
        std::string_view f = trimmed(line.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                        : comma - start));
        // The size test matters for a field that is a lone quote: it is both front and back, and
        // size() - 2 would wrap round. Commas are split before quotes are looked at, so quotes do
        // not protect a comma.
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = trimmed(f.substr(1, f.size() - 2));
        out.push_back(f);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because toupper is undefined for a negative char other than EOF,
        // which a non-ASCII byte can be.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The result is an index that fits given and values as well as kRateRowNames, so the names must
// stay in the order of the RateRow enum; -1 means no such row.
int rowByName(std::string_view name) {
    for (int r = 0; r < kRateRowCount; ++r) {
        if (sameLetters(name, kRateRowNames[static_cast<std::size_t>(r)])) return r;
    }
    return -1;
}

std::string knownRowList() {
    std::string s;
    for (std::string_view n : kRateRowNames) {
        if (!s.empty()) s += ", ";
        s += n;
    }
    return s;
}

// One line of a year: its number in the file and its cells.
struct YearLine {
    long line;
    std::vector<std::string_view> cells;
};

// The header's columns: "year", then rate rows each named once. The rate row of each column
// (-1 for the year's); the rows named are marked given.
Result<std::vector<int>> readHeader(const std::vector<std::string_view>& header, long headerLine,
                                    const std::string& fileName, YearlyRates& rates) {
    auto fail = [&](std::string message) { return Error{std::move(message), fileName, headerLine}; };
    if (!sameLetters(header[0], "year"))
        return fail("the first column must be \"year\" (it reads \"" + quoteExcerpt(header[0]) + "\")");
    // Entry 0 keeps its -1, which is not a usable index, so loops over the columns must start at 1
    // as readRates does.
    std::vector<int> columnRow(header.size(), -1);
    for (std::size_t c = 1; c < header.size(); ++c) {
        const std::string_view name = header[c];
        if (name.empty()) return fail("column " + formatInteger(static_cast<long long>(c + 1)) + " has no name");
        const int row = rowByName(name);
        if (row < 0) {
            // These two would be refused as unknown anyway; the branch only gives a message that
            // fits a name the user may know from elsewhere in the model.
            if (sameLetters(name, "PI") || sameLetters(name, "ALPHA")) {
                return fail("column \"" + quoteExcerpt(name) + "\": the simulator does not draw " + std::string(name) +
                            "; the columns are " + knownRowList());
            }
            return fail("unknown column \"" + quoteExcerpt(name) + "\"; the columns are " + knownRowList());
        }
        // given doubles as the set of names seen so far, so rates must come in with no row marked.
        // As names are matched without regard to case, "srv-c" after "SRV-C" counts as a repeat.
        if (rates.given[static_cast<std::size_t>(row)])
            return fail("column " + std::string(kRateRowNames[static_cast<std::size_t>(row)]) + " is named twice");
        rates.given[static_cast<std::size_t>(row)] = true;
        columnRow[c] = row;
    }
    return columnRow;
}

// The years: every line after the header that is not blank, with a value for each column, its
// year one after the previous one. Sets the first year and the number of years.
Result<std::vector<YearLine>> readYearLines(const std::vector<std::string>& lines, std::size_t headerAt,
                                            std::size_t columns, const std::string& fileName, YearlyRates& rates) {
    auto fail = [&](long line, std::string message) { return Error{std::move(message), fileName, line}; };
    std::vector<YearLine> yearLines;
    for (std::size_t i = headerAt + 1; i < lines.size(); ++i) {
        // Blank lines are passed over anywhere, yet still count in lineNo, so errors point to the
        // line as an editor numbers it. A line of bare commas is not blank and goes on to the
        // checks.
        if (trimmed(lines[i]).empty()) continue;
        const long lineNo = static_cast<long>(i + 1);
        std::vector<std::string_view> cells = fields(lines[i]);
        if (cells.size() != columns) {
            return fail(lineNo, "the line has " + formatInteger(static_cast<long long>(cells.size())) +
                                    " values; the header names " + formatInteger(static_cast<long long>(columns)) +
                                    " columns");
        }
        auto year = exactNumber(cells[0]);
        // The bound has to be tested before the cast below, which is undefined for a value that
        // long long cannot hold. A NaN is refused too, since it differs from its own floor.
        if (!year || *year != std::floor(*year) || std::fabs(*year) > 1e9) {
            return fail(lineNo, "column year: \"" + quoteExcerpt(cells[0]) + "\" is not a whole year");
        }
        const auto y = static_cast<long long>(*year);
        if (yearLines.empty()) {
            // The first line fixes the start, and each later year is compared with the start plus
            // the lines read so far: after 2001 and 2002 two lines are held, so only 2001 + 2 =
            // 2003 is accepted.
            rates.firstYear = y;
        } else if (y != rates.firstYear + static_cast<long long>(yearLines.size())) {
            return fail(lineNo, "column year: " + formatInteger(y) + " does not follow " +
                                    formatInteger(rates.firstYear + static_cast<long long>(yearLines.size()) - 1) +
                                    "; give every study year once, in order");
        }
        // Tested before the line is added, so line number kMaxRateYears still gets in and the next
        // one fails.
        if (static_cast<int>(yearLines.size()) >= kMaxRateYears) {
            return fail(lineNo, "more than " + formatInteger(kMaxRateYears) + " years");
        }
        yearLines.push_back({lineNo, std::move(cells)});
    }
    if (yearLines.empty()) return fail(static_cast<long>(headerAt + 1), "the file names its columns but gives no year");
    rates.years = static_cast<int>(yearLines.size());
    return yearLines;
}

// Each given row's rate in each year, from 0 to 1; the last year of an interval row may be
// empty (or NA), as no interval follows it.
Status readRates(const std::vector<YearLine>& yearLines, const std::vector<int>& columnRow,
                 const std::string& fileName, YearlyRates& rates) {
    // One slot per year is made before any cell is read, so the indexed writes below stay in range
    // and a last cell that is skipped keeps the value 0.
    for (int r = 0; r < kRateRowCount; ++r) {
        if (rates.given[static_cast<std::size_t>(r)])
            rates.values[static_cast<std::size_t>(r)].assign(yearLines.size(), 0.0);
    }
    for (std::size_t t = 0; t < yearLines.size(); ++t) {
        const YearLine& yl = yearLines[t];
        auto fail = [&](std::string message) { return Error{std::move(message), fileName, yl.line}; };
        const std::string yearName = formatInteger(rates.firstYear + static_cast<long long>(t));
        for (std::size_t c = 1; c < columnRow.size(); ++c) {
            const int row = columnRow[c];
            const std::string where = "column " + std::string(kRateRowNames[static_cast<std::size_t>(row)]) +
                                      " (year " + yearName + "): ";
            const std::string_view cell = yl.cells[c];
            // With the years 2001 to 2003 this holds for an interval row at t = 2 only. It merely
            // allows the cell to be empty: a number written there is still parsed and must be a
            // rate.
            const bool unused = isIntervalRateRow(row) && t + 1 == yearLines.size();
            if (unused && (cell.empty() || sameLetters(cell, "NA"))) continue;
            if (cell.empty() || sameLetters(cell, "NA")) {
                return fail(where + "the value is missing" +
                            (isIntervalRateRow(row) ? " (only the last year of an interval row may be empty)" : ""));
            }
            // The range test below is a negated "inside" test, so that a NaN, for which both
            // comparisons are false, would be refused as well.
            auto value = parseNumberText(cell);
            if (!value) return fail(where + value.error().message);
            // The cell as written: 1.0000000001 rounded for display would read as the rate 1.
            if (!(*value >= 0 && *value <= 1))
                return fail(where + quoteExcerpt(cell) + " is not a rate from 0 to 1");
            rates.values[static_cast<std::size_t>(row)][t] = *value;
        }
    }
    return success();
}

}  // namespace

// A file with no column but the year is accepted, and this then returns an empty string.
std::string YearlyRates::givenRowNames() const {
    std::string s;
    for (int r = 0; r < kRateRowCount; ++r) {
        if (!given[static_cast<std::size_t>(r)]) continue;
        if (!s.empty()) s += ", ";
        s += kRateRowNames[static_cast<std::size_t>(r)];
    }
    return s;
}

Result<YearlyRates> parseYearlyRates(std::string_view text, const std::string& fileName) {
    // The header and the cells of every YearLine point into these strings, so the vector must stay
    // alive and unchanged until readRates has returned.
    const std::vector<std::string> lines = splitLines(text);
    // The header: the first line that is not blank.
    std::size_t at = 0;
    while (at < lines.size() && trimmed(lines[at]).empty()) ++at;
    if (at == lines.size())
        return Error{"the file is empty; its first line names the columns (year,SRV-C,...)", fileName, 0};
    const std::vector<std::string_view> header = fields(lines[at]);

    YearlyRates rates;
    auto columnRow = readHeader(header, static_cast<long>(at + 1), fileName, rates);
    if (!columnRow) return columnRow.error();
    auto yearLines = readYearLines(lines, at, header.size(), fileName, rates);
    if (!yearLines) return yearLines.error();
    if (Status read = readRates(*yearLines, *columnRow, fileName, rates); !read) return read.error();
    return rates;
}

Result<YearlyRates> readYearlyRates(const std::filesystem::path& path) {
    auto text = readRegularFile(path, kMaxRatesFileBytes);
    if (!text) return text.error();
    return parseYearlyRates(*text, path.string());
}

}  // namespace kv
