/*
 * Turns an ImportResult into the three texts an import leaves behind and writes them to disk. The
 * history text and the ID list walk the same animals vector in order, which ties each history line
 * to its animal. The report is built by helpers that append their sections to one shared string,
 * so their call order is the order on the page. writeImportFiles checks the paths before it writes
 * anything, then writes the histories, the IDs and the report, stopping at the first failure.
 */
#include "sightings/sightings_output.h"

#include <array>
#include <algorithm>
#include <system_error>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace {

// Adds ".0" to a number written with neither a point nor an exponent, so "3" becomes "3.0" while
// "2.5" stays as it is. Without the point a whole-number weight would not switch the weights
// column on.
std::string weightText(double w) {
    std::string t = formatNumber(w);
    if (t.find('.') == std::string::npos && t.find('e') == std::string::npos) t += ".0";
    return t;
}

// Quotes a cell that holds a comma, a quote or a line break, or that starts or ends with a blank.
// Quotes inside are doubled: F"1 comes out as "F""1". The empty test comes first because front()
// and back() are undefined on an empty string.
std::string csvCell(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
        return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// lines holds only the first few line numbers and count the full total, so five lines with a count
// of 7 end in ", ..." and five with a count of 5 do not.
std::string lineList(const std::vector<long>& lines, long long count) {
    std::string out;
    for (long l : lines) out += (out.empty() ? "" : ", ") + formatInteger(l);
    if (count > static_cast<long long>(lines.size())) out += ", ...";
    return out;
}

// The report lists at most this many entries of a kind, then says how many more there are.
constexpr std::size_t kListedEntries = 50;

template <typename List, typename Line>
void listEntries(std::string& t, const List& list, Line entryLine) {
    std::size_t shown = 0;
    for (const auto& entry : list) {
        // The test sees the count before this entry, so exactly 50 entries print in full with no
        // closing line, and 51 print 50 followed by "... and 1 more".
        if (shown++ == kListedEntries) {
            t += "  ... and " + formatInteger(static_cast<long long>(list.size() - kListedEntries)) + " more\n";
            return;
        }
        t += entryLine(entry) + "\n";
    }
}

// The no-calf values with the values left out added, as --calf-no takes them.
std::string calfNoWith(const std::vector<std::string>& calfNo, const std::vector<std::string>& more) {
    std::string out;
    for (const std::string& v : calfNo) out += (out.empty() ? "" : ",") + v;
    for (const std::string& v : more) out += "," + v;
    return out;
}

// equivalent() compares the files themselves and so sees through links, but it can only say yes
// for files that exist. An output not written yet falls through to the second test, which resolves
// the existing part of each path and normalizes the rest, so "/d/x/../a.txt" and "/d/a.txt" match
// when x is no link.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace

std::string captureHistoryText(const ImportResult& result) {
    // The weights column is all or nothing: one animal with a weight gives every line one, and
    // animals without get 1.0, a history that stands for one female.
    const bool weights = std::any_of(result.animals.begin(), result.animals.end(),
                                     [](const AnimalHistory& a) { return a.weight.has_value(); });
    std::string out;
    // Two letters a year plus 8 bytes for the blank, a short weight and CR LF: 10 years reserve 28
    // bytes an animal. It is only an estimate, and longer weights make the string grow.
    out.reserve(result.animals.size() * (static_cast<std::size_t>(2 * result.yearCount()) + 8));
    for (const AnimalHistory& a : result.animals) {
        out += a.history;
        out += ' ';
        if (weights) out += weightText(a.weight.value_or(1.0));
        out += "\r\n";
    }
    return out;
}

std::string historyIdsCsv(const ImportResult& result) {
    std::string out = "line,id\r\n";
    // Counts history lines from 1, leaving out this file's own header row. Sorting or skipping
    // animals here but not in captureHistoryText would attach IDs to the wrong histories.
    long line = 0;
    for (const AnimalHistory& a : result.animals) out += formatInteger(++line) + "," + csvCell(a.id) + "\r\n";
    return out;
}

// stem() drops only the last extension, so "a.b.txt" gives "a.b.ids.csv"; replace_filename keeps
// the folder.
std::filesystem::path idsPathFor(const std::filesystem::path& histories) {
    std::filesystem::path p = histories;
    return p.replace_filename(histories.stem().string() + ".ids.csv");
}

std::filesystem::path reportPathFor(const std::filesystem::path& histories) {
    std::filesystem::path p = histories;
    return p.replace_filename(histories.stem().string() + ".report.txt");
}

namespace {

void addLine(std::string& t, const std::string& s) { t += s + "\n"; }

// The file read, the occasions and the study years.
void reportSettings(std::string& t, const ImportResult& r, const ImportOptions& o, const ImportFiles& files) {
    addLine(t, "Sightings import");
    addLine(t, "  sightings: " + files.sightings.string() + " (" +
                   (r.format.encoding == TableEncoding::Utf8 ? "UTF-8" : "Latin-1") + ", " +
                   delimiterName(r.format.delimiter) + "-separated)");
    if (o.dateColumn >= 0) {
        std::string s = "  occasions: " + formatOccasionWindows(o.windows);
        if (areDefaultOccasionWindows(o.windows)) s += " (the default: the two halves of the calendar year)";
        if (seasonCrossesYearEnd(o.windows))
            s += std::string(" (the season crosses the year end and counts in the year it ") +
                 (o.seasonYear == SeasonYear::YearItEnds ? "ends)" : "starts)");
        addLine(t, s);
    } else {
        addLine(t, "  occasions: from the year and occasion columns");
    }
    if (r.yearCount() > 0) {
        addLine(t, "  study years: " + formatInteger(r.firstYear) + ".." + formatInteger(r.lastYear) + " (" +
                       formatInteger(r.yearCount()) +
                       (r.yearsFromData ? " years, from the data)" : " years, as given)"));
    }
    if (const std::vector<std::string> warnings = importWarnings(r, o); !warnings.empty()) {
        addLine(t, "");
        addLine(t, "Warnings:");
        for (const std::string& w : warnings) addLine(t, "  " + w);
    }
}

// The rows read, used and left out, by reason with their first lines and values.
void reportRows(std::string& t, const ImportResult& r, const ImportOptions& o) {
    addLine(t, "");
    addLine(t, "Rows read: " + formatInteger(r.rowsRead) + " below the header" +
                   (r.blankLines ? " (" + formatInteger(r.blankLines) +
                                       (r.blankLines == 1 ? " blank line skipped)" : " blank lines skipped)")
                                 : ""));
    addLine(t, "Used: " + formatInteger(r.used) +
                   (r.mergedSightings ? " (" + formatInteger(r.mergedSightings) +
                                            " joined another sighting of the same animal on the same occasion)"
                                      : ""));
    addLine(t, "Left out: " + formatInteger(r.leftOutTotal()));
    // The index doubles as the LeftOutReason value, so the enumerators must stay numbered from 0
    // without gaps and kLeftOutReasonCount must grow with them; a reason beyond it would not be
    // listed.
    for (std::size_t i = 0; i < kLeftOutReasonCount; ++i) {
        const LeftOutCount& c = r.leftOut[i];
        if (c.count == 0) continue;
        std::string s = "  " + std::string(leftOutReasonText(static_cast<LeftOutReason>(i))) + ": " +
                        formatInteger(c.count) + " (line" + (c.count > 1 ? "s " : " ") +
                        lineList(c.firstLines, c.count) + ")";
        if (!c.firstValues.empty()) {
            s += "; values:";
            for (const std::string& v : c.firstValues) s += " \"" + v + "\"";
        }
        addLine(t, s);
        if (static_cast<LeftOutReason>(i) == LeftOutReason::UnknownCalf && !c.firstValues.empty())
            addLine(t, "    to keep such rows as seen without a calf, add their values to the no-calf values: "
                       "--calf-no " + calfNoWith(o.calfNo, c.firstValues) +
                           " (the window's \"no:\" box); --calf-yes counts them as with a calf");
    }
}

// The groups of IDs that differ only in case or blanks: merged, or kept apart.
void reportIdGroups(std::string& t, const ImportResult& r) {
    if (!r.mergedIds.empty()) {
        addLine(t, "");
        addLine(t, "IDs that differ only in case or blanks, merged: " +
                       formatInteger(static_cast<long long>(r.mergedIds.size())) +
                       (r.mergedIds.size() == 1 ? " group" : " groups") + ", each into its most used spelling:");
        listEntries(t, r.mergedIds, [](const MergedIds& m) {
            std::string s = "  \"" + m.into + "\" <-";
            for (const std::string& id : m.from) s += " \"" + id + "\"";
            return s;
        });
    }
    if (!r.likelySameIds.empty()) {
        addLine(t, "");
        addLine(t, "IDs that differ only in case or blanks, likely the same animal: " +
                       formatInteger(static_cast<long long>(r.likelySameIds.size())) +
                       (r.likelySameIds.size() == 1 ? " group" : " groups") +
                       ", kept apart (correct the table, or merge them with --merge-id-variants, in the window "
                       "\"merge IDs that differ only in case or blanks\"):");
        listEntries(t, r.likelySameIds, [](const std::vector<std::string>& group) {
            std::string s = " ";
            for (const std::string& id : group) s += " \"" + id + "\"";
            return s;
        });
    }
}

// What the rows say against each other: calf and no calf on one occasion, two weights, a calf in
// two years running.
void reportDisagreements(std::string& t, const ImportResult& r) {
    if (!r.calfDisagreements.empty()) {
        addLine(t, "");
        addLine(t, "Sightings of one occasion that disagree about the calf (the occasion counts as with a calf):");
        listEntries(t, r.calfDisagreements, [](const CalfDisagreement& d) {
            return "  " + d.id + " " + formatInteger(d.year) + " occasion " + formatInteger(d.occasion) +
                   ": calf on line " + formatInteger(d.calfLine) + ", no calf on line " + formatInteger(d.noCalfLine) +
                   (d.sameDay ? " (the same day)" : "");
        });
    }
    if (!r.weightDisagreements.empty()) {
        addLine(t, "");
        addLine(t, "Animals given two weights (the first is used):");
        listEntries(t, r.weightDisagreements, [](const WeightDisagreement& d) {
            return "  " + d.id + ": line " + formatInteger(d.firstLine) + " and line " + formatInteger(d.line);
        });
    }
    if (!r.calfInConsecutiveYears.empty()) {
        addLine(t, "");
        addLine(t, "Animals seen with a calf in two consecutive years (check the IDs and calf codes):");
        // The pair holds the later of the two years, so 2012 prints as "2011 and 2012".
        listEntries(t, r.calfInConsecutiveYears, [](const std::pair<std::string, int>& e) {
            return "  " + e.first + ": " + formatInteger(e.second - 1) + " and " + formatInteger(e.second);
        });
    }
}

// The histories' counts by year, and the files they were written to.
void reportHistories(std::string& t, const ImportResult& r, const ImportFiles& files) {
    addLine(t, "");
    addLine(t, "Histories: " + formatInteger(static_cast<long long>(r.animals.size())) + " females");
    if (r.yearCount() > 0) {
        addLine(t, "  year  females  with calf  occasion 1  occasion 2");
        // Right-aligns a number under its heading. The size test keeps the unsigned subtraction
        // from wrapping when the number is wider than the column; it is then printed whole.
        auto column = [](long long n, std::size_t width) {
            const std::string s = formatInteger(n);
            return std::string(s.size() < width ? width - s.size() : 0, ' ') + s;
        };
        for (int y = 0; y < r.yearCount(); ++y) {
            const auto u = static_cast<std::size_t>(y);
            // Missing occasion counts print as zeros, but femalesPerYear and withCalfPerYear are
            // indexed unchecked below and must hold an entry for each of the yearCount() years.
            const std::array<long long, 2> seen =
                u < r.seenPerOccasion.size() ? r.seenPerOccasion[u] : std::array<long long, 2>{};
            addLine(t, "  " + column(r.firstYear + y, 4) + "  " + column(r.femalesPerYear[u], 7) + "  " +
                           column(r.withCalfPerYear[u], 9) + "  " + column(seen[0], 10) + "  " +
                           column(seen[1], 10));
        }
    }
    addLine(t, "");
    // The same test on animals decides in writeImportFiles whether the histories and IDs are
    // written. The two must change together, or the report would name files that were not written.
    if (!r.animals.empty()) {
        addLine(t, "Capture histories: " + files.histories.string() + " (" + formatInteger(r.yearCount()) + " years)");
        addLine(t, "Their IDs, line by line: " + files.ids.string());
    } else {
        addLine(t, "No sighting was used: no capture-history file was written.");
    }
}

}  // namespace

std::string importReportText(const ImportResult& r, const ImportOptions& o, const ImportFiles& files) {
    std::string t;
    reportSettings(t, r, o, files);
    reportRows(t, r, o);
    reportIdGroups(t, r);
    reportDisagreements(t, r);
    reportHistories(t, r, files);
    return t;
}

Status writeImportFiles(const ImportResult& result, const ImportOptions& options, const ImportFiles& files) {
    const std::filesystem::path* written[] = {&files.histories, &files.ids, &files.report};
    // The loop finishes before the first write, so a refused name leaves the disk untouched.
    // Comparing each file with the ones before it covers the three pairs once: IDs with histories,
    // then the report with both.
    for (std::size_t i = 0; i < 3; ++i) {
        if (sameFile(*written[i], files.sightings))
            return Error{"would overwrite the sightings file", written[i]->string(), 0};
        for (std::size_t j = 0; j < i; ++j)
            if (sameFile(*written[i], *written[j]))
                return Error{"is named for two of the import's files", written[i]->string(), 0};
    }
    // Each file is whole on its own, but the set is not: if the IDs fail, the new histories stay
    // and no report is written. With no animals, histories and IDs files already at these paths
    // are left as they are.
    if (!result.animals.empty()) {
        Status s = writeFileAtomic(files.histories, captureHistoryText(result));
        if (!s) return s;
        s = writeFileAtomic(files.ids, historyIdsCsv(result));
        if (!s) return s;
    }
    return writeFileAtomic(files.report, importReportText(result, options, files));
}

}  // namespace kv
