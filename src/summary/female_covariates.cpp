/*
 * Reads covariate tables and an ID list from CSV text, joins their values to the females' capture
 * histories and writes the result as history lines. The two parsers check the text;
 * joinFemaleCovariates then matches records to IDs by line position and fills gaps, renumbers
 * categories, scales and groups, in that order, since each step works on the values the one before
 * left. Each female's values sit in one flat array, covariate c in year j at c * Y + j, with NaN
 * where there is none. joinFemaleCovariateFiles puts the file reading around the join, and
 * femaleHistoryText turns its result into text.
 */
#include "summary/female_covariates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "common/file_limits.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "summary/history_lines.h"

namespace kv {

namespace {

// Marks a year without a value. NaN is unequal even to itself, so the code tests for it with
// std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    // The view still points into the caller's text; csvCells copies it before clearing the cell it
    // came from.
    return s;
}

// The cells of a CSV line: commas separate, a cell in double quotes may hold commas ("" is one
// quote), blanks around a cell are dropped.
std::vector<std::string> csvCells(std::string_view line) {
    std::vector<std::string> out;
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The doubled quote is tested before the closing one, otherwise the first of the pair
            // would end the quoted part.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            // A quote may open anywhere in a cell, so blanks before it do no harm: the line a,
            // "b,c" , gives the three cells a, then b,c and an empty one.
            quoted = true;
        } else if (c == ',') {
            out.push_back(std::string(trim(cell)));
            cell.clear();
        } else {
            cell += c;
        }
    }
    // The last cell has no comma after it. An empty line therefore gives one empty cell, and a
    // trailing comma adds one.
    out.push_back(std::string(trim(cell)));
    return out;
}

bool isName(std::string_view w) {
    // Names are later written between blanks, "/" and ";" in the history text, so a name holding
    // one of these could not be told from the separators.
    if (w.empty() || !((w[0] >= 'A' && w[0] <= 'Z') || (w[0] >= 'a' && w[0] <= 'z'))) return false;
    return std::all_of(w.begin(), w.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

// Folds ASCII letters only. It serves the header words id, year and line; covariate names and IDs
// stay case-sensitive.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string valueText(double v) {
    // to_chars without a precision writes the shortest text that reads back as the same double,
    // 0.1 as "0.1", and that fits in 32 characters.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : formatNumber(v);
}

}  // namespace

Result<FemaleCovariateFile> parseFemaleCovariates(std::string_view text, std::string_view fileName) {
    FemaleCovariateFile f;
    f.fileName = std::string(fileName);
    const std::vector<std::string> lines = splitLines(text);
    std::size_t k = 0;
    while (k < lines.size() && trim(lines[k]).empty()) ++k;
    if (k == lines.size())
        return Error{"the covariate file is empty: a header such as id,injury or id,year,injury is expected", f.fileName, 0};
    // k counts from 0, reported line numbers from 1.
    const long headerLine = static_cast<long>(k) + 1;
    const std::vector<std::string> head = csvCells(lines[k]);
    if (head.empty() || lower(head[0]) != "id")
        return Error{"the first column must be 'id' (the IDs of the histories' IDs file)", f.fileName, headerLine};
    // Only the second column can make the file by-year. With the header id,injury,year the last
    // column is an ordinary covariate called year.
    f.byYear = head.size() > 1 && lower(head[1]) == "year";
    const std::size_t first = f.byYear ? 2 : 1;
    if (head.size() <= first)
        return Error{"the header names no covariate after " + std::string(f.byYear ? "id,year" : "id"), f.fileName,
                     headerLine};
    std::set<std::string> seen;
    for (std::size_t j = first; j < head.size(); ++j) {
        if (!isName(head[j]))
            return Error{"column " + std::to_string(j + 1) + ": '" + quoteExcerpt(head[j]) +
                             "' is not a covariate name (a letter, then letters, digits, '_' and '.')",
                         f.fileName, headerLine};
        // The comparison is exact, so Injury and injury are two names.
        if (!seen.insert(head[j]).second)
            return Error{"the column name '" + head[j] + "' appears twice", f.fileName, headerLine};
        f.names.push_back(head[j]);
    }
    // The line on which each ID and year was first given. A by-year file may repeat an ID with
    // another year; a file without years may hold it once.
    std::map<std::pair<std::string, long long>, long> keyLine;
    std::vector<std::vector<std::string>> cells;  // each row's value cells, for the second pass
    for (++k; k < lines.size(); ++k) {
        const long lineNo = static_cast<long>(k) + 1;
        if (trim(lines[k]).empty()) continue;
        std::vector<std::string> row = csvCells(lines[k]);
        // Rows as wide as the header let the code below index row[1] and each value cell without
        // further checks.
        if (row.size() != head.size())
            return Error{std::to_string(head.size()) + " cells expected as in the header, " + std::to_string(row.size()) +
                             " found",
                         f.fileName, lineNo};
        FemaleCovariateFile::Row r;
        r.id = row[0];
        r.line = lineNo;
        if (r.id.empty()) return Error{"the ID is empty", f.fileName, lineNo};
        if (f.byYear) {
            auto y = exactNumber(row[1]);
            // The range is tested before the cast, and the negated form also turns away NaN.
            // 1998.5 fails the last test.
            if (!y || !(*y >= -100000 && *y <= 100000) || *y != std::trunc(*y))
                return Error{"the year '" + quoteExcerpt(row[1]) + "' is not a whole number", f.fileName, lineNo};
            r.year = static_cast<long long>(*y);
        }
        if (auto [at, added] = keyLine.emplace(std::make_pair(r.id, r.year), lineNo); !added)
            return Error{"the ID '" + quoteExcerpt(r.id) + "'" + (f.byYear ? " with year " + std::to_string(r.year) : "") +
                             " appears twice (also on line " + std::to_string(at->second) + ")",
                         f.fileName, lineNo};
        // The row and its cells are stored together, so cells[i] belongs to f.rows[i]. Moving r
        // comes last because the duplicate test still needs its ID.
        f.rows.push_back(std::move(r));
        cells.emplace_back(std::make_move_iterator(row.begin() + static_cast<std::ptrdiff_t>(first)),
                           std::make_move_iterator(row.end()));
    }
    // A column with a value that is not a number is a category.
    auto known = [](const std::string& c) { return !(c.empty() || c == "NA" || c == "na"); };
    // The type of a column is known only once all its rows are read, hence the second pass. One
    // word decides for the whole column: with 1, 2 and x, the 1 and 2 become categories too. Cells
    // that are empty or NA do not count.
    f.categorical.assign(f.names.size(), false);
    for (std::size_t j = 0; j < f.names.size(); ++j)
        for (const auto& row : cells)
            if (known(row[j]) && !exactNumber(row[j])) f.categorical[j] = true;
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
        FemaleCovariateFile::Row& r = f.rows[i];
        for (std::size_t j = 0; j < f.names.size(); ++j) {
            const std::string& c = cells[i][j];
            // Both lists get a slot for each covariate, known or not, so that index j matches
            // f.names. At most one of the two is then filled.
            r.values.emplace_back();
            r.texts.emplace_back();
            if (!known(c)) continue;
            if (!f.categorical[j]) {
                r.values.back() = exactNumber(c);
                continue;
            }
            const bool word = std::all_of(c.begin(), c.end(), [](char x) {
                return (x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') || (x >= '0' && x <= '9') || x == '_' ||
                       x == '.' || x == '-';
            });
            // A lone "." is refused because femaleHistoryText writes it for a year without a
            // value.
            if (!word || c == ".")
                return Error{"ID '" + quoteExcerpt(r.id) + "', column " + f.names[j] + ": '" + quoteExcerpt(c) +
                                 "' is neither a number nor a category (a category is written with letters, digits, "
                                 "'_', '.' and '-'; leave the cell empty or write NA for a value not known)",
                             f.fileName, r.line};
            r.texts.back() = c;
        }
    }
    return f;
}

Result<std::vector<std::string>> parseHistoryIds(std::string_view text, std::string_view fileName) {
    const std::vector<std::string> lines = splitLines(text);
    std::vector<std::string> ids;
    std::map<std::string, long> seen;
    // The first line that is not blank must be the header; a text with blank lines only gives an
    // empty list and no error.
    bool header = true;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const long lineNo = static_cast<long>(k) + 1;
        if (trim(lines[k]).empty()) continue;
        const std::vector<std::string> row = csvCells(lines[k]);
        if (header) {
            header = false;
            if (row.size() != 2 || lower(row[0]) != "line" || lower(row[1]) != "id")
                return Error{"the IDs file's header must be line,id", std::string(fileName), lineNo};
            continue;
        }
        if (row.size() != 2) return Error{"2 cells expected (line,id), " + std::to_string(row.size()) + " found",
                                          std::string(fileName), lineNo};
        auto n = exactNumber(row[0]);
        // The bounds protect both the cast and the resize below, which grows the list up to the
        // line number.
        if (!n || !(*n >= 1 && *n <= 1e9) || *n != std::trunc(*n))
            return Error{"the line '" + quoteExcerpt(row[0]) + "' is not a line number", std::string(fileName), lineNo};
        // An empty ID may repeat, since several histories can be without one.
        if (auto [at, added] = seen.emplace(row[1], lineNo); !added && !row[1].empty())
            return Error{"the ID '" + quoteExcerpt(row[1]) + "' appears twice (also on line " +
                             std::to_string(at->second) + ")",
                         std::string(fileName), lineNo};
        const std::size_t at = static_cast<std::size_t>(*n) - 1;
        // Rows may come in any order, and lines not named stay empty: 3,B then 1,A gives A, an
        // empty ID, B.
        if (ids.size() <= at) ids.resize(at + 1);
        ids[at] = row[1];
    }
    return ids;
}

Result<FemaleHistories> joinFemaleCovariates(const std::vector<std::string_view>& records,
                                             const std::vector<std::string>& ids, std::string_view dataName,
                                             const std::vector<FemaleCovariateFile>& files,
                                             const ConversionSettings& settings,
                                             const FemaleCovariateOptions& options) {
    FemaleHistories out;
    const int Y = static_cast<int>(settings.years);
    out.years = Y;
    // A negative year count becomes 0 before the change to an unsigned type, where it would turn
    // into a huge size.
    const std::size_t Yz = static_cast<std::size_t>(std::max(Y, 0));
    // The names, each from one file.
    struct Source {
        // Points into the caller's `files`, which outlives this call.
        const FemaleCovariateFile* file;
        std::size_t column;
    };
    std::vector<Source> sources;
    std::map<std::string, std::string> nameFile;
    // A first year given in the options wins over the years found in the files.
    std::optional<long long> firstYear = options.firstYear;
    for (const FemaleCovariateFile& f : files) {
        for (std::size_t j = 0; j < f.names.size(); ++j) {
            if (auto [at, added] = nameFile.emplace(f.names[j], f.fileName); !added)
                return Error{"the covariate '" + f.names[j] + "' is in " + at->second + " and in " + f.fileName,
                             f.fileName, 0};
            // names, byYear, sources, levels and later scales run in parallel: index c means the
            // same covariate in each.
            out.names.push_back(f.names[j]);
            out.byYear.push_back(f.byYear);
            sources.push_back({&f, j});
            // A category's levels in byte order; its values are their indices.
            std::set<std::string> levels;
            if (j < f.categorical.size() && f.categorical[j])
                for (const auto& r : f.rows)
                    if (r.texts[j]) levels.insert(*r.texts[j]);
            // An empty list marks a numeric covariate, and later steps test for just that. A
            // categorical column always has at least one level, the word that made it categorical.
            out.levels.emplace_back(levels.begin(), levels.end());
        }
        // All by-year files share one first year. If one starts in 1990 and another in 1992, the
        // first year is 1990 and the values for 1992 go to study year 3.
        if (f.byYear && !options.firstYear)
            for (const auto& r : f.rows) firstYear = firstYear ? std::min(*firstYear, r.year) : r.year;
    }
    const std::size_t C = out.names.size();
    // Each ID's values: [c * Y + j], NaN where not given.
    std::map<std::string, std::vector<double>> byId;
    for (std::size_t c = 0; c < C; ++c) {
        const Source& s = sources[c];
        for (const auto& r : s.file->rows) {
            // An ID met for the first time gets a block of NaN for all covariates; rows from other
            // files or years then fill their own places in it.
            std::vector<double>& v = byId.try_emplace(r.id, std::vector<double>(C * Yz, kNaN)).first->second;
            std::optional<double> x = r.values[s.column];
            if (const std::optional<std::string>& level = r.texts[s.column]) {
                const std::vector<std::string>& all = out.levels[c];
                // The levels are sorted and contain this one, so lower_bound lands exactly on it:
                // with adult and calf, calf becomes 1.
                x = static_cast<double>(std::lower_bound(all.begin(), all.end(), *level) - all.begin());
            }
            if (!x) continue;
            if (!s.file->byYear) {
                // A fixed value is copied to every year, so that later steps can treat both sorts
                // of covariate alike.
                for (std::size_t j = 0; j < Yz; ++j) v[c * Yz + j] = *x;
            } else {
                // firstYear is set at this point: either the options gave it, or the scan above
                // took it from this file's rows.
                const long long j = r.year - *firstYear;
                // Years outside the study are passed over: with first year 1990 and 5 years, 1990
                // to 1994 are kept.
                if (j >= 0 && j < Y) v[c * Yz + static_cast<std::size_t>(j)] = *x;
            }
        }
    }
    // The histories, one per record seen, with their IDs' values.
    std::set<std::string> used;
    std::vector<std::string> missing;
    long long missingCount = 0;
    std::vector<FemaleHistoryLine> females;
    std::vector<std::size_t> recordOf;  // per female, her record
    std::vector<std::string> errors;
    std::string errorFile;  // the file of the first missing value's covariate
    ConversionSettings one = settings;
    for (std::size_t n = 0; n < records.size(); ++n) {
        // Records are grouped one at a time, so each female keeps her link to her ID; identical
        // ones are merged only at the end.
        auto group = groupHistories({records[n]}, one);
        if (!group) return Error{group.error().message, std::string(dataName), static_cast<long>(n) + 1};
        // A record that yields no history needs no covariates and is not counted as missing.
        if (group->empty()) continue;
        const std::string id = n < ids.size() ? ids[n] : std::string();
        auto it = id.empty() ? byId.end() : byId.find(id);
        if (it == byId.end()) {
            ++missingCount;
            // Only five examples are kept for the message, while the loop goes on to get the full
            // count.
            if (missing.size() < 5) missing.push_back(id.empty() ? "line " + std::to_string(n + 1) + " (no ID)" : id);
            continue;
        }
        used.insert(id);
        FemaleHistoryLine h;
        h.years = group->front().years;
        h.count = group->front().count;
        h.values = it->second;
        // The index of her first sighting.
        std::size_t f = 0;
        while (f < Yz && h.years[f] == 0) ++f;
        for (std::size_t c = 0; c < C; ++c) {
            // Values before the first sighting are erased, even known ones. Otherwise two females
            // who agree from their first sighting on would not fall into one line, and the scales
            // would take in years the model does not use.
            for (std::size_t j = 0; j < f; ++j) h.values[c * Yz + j] = kNaN;
            for (std::size_t j = f; j < Yz; ++j) {
                double& v = h.values[c * Yz + j];
                if (!std::isnan(v)) continue;
                const std::string year = firstYear && out.byYear[c] ? std::to_string(*firstYear + static_cast<long long>(j))
                                                                   : "study year " + std::to_string(j + 1);
                // Years run upwards, so a filled value is itself carried on: 4, missing, missing
                // becomes 4, 4, 4 and counts as two filled. A missing value at the first sighting
                // has nothing before it and is an error, so the join fails even though later years
                // copy the NaN.
                if (options.fillLast && j > f) {
                    v = h.values[c * Yz + j - 1];
                    ++out.filled;
                } else if (errors.size() < 10) {
                    if (errors.empty()) errorFile = nameFile[out.names[c]];
                    errors.push_back("ID '" + id + "': " + out.names[c] + " is not known in " + year +
                                     (j == f ? " (her first sighting)" : "") +
                                     (options.fillLast && j == f ? "; --fill last cannot fill the first sighting's value"
                                                                 : (options.fillLast ? "" : "; give it, or --fill last to carry her last value forward")));
                }
            }
        }
        // Pushed together with recordOf, so that the same index leads from a female back to her
        // record.
        females.push_back(std::move(h));
        recordOf.push_back(n);
    }
    // Females without covariates are reported ahead of gaps in the values, since their rows have
    // to be supplied first.
    if (missingCount > 0) {
        std::string list;
        for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
        return Error{std::to_string(missingCount) + " histories have no covariates (no row in the covariate files for " +
                         "their ID): " + list + (missingCount > static_cast<long long>(missing.size()) ? ", ..." : ""),
                     std::string(dataName), 0};
    }
    if (!errors.empty()) {
        std::string all;
        for (const std::string& e : errors) all += (all.empty() ? "" : "; ") + e;
        return Error{all, errorFile, 0};
    }
    std::size_t unused = 0;
    // Rows without a matching female give only a note, unlike a history without a row, which is an
    // error.
    for (const auto& [id, v] : byId) unused += used.count(id) ? 0 : 1;
    if (unused > 0)
        out.notes.push_back(std::to_string(unused) + " IDs of the covariate files match no female seen in " +
                            std::string(dataName) + " and are not used");
    if (out.filled > 0)
        out.notes.push_back(std::to_string(out.filled) + " missing values filled with the female's last known value");
    // A category keeps the levels its females use, renumbered in the same order.
    for (std::size_t c = 0; c < C; ++c) {
        if (out.levels[c].empty()) continue;
        // Counts use only from the first sighting on, as earlier years are NaN by now. If a, b and
        // c are the levels and b is unused, a stays 0 and c moves from 2 to 1.
        std::vector<bool> usedLevel(out.levels[c].size(), false);
        for (const FemaleHistoryLine& h : females)
            for (std::size_t j = 0; j < Yz; ++j)
                if (const double v = h.values[c * Yz + j]; !std::isnan(v)) usedLevel[static_cast<std::size_t>(v)] = true;
        std::vector<std::string> kept;
        // Maps an old index to its new one. Entries of unused levels stay NaN and are never looked
        // up.
        std::vector<double> renumbered(out.levels[c].size(), kNaN);
        for (std::size_t k = 0; k < usedLevel.size(); ++k)
            if (usedLevel[k]) {
                renumbered[k] = static_cast<double>(kept.size());
                kept.push_back(out.levels[c][k]);
            }
        for (FemaleHistoryLine& h : females)
            for (std::size_t j = 0; j < Yz; ++j)
                if (double& v = h.values[c * Yz + j]; !std::isnan(v)) v = renumbered[static_cast<std::size_t>(v)];
        out.levels[c] = std::move(kept);
    }
    // Scales over the values the model uses: a fixed value once per female, a by-year value in
    // each year from her first sighting on. A category is not scaled.
    for (std::size_t c = 0; c < C; ++c) {
        const bool category = !out.levels[c].empty();
        double sum = 0, sum2 = 0, count = 0, lo = 0, hi = 0;
        for (const FemaleHistoryLine& h : females)
            for (std::size_t j = 0; j < Yz; ++j) {
                const double v = h.values[c * Yz + j];
                if (std::isnan(v)) continue;
                // The first value found starts both bounds; 0 as a start would widen the range of
                // a covariate that never comes near it.
                if (count == 0) lo = hi = v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                sum += v;
                sum2 += v * v;
                count += 1;
                // A fixed value is the same in each year, so one is enough. Taking them all would
                // give females first seen early more weight in the mean.
                if (!out.byYear[c]) break;
            }
        // Tested on the values before scaling, so that the message can show the value itself, or
        // use it as an index into a category's levels. Without any values the test is skipped.
        if (count > 0 && lo == hi)
            return Error{"the covariate '" + out.names[c] + "' has the single value " +
                             (category ? out.levels[c][static_cast<std::size_t>(lo)] : formatNumber(lo)) +
                             " for every female: it cannot be estimated; leave it out",
                         nameFile[out.names[c]], 0};
        CovariateScale s;
        s.name = out.names[c];
        // Categories must stay unscaled because their values are indices, which femaleHistoryText
        // turns back into words.
        s.standardised = options.standardise && !category && !options.asWritten.count(s.name);
        if (s.standardised && count > 1) {
            s.mean = sum / count;
            // The sample standard deviation, dividing by count - 1. For 1, 2 and 3 the sum is 6
            // and the sum of squares 14, so the mean is 2 and sd the root of (14 - 12) / 2 = 1.
            // The max keeps rounding from putting a negative number under the root.
            s.sd = std::sqrt(std::max(0.0, (sum2 - count * s.mean * s.mean) / (count - 1)));
            // Rounding can bring the result to 0 for values that hardly differ; 1 avoids a
            // division by zero below.
            if (!(s.sd > 0)) s.sd = 1;
        } else {
            // With mean 0 and sd 1 the shared formula below leaves the values as they are.
            s.mean = 0;
            s.sd = 1;
        }
        out.scales.push_back(s);
        for (FemaleHistoryLine& h : females)
            for (std::size_t j = 0; j < Yz; ++j) {
                double& v = h.values[c * Yz + j];
                if (!std::isnan(v)) v = (v - s.mean) / s.sd;
            }
    }
    // Identical histories with identical values: one line.
    auto key = [](const FemaleHistoryLine& h) {
        std::size_t f = 0;
        while (f < h.years.size() && h.years[f] == 0) ++f;
        std::vector<double> v = h.values;
        // NaN has no place in an ordering, so a map key holding it would break the map's rules.
        // Minus infinity takes its place in the key and is turned back when the lines are built.
        for (double& x : v)
            if (std::isnan(x)) x = -std::numeric_limits<double>::infinity();
        // The first sighting leads the key, so the lines come out sorted by it, then by history,
        // then by values.
        return std::make_tuple(f, h.years, v);
    };
    std::map<decltype(key(FemaleHistoryLine{})), double> grouped;
    for (const FemaleHistoryLine& h : females) grouped[key(h)] += h.count;
    std::map<decltype(key(FemaleHistoryLine{})), long> indexOf;
    for (const auto& [k, count] : grouped) {
        // Taken before push_back, when the size equals the index the new line will get.
        indexOf.emplace(k, static_cast<long>(out.lines.size()));
        FemaleHistoryLine h;
        h.years = std::get<1>(k);
        h.values = std::get<2>(k);
        for (double& x : h.values)
            if (std::isinf(x)) x = kNaN;
        h.count = count;
        out.lines.push_back(std::move(h));
    }
    // -1 stays for records that gave no history.
    out.lineOfRecord.assign(records.size(), -1);
    // The key is worked out again from the female's values, so they must not change after the
    // grouping above, or at() would not find it.
    for (std::size_t i = 0; i < females.size(); ++i) out.lineOfRecord[recordOf[i]] = indexOf.at(key(females[i]));
    return out;
}

Result<FemaleHistories> joinFemaleCovariateFiles(const std::filesystem::path& data, const std::filesystem::path& idsPath,
                                                 const std::vector<FemaleCovariateFile>& files, int years,
                                                 const FemaleCovariateOptions& options) {
    auto text = readRegularFile(data, kMaxCaptureFileBytes);
    if (!text) return text.error();
    auto idsText = readRegularFile(idsPath, kMaxCovariateFileBytes);
    // The IDs file's own error is wrapped in one that says which data file needs it and what it
    // must hold.
    if (!idsText)
        return Error{"the IDs of " + data.string() + " are needed in " + idsPath.string() +
                         " (line,id; the sightings import writes it): " + idsText.error().describe(),
                     "", 0};
    auto ids = parseHistoryIds(*idsText, idsPath.string());
    if (!ids) return ids.error();
    const std::vector<std::string> lines = splitLines(*text);
    // The views point into `lines`, which has to live until the join is done. Position matters
    // too: record n is matched with the ID given for line n + 1.
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    // Only the number of years is set; the other conversion settings keep their defaults.
    ConversionSettings settings;
    settings.years = years;
    return joinFemaleCovariates(records, *ids, data.string(), files, settings, options);
}

std::string femaleHistoryText(const FemaleHistories& histories, bool weights) {
    std::string out = "individual covariates";
    for (const std::string& n : histories.names) out += " " + n;
    out += ";\r\n";
    const std::size_t Y = static_cast<std::size_t>(histories.years);
    for (const FemaleHistoryLine& h : histories.lines) {
        std::string line = historyLineText(HistoryGroup{h.years, h.count}, weights);
        // The closing ";" is taken off so that the covariates can follow on the same statement,
        // and is put back after the last one.
        if (!line.empty() && line.back() == ';') line.pop_back();
        std::size_t f = 0;
        while (f < Y && h.years[f] == 0) ++f;
        for (std::size_t c = 0; c < histories.names.size(); ++c) {
            line += " / " + histories.names[c];
            const std::vector<std::string>* levels =
                c < histories.levels.size() && !histories.levels[c].empty() ? &histories.levels[c] : nullptr;
            auto text = [&](double v) {
                // For a category the value is an index into its levels; a number is written as
                // stored, after any scaling.
                return levels ? (*levels)[static_cast<std::size_t>(v)] : valueText(v);
            };
            if (!histories.byYear[c]) {
                // Read at the first sighting, since earlier years hold NaN. The min keeps the
                // index inside this covariate's years if a history has no sighting.
                line += " " + text(h.values[c * Y + std::min(f, Y - 1)]);
                continue;
            }
            // A by-year covariate writes one entry for each study year. With four years and a
            // first sighting in the third, age could read "/ age . . 3 4".
            for (std::size_t j = 0; j < Y; ++j) {
                const double v = h.values[c * Y + j];
                line += std::isnan(v) ? std::string(" .") : " " + text(v);
            }
        }
        out += line + ";\r\n";
    }
    return out;
}

}  // namespace kv
