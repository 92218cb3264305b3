/*
 * Reads a sightings table row by row and builds one history per animal, with two occasions a year,
 * plus counts of what was used and left out. importSightingsText leads: it checks the options,
 * lets SightingsReader put rows into animals' occasion cells or count them under a reason, settles
 * the study years, merges ID spellings if asked, and has addHistories turn cells into strings.
 * These steps share one ImportResult and keep that order, since the years fix the length of a
 * history. The parsers of windows, years and column names help prepare the options, and
 * importWarnings judges a finished result.
 */
#include "sightings/sightings_import.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include "common/numbers.h"
#include "common/file_limits.h"
#include "common/textfile.h"

namespace kv {

namespace {

// Blank means a space or a tab here; line ends and no-break spaces are not trimmed.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII letters alone are folded, so bytes of accented letters pass unchanged and "É" and "é" stay
// different.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// A list of values compared without case and surrounding blanks.
class ValueSet {
public:
    explicit ValueSet(const std::vector<std::string>& values) {
        // The values are put in compared form once, so that testing a cell takes no new string.
        for (const std::string& v : values) values_.push_back(lowerText(trim(v)));
    }
    bool contains(std::string_view cell) const {
        // A blank cell becomes empty here and matches if the list holds a blank value, which is
        // how a list can accept cells with nothing in them.
        cell = trim(cell);
        return std::any_of(values_.begin(), values_.end(),
                           [&](const std::string& v) { return equalNoCase(v, cell); });
    }

private:
    std::vector<std::string> values_;
};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// The day of a leap year (1..366) a month and day fall on.
int dayOfLeapYear(MonthDay d) {
    // The day plus the lengths of the months before it: 03-01 gives 1 + 31 + 29 = 61. The year
    // 2000 is a leap year, so 02-29 has a number of its own.
    int n = d.day;
    for (int m = 1; m < d.month; ++m) n += daysInMonth(2000, m);
    return n;
}

// Reads 1..maxDigits digits at p; advances p.
bool readDigits(std::string_view s, std::size_t& p, int minDigits, int maxDigits, int& value) {
    // Callers ask for at most 4 digits, so value cannot overflow. Both p and value may have
    // changed when false is returned; a caller that goes on to try another form has to set p back.
    int n = 0;
    value = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9' && n < maxDigits) {
        value = value * 10 + (s[p] - '0');
        ++p;
        ++n;
    }
    if (p < s.size() && s[p] >= '0' && s[p] <= '9') return false;  // too many digits
    return n >= minDigits;
}

// The month is tested before daysInMonth is called, as a month of 0 or 13 would index outside its
// table.
bool validDate(int y, int m, int d) { return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m); }

// After a date: the end, or a time after a blank or "T".
bool dateEndsAt(std::string_view s, std::size_t p) { return p == s.size() || s[p] == ' ' || s[p] == 'T'; }

std::string leftOutValue(std::string_view cell) { return quoteExcerpt(cell, 40); }

// One occasion of one animal: whether a calf was recorded, whether a sighting without one was.
struct OccasionCell {
    int year = 0;
    int occasion = 1;
    bool calf = false;
    bool noCalf = false;
    long calfLine = 0;
    long noCalfLine = 0;
    int calfDay = 0;
    int noCalfDay = 0;
};

struct Animal {
    std::string id;
    std::vector<OccasionCell> cells;
    // cellKeys[i] belongs to cells[i]; findCell relies on the two arrays running in step.
    std::vector<int> cellKeys;  // year * 2 + occasion of each cell: a short array to search
    std::optional<double> weight;
    long weightLine = 0;
    long long sightings = 0;  // used rows
};

// The cell of an animal's occasion, or null when it has none yet.
OccasionCell* findCell(Animal& a, int year, int occasion) {
    // The key is unique because the occasion is 1 or 2: 2015 gives 4031 and 4032, and 2016 begins
    // at 4033. The pointer returned goes into a.cells and holds until a cell is added to this
    // animal.
    const auto k = std::find(a.cellKeys.begin(), a.cellKeys.end(), year * 2 + occasion);
    return k == a.cellKeys.end() ? nullptr : &a.cells[static_cast<std::size_t>(k - a.cellKeys.begin())];
}

OccasionCell& addCell(Animal& a, const OccasionCell& cell) {
    // Key and cell are added together, and the reference returned lasts until the next cell is
    // added.
    a.cellKeys.push_back(cell.year * 2 + cell.occasion);
    return a.cells.emplace_back(cell);
}

// Marks a sighting with a calf, or without one, on an occasion; the first row of each kept.
void markSighting(OccasionCell& c, bool calf, long line, int day) {
    // Both flags can end up set on one cell. historyOf then writes a calf and reports the
    // disagreement with the two lines kept here.
    if (calf && !c.calf) {
        c.calf = true;
        c.calfLine = line;
        c.calfDay = day;
    } else if (!calf && !c.noCalf) {
        c.noCalf = true;
        c.noCalfLine = line;
        c.noCalfDay = day;
    }
}

// The first weight an animal is given stays; a different one later is a disagreement.
void addWeight(Animal& a, double weight, long line, ImportResult& r) {
    if (!a.weight) {
        a.weight = weight;
        a.weightLine = line;
    } else if (*a.weight != weight) {
        // Each later weight is compared with the first one, not with the one before it: 10, 12, 12
        // gives two entries, both naming the line of the 10.
        r.weightDisagreements.push_back({a.id, a.weightLine, line});
    }
}

// Adds the sightings of `from` to `into`, occasion by occasion, as rows of one animal would be.
void mergeAnimal(Animal& into, const Animal& from, ImportResult& r) {
    into.sightings += from.sightings;
    // The first weight of `from` is handed on with its own line, so a disagreement between two
    // spellings points at both rows.
    if (from.weight) addWeight(into, *from.weight, from.weightLine, r);
    for (const OccasionCell& c : from.cells) {
        OccasionCell* d = findCell(into, c.year, c.occasion);
        if (!d) {
            // The occasion is new to `into`, so the cell is taken over whole, with its flags,
            // lines and days.
            addCell(into, c);
            continue;
        }
        // Two cells become one here. Counting it keeps the rule that used minus mergedSightings is
        // the number of occasion cells, as record() keeps it for single rows.
        ++r.mergedSightings;
        // What `into` already has stays: its lines and days are not replaced, even where those of
        // `from` come earlier in the file.
        if (c.calf) markSighting(*d, true, c.calfLine, c.calfDay);
        if (c.noCalf) markSighting(*d, false, c.noCalfLine, c.noCalfDay);
    }
}

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The key under which IDs that differ only in case or blanks meet.
std::string looseIdKey(std::string_view id) {
    // "F12", "f12" and "F 12" all give "f12". Blanks are dropped inside the ID as well as at its
    // ends.
    std::string key;
    for (std::size_t i = 0; i < id.size(); ++i) {
        char c = id[i];
        if (isBlank(c)) continue;
        // In UTF-8 a no-break space is the byte pair C2 A0. Both bytes are skipped together; C2
        // followed by another byte is part of some other character and is kept.
        if (c == '\xC2' && i + 1 < id.size() && id[i + 1] == '\xA0') {  // no-break space
            ++i;
            continue;
        }
        key.push_back(lowerAscii(c));
    }
    return key;
}

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isBadRow(LeftOutReason r) {
    // These reasons mean a cell that could not be understood, and they stop strict mode. The
    // others (filtered, not female, outside the windows or the years) come from what the study
    // chooses to use.
    return r == LeftOutReason::NoId || r == LeftOutReason::BadDate || r == LeftOutReason::UnknownCalf ||
           r == LeftOutReason::BadWeight;
}

}  // namespace

bool DateWindow::contains(MonthDay d) const {
    const int k = d.key();
    // A window such as 12-01..01-31 has its first day after its last in the calendar, so a day
    // belongs to it when it is on or after the first or on or before the last: 12-15 and 01-10 are
    // in, 06-01 is not.
    return crossesYearEnd() ? (k >= first.key() || k <= last.key()) : (k >= first.key() && k <= last.key());
}

Result<MonthDay> parseMonthDay(std::string_view text) {
    text = trim(text);
    std::size_t p = 0;
    int m = 0;
    int d = 0;
    // ++p steps over the dash before the second number is read. The length of the month is taken
    // from 2000, a leap year, so 02-29 is accepted and 02-30 is not.
    if (readDigits(text, p, 1, 2, m) && p < text.size() && text[p] == '-' && readDigits(text, ++p, 1, 2, d) &&
        p == text.size() && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(2000, m)) {
        return MonthDay{m, d};
    }
    return Error{"\"" + quoteExcerpt(text) + "\" is not a day of the year (MM-DD)", "", 0};
}

Result<std::array<DateWindow, 2>> parseOccasionWindows(std::string_view text) {
    std::array<DateWindow, 2> w;
    const std::size_t comma = text.find(',');
    // Exactly one comma is required; none or a second one gives the same message.
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
        return Error{"the occasions are two windows, as 01-01..02-14,02-15..03-31", "", 0};
    }
    const std::string_view parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        const std::size_t dots = parts[i].find("..");
        if (dots == std::string_view::npos) {
            return Error{"occasion window \"" + quoteExcerpt(trim(parts[i])) + "\" is not FIRST..LAST (MM-DD..MM-DD)",
                         "", 0};
        }
        auto first = parseMonthDay(parts[i].substr(0, dots));
        if (!first) return first.error();
        auto last = parseMonthDay(parts[i].substr(dots + 2));
        if (!last) return last.error();
        w[static_cast<std::size_t>(i)] = DateWindow{*first, *last};
    }
    // Counted in days from the first window's first day, the four ends must follow each other
    // within one year.
    const int start = dayOfLeapYear(w[0].first);
    // Adding 366 before the remainder keeps the offset from being negative. For
    // 11-01..12-31,01-01..02-28 the start is day 306 and the offsets are 60, 61 and 119, so
    // windows that pass the year end are still in order.
    auto offset = [&](MonthDay d) { return (dayOfLeapYear(d) - start + 366) % 366; };
    // The strict first comparison refuses windows that share a day, while the second window may be
    // a single day. A second window that runs past the start of the first gets a small offset for
    // its end and fails here.
    if (!(offset(w[0].last) < offset(w[1].first) && offset(w[1].first) <= offset(w[1].last))) {
        return Error{"the occasion windows " + formatOccasionWindows(w) +
                         " overlap or are not in order: the second must start after the first ends and "
                         "end before the first starts again",
                     "", 0};
    }
    return w;
}

std::string formatOccasionWindows(const std::array<DateWindow, 2>& windows) {
    auto two = [](int n) { return std::string(n < 10 ? "0" : "") + formatInteger(n); };
    auto md = [&](MonthDay d) { return two(d.month) + "-" + two(d.day); };
    return md(windows[0].first) + ".." + md(windows[0].last) + "," + md(windows[1].first) + ".." +
           md(windows[1].last);
}

std::array<DateWindow, 2> defaultOccasionWindows() {
    return {DateWindow{{1, 1}, {6, 30}}, DateWindow{{7, 1}, {12, 31}}};
}

bool seasonCrossesYearEnd(const std::array<DateWindow, 2>& windows) {
    // The last test finds a pair where neither window crosses by itself: with 11-01..12-31 and
    // 01-01..02-28 the second begins earlier in the calendar than the first, so the season as a
    // whole passes the year end.
    return windows[0].crossesYearEnd() || windows[1].crossesYearEnd() ||
           windows[1].first.key() < windows[0].first.key();
}

bool areDefaultOccasionWindows(const std::array<DateWindow, 2>& windows) {
    const auto d = defaultOccasionWindows();
    return windows[0].first == d[0].first && windows[0].last == d[0].last && windows[1].first == d[1].first &&
           windows[1].last == d[1].last;
}

std::optional<CalendarDate> parseSightingDate(std::string_view text, DateOrder order) {
    text = trim(text);
    // The common case first: YYYY-MM-DD with every digit in its place.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        // The subtraction is made unsigned, so a character below '0' turns into a large number and
        // one test against 9 rejects characters on both sides of the digits.
        auto digit = [&](std::size_t i) { return static_cast<unsigned>(text[i] - '0'); };
        bool digits = true;
        for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) digits = digits && digit(i) <= 9;
        if (digits) {
            const int y = static_cast<int>(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3));
            const int m = static_cast<int>(digit(5) * 10 + digit(6));
            const int d = static_cast<int>(digit(8) * 10 + digit(9));
            // The text has the shape of a year-first date, so an impossible one such as 2015-02-30
            // is refused here and not tried in another order.
            if (!validDate(y, m, d)) return std::nullopt;
            return CalendarDate{y, m, d};
        }
    }
    std::size_t p = 0;
    int a = 0;
    // Year first: YYYY-MM-DD (or with "/").
    if (text.size() >= 8 && readDigits(text, p, 4, 4, a)) {
        // Four digits were read, so this can be nothing but a year-first date: from here the text
        // is accepted or refused. The shortest form, 2015-1-2, has 8 characters.
        const char sep = p < text.size() ? text[p] : '\0';
        int m = 0;
        int d = 0;
        // The second separator has to equal the first, so 2015-03/04 is refused. A time after the
        // date is let through by dateEndsAt and not examined.
        if ((sep == '-' || sep == '/') && readDigits(text, ++p, 1, 2, m) && p < text.size() && text[p] == sep &&
            readDigits(text, ++p, 1, 2, d) && dateEndsAt(text, p) && validDate(a, m, d)) {
            return CalendarDate{a, m, d};
        }
        return std::nullopt;
    }
    if (order == DateOrder::IsoOnly) return std::nullopt;
    // The year-first attempt may have moved p over one or more digits, so reading starts again
    // from the front.
    p = 0;
    int b = 0;
    int y = 0;
    if (!readDigits(text, p, 1, 2, a) || p >= text.size()) return std::nullopt;
    const char sep = text[p];
    if (sep != '/' && sep != '.' && sep != '-') return std::nullopt;
    if (!readDigits(text, ++p, 1, 2, b) || p >= text.size() || text[p] != sep) return std::nullopt;
    // The year must have four digits; a date such as 03/04/15 is refused because its century would
    // be a guess.
    if (!readDigits(text, ++p, 4, 4, y) || !dateEndsAt(text, p)) return std::nullopt;
    // 03/04/2015 is 3 April with the day first and 4 March with the month first. The text itself
    // cannot tell, so the choice is the caller's; 25/12/2015 read with the month first fails in
    // validDate.
    const int m = order == DateOrder::DayMonthYear ? b : a;
    const int d = order == DateOrder::DayMonthYear ? a : b;
    if (!validDate(y, m, d)) return std::nullopt;
    return CalendarDate{y, m, d};
}

std::string_view leftOutReasonText(LeftOutReason reason) {
    switch (reason) {
        case LeftOutReason::NoId: return "no ID";
        case LeftOutReason::Filtered: return "filtered out";
        case LeftOutReason::NotFemale: return "not female";
        case LeftOutReason::BadDate: return "unparseable date, year or occasion";
        case LeftOutReason::OutsideWindows: return "outside both occasion windows";
        case LeftOutReason::OutsideYears: return "outside the study years";
        case LeftOutReason::UnknownCalf: return "unknown calf code";
        case LeftOutReason::BadWeight: return "weight not a positive number";
    }
    return "";
}

long long ImportResult::leftOutTotal() const {
    long long n = 0;
    for (const LeftOutCount& c : leftOut) n += c.count;
    return n;
}

Result<std::pair<int, int>> parseStudyYears(std::string_view text) {
    text = trim(text);
    const std::size_t dots = text.find("..");
    int first = 0;
    int last = 0;
    std::size_t p = 0;
    // Without ".." dots is npos and this sum wraps round, but the test for npos comes first below
    // and q is then not used.
    std::size_t q = dots + 2;
    if (dots == std::string_view::npos || !readDigits(text, p, 1, 4, first) || p != dots ||
        !readDigits(text, q, 1, 4, last) || q != text.size() || first < 1) {
        return Error{"the study years \"" + quoteExcerpt(text) + "\" are not FIRST..LAST (as 2012..2020)", "", 0};
    }
    // Equal years are accepted, as a study of a single year.
    if (first > last) {
        return Error{"the study years " + std::string(text) + " end before they start", "", 0};
    }
    return std::pair<int, int>{first, last};
}

std::vector<std::string> splitValueList(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Items are trimmed but not dropped when blank: "y,,n" gives three values and blank text
        // gives one. ValueSet matches such a blank value with blank cells.
        out.emplace_back(trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                  : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

Result<int> findColumn(const std::vector<std::string>& header, std::string_view name) {
    // An exact match is taken before anything else, and the leftmost wins. It also lets a column
    // whose title is a number be found by that title before the text is tried as a position.
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return static_cast<int>(i);
    int found = -1;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (equalNoCase(trim(header[i]), trim(name))) {
            // A looser match has to be the only one: with "Calf" and "CALF" in the header, "calf"
            // is refused instead of taking one of them.
            if (found >= 0) {
                return Error{"several columns are named \"" + quoteExcerpt(name) + "\": give the column's number",
                             "", 0};
            }
            found = static_cast<int>(i);
        }
    }
    if (found >= 0) return found;
    const std::string_view t = trim(name);
    if (!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // At most six digits keep std::stoi within int; a longer number is reported as a column
        // that does not exist. Positions count from 1, so "3" gives index 2.
        if (t.size() <= 6) {
            const int n = std::stoi(std::string(t));
            if (n >= 1 && static_cast<std::size_t>(n) <= header.size()) return n - 1;
        }
        return Error{"there is no column " + std::string(t) + ": the header has " +
                         formatInteger(static_cast<long long>(header.size())) + " columns",
                     "", 0};
    }
    std::string names;
    for (const std::string& h : header) names += (names.empty() ? "" : ", ") + quoteExcerpt(h, 30);
    return Error{"no column is named \"" + quoteExcerpt(name) + "\" (the columns: " + names + ")", "", 0};
}

GuessedColumns guessColumns(const std::vector<std::string>& header) {
    // Titles are reduced to ASCII letters and digits in lower case, so "Photo-ID" becomes
    // "photoid". A title with none of these still adds an empty name, which keeps the positions
    // equal to the header's.
    std::vector<std::string> names;
    for (const std::string& h : header) {
        std::string n;
        for (char c : h)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) n.push_back(lowerAscii(c));
        names.push_back(n);
    }
    std::vector<bool> taken(names.size(), false);
    // The first free column whose name is one of the exact names, else one that contains a part.
    auto pick = [&](std::initializer_list<std::string_view> exact, std::initializer_list<std::string_view> parts) {
        // The list of names is the outer loop, so its order outranks the order of the columns: in
        // a header "Name, Code, ID" the role of ID goes to the third column.
        for (std::string_view e : exact)
            for (std::size_t i = 0; i < names.size(); ++i)
                if (!taken[i] && names[i] == e) {
                    taken[i] = true;
                    return static_cast<int>(i);
                }
        for (std::string_view part : parts)
            for (std::size_t i = 0; i < names.size(); ++i)
                if (!taken[i] && names[i].find(part) != std::string::npos) {
                    taken[i] = true;
                    return static_cast<int>(i);
                }
        return -1;
    };
    GuessedColumns g;
    // Each pick takes its column out of the running, so the order of the calls settles contests.
    // Date and calf go before ID, whose part "id" occurs in many titles: "Calf ID" is claimed as
    // the calf column first.
    g.date = pick({"date", "sightingdate", "dateseen", "obsdate", "surveydate", "day"}, {"date"});
    g.calf = pick({"calf", "withcalf", "calfpresent", "calves"}, {"calf"});
    g.id = pick({"id", "animalid", "animal", "individual", "ind", "indid", "photoid", "catalogueid",
                 "catalogid", "catid", "identity", "name", "code"},
                {"id"});
    g.year = pick({"year", "season"}, {"year"});
    g.occasion = pick({"occasion", "occ", "period", "session"}, {"occasion"});
    g.sex = pick({"sex", "gender"}, {"sex"});
    g.weight = pick({"weight", "wgt", "wt"}, {"weight"});
    g.filter = pick({"quality", "grade", "q", "photoquality", "qual"}, {"quality", "grade"});
    return g;
}

namespace {

// Why the chosen columns or the study years cannot make an import, before any row is read.
std::optional<std::string> optionsProblem(const ImportOptions& o) {
    if (o.idColumn < 0) return "the ID column is not chosen";
    if (o.calfColumn < 0) return "the calf column is not chosen";
    if (o.dateColumn < 0 && (o.yearColumn < 0 || o.occasionColumn < 0))
        return "the date column, or the year and occasion columns, are not chosen";
    // The span counts both ends: 2012..2020 is 9 years. The limit also bounds the length of the
    // history strings and the tables kept per year.
    if (o.years && (o.years->first > o.years->second || o.years->second - o.years->first + 1 > kMaxStudyYears))
        return "the study years " + formatInteger(o.years->first) + ".." + formatInteger(o.years->second) +
               " are not a span of 1 to " + formatInteger(kMaxStudyYears) + " years";
    return std::nullopt;
}

std::string_view cellAt(const CsvRow& row, int column) {
    // A column that is not chosen (-1) and a cell missing from a short row both read as empty, so
    // a row that ends too soon is judged like one with blanks in those places.
    return column >= 0 && static_cast<std::size_t>(column) < row.cells.size()
               ? row.cells[static_cast<std::size_t>(column)]
               : std::string_view();
}

// The occasion a used row falls in, and with a date column its day.
struct SightingTime {
    int year = 0;
    int occasion = 0;
    int day = 0;    // CalendarDate::key(); 0 without a date
    int month = 0;  // 0 without a date
};

// Why a row is left out, and the cell text that made it so.
struct RowFault {
    LeftOutReason reason;
    // A view into the row's cell, to be used while the row is still at hand.
    std::string_view value;
};

// The first and last year of the used rows, and a line of each.
struct YearsSeen {
    bool any = false;
    int first = 0, last = 0;
    long firstLine = 0, lastLine = 0;

    void add(int year, long line) {
        // The strict comparisons keep the first line on which an extreme year appeared;
        // setStudyYears quotes those lines.
        if (!any || year < first) first = year, firstLine = line;
        if (!any || year > last) last = year, lastLine = line;
        any = true;
    }
};

// Reads a table's rows one at a time: the header, then each sighting, used for its animal's
// occasion or counted under the reason it is left out.
class SightingsReader {
public:
    SightingsReader(const ImportOptions& o, const std::string& fileName, ImportResult& r)
        : o_(o),
          fileName_(fileName),
          r_(r),
          calfYes_(o.calfYes),
          calfNo_(o.calfNo),
          female_(o.femaleValues),
          accepted_(o.acceptedValues),
          seasonCrosses_(seasonCrossesYearEnd(o.windows)) {}

    // False where the reading stops: at a header without a chosen column, or in strict mode.
    bool readRow(const CsvRow& row) { return haveHeader_ ? readSighting(row) : readHeader(row); }

    // Still false after reading when the table had no row, which is how an empty file is told from
    // a header without sightings.
    bool sawHeader() const { return haveHeader_; }
    const std::optional<Error>& stop() const { return stop_; }
    const YearsSeen& yearsSeen() const { return years_; }
    // Empties the reader: the positions in byId_ refer to nothing afterwards, so this belongs
    // after the last row.
    std::vector<Animal> takeAnimals() { return std::move(animals_); }

private:
    bool readHeader(const CsvRow& row);
    bool readSighting(const CsvRow& row);
    std::optional<RowFault> timeFromDate(const CsvRow& row, SightingTime& t) const;
    std::optional<RowFault> timeFromColumns(const CsvRow& row, SightingTime& t) const;
    void record(std::string_view id, const SightingTime& t, bool calf, std::optional<double> weight, long line);
    bool leaveOut(LeftOutReason reason, long line, std::optional<std::string_view> value = std::nullopt);

    const ImportOptions& o_;
    const std::string& fileName_;
    ImportResult& r_;
    const ValueSet calfYes_, calfNo_, female_, accepted_;
    const bool seasonCrosses_;  // an occasion, or the pair, runs across the year end

    bool haveHeader_ = false;
    std::optional<Error> stop_;
    std::vector<Animal> animals_;
    // Positions are stored, not pointers, because animals_ moves its elements when it grows.
    std::unordered_map<std::string, int, StringHash, std::equal_to<>> byId_;  // index in animals_
    YearsSeen years_;
};

bool SightingsReader::readHeader(const CsvRow& row) {
    // Set before the columns are checked, so that a column out of range is reported as such and
    // not as a missing header.
    haveHeader_ = true;
    r_.header.assign(row.cells.begin(), row.cells.end());
    for (int c : {o_.idColumn, o_.dateColumn, o_.yearColumn, o_.occasionColumn, o_.calfColumn, o_.sexColumn,
                  o_.weightColumn, o_.filterColumn}) {
        // The size is converted to int so that an unchosen column, -1, compares as smaller;
        // compared as unsigned it would be beyond any header.
        if (c >= static_cast<int>(r_.header.size())) {
            stop_ = Error{"column " + formatInteger(c + 1) + " is beyond the header's " +
                              formatInteger(static_cast<long long>(r_.header.size())) + " columns",
                          fileName_, row.line};
            return false;
        }
    }
    return true;
}

bool SightingsReader::readSighting(const CsvRow& row) {
    // Each row counted here goes on either to leaveOut or to record, once, so rowsRead is the sum
    // of used and leftOutTotal().
    ++r_.rowsRead;
    const std::string_view id = cellAt(row, o_.idColumn);
    // A row is counted under the first test it fails, so the order matters: a filtered row with an
    // unreadable date counts as filtered and does not stop strict mode. The ID is tested trimmed
    // but kept as it stands, which leaves "F12" and "F12 " as two IDs unless variants are merged.
    if (trim(id).empty()) return leaveOut(LeftOutReason::NoId, row.line);
    if (o_.filterColumn >= 0 && !accepted_.contains(cellAt(row, o_.filterColumn)))
        return leaveOut(LeftOutReason::Filtered, row.line, trim(cellAt(row, o_.filterColumn)));
    if (o_.sexColumn >= 0 && !female_.contains(cellAt(row, o_.sexColumn)))
        return leaveOut(LeftOutReason::NotFemale, row.line, trim(cellAt(row, o_.sexColumn)));

    SightingTime t;
    const std::optional<RowFault> untimed = o_.dateColumn >= 0 ? timeFromDate(row, t) : timeFromColumns(row, t);
    if (untimed) return leaveOut(untimed->reason, row.line, untimed->value);
    // Rows outside the given years are dropped here, which is what lets historyOf index the
    // history without checking the year again.
    if (o_.years && (t.year < o_.years->first || t.year > o_.years->second))
        return leaveOut(LeftOutReason::OutsideYears, row.line, formatInteger(t.year));

    const std::string_view calfText = cellAt(row, o_.calfColumn);
    // The yes list is asked first, so a value in both lists counts as a calf.
    const bool calf = calfYes_.contains(calfText);
    if (!calf && !calfNo_.contains(calfText)) return leaveOut(LeftOutReason::UnknownCalf, row.line, trim(calfText));

    std::optional<double> weight;
    if (o_.weightColumn >= 0) {
        const std::string_view wText = trim(cellAt(row, o_.weightColumn));
        weight = exactNumber(wText);
        // Written as !(x > 0) so that a NaN, for which comparisons are false, is refused along
        // with zero and negative numbers. Once a weight column is chosen, a row without a usable
        // weight is left out as a whole.
        if (!weight || !(*weight > 0)) return leaveOut(LeftOutReason::BadWeight, row.line, wText);
    }
    // The animals are changed only after the last test, so a row that is left out adds neither an
    // animal nor a cell.
    record(id, t, calf, weight, row.line);
    return true;
}

// The occasion window the date falls in, and the year its season counts in.
std::optional<RowFault> SightingsReader::timeFromDate(const CsvRow& row, SightingTime& t) const {
    const std::string_view text = cellAt(row, o_.dateColumn);
    auto date = parseSightingDate(text, o_.dateOrder);
    if (!date) return RowFault{LeftOutReason::BadDate, trim(text)};
    const MonthDay md = date->monthDay();
    const auto& win = o_.windows;
    // Windows need not cover the year: with one ending 02-28 and the next starting 03-01, a
    // sighting on 02-29 falls in neither.
    t.occasion = win[0].contains(md) ? 1 : win[1].contains(md) ? 2 : 0;
    if (t.occasion == 0) return RowFault{LeftOutReason::OutsideWindows, trim(text)};
    int startYear = date->year;
    // With windows 11-01..12-31 and 01-01..02-28, 2015-01-10 lies before the first window's start
    // and so belongs to the season that began in 2014. Counted by its end that season is 2015, as
    // it is for a sighting on 2014-11-20.
    if (seasonCrosses_ && md.key() < win[0].first.key()) --startYear;
    t.year = seasonCrosses_ && o_.seasonYear == SeasonYear::YearItEnds ? startYear + 1 : startYear;
    t.day = date->key();
    t.month = date->month;
    return std::nullopt;
}

// The year and the occasion (1 or 2) as their columns give them.
std::optional<RowFault> SightingsReader::timeFromColumns(const CsvRow& row, SightingTime& t) const {
    const std::string_view yText = trim(cellAt(row, o_.yearColumn));
    const std::string_view oText = trim(cellAt(row, o_.occasionColumn));
    std::size_t p = 0;
    // The whole cell has to be the number: "2015.0" leaves p short of the end and is refused.
    if (!readDigits(yText, p, 1, 4, t.year) || p != yText.size() || t.year < 1)
        return RowFault{LeftOutReason::BadDate, yText};
    // The text is compared, not a number, so "01" is refused like any other value.
    if (oText != "1" && oText != "2") return RowFault{LeftOutReason::BadDate, oText};
    t.occasion = oText == "1" ? 1 : 2;
    return std::nullopt;
}

// A used row: counted, and added to its animal's occasion.
void SightingsReader::record(std::string_view id, const SightingTime& t, bool calf, std::optional<double> weight,
                             long line) {
    ++r_.used;
    // Rows timed by year and occasion columns have month 0 and are not in the table of months; the
    // test also keeps the index from falling below 0.
    if (t.month > 0) ++r_.usedPerMonth[static_cast<std::size_t>(t.month - 1)];
    years_.add(t.year, line);

    auto it = byId_.find(id);
    if (it == byId_.end()) {
        it = byId_.emplace(std::string(id), static_cast<int>(animals_.size())).first;
        animals_.push_back(Animal{std::string(id), {}, {}, {}, 0});
    }
    // The reference is valid for this row; a later push_back may move the animals.
    Animal& a = animals_[static_cast<std::size_t>(it->second)];
    ++a.sightings;
    if (weight) addWeight(a, *weight, line, r_);
    OccasionCell* c = findCell(a, t.year, t.occasion);
    // A second row on an occasion adds to the cell already there: the history has one character
    // for it, however many rows there are.
    if (c)
        ++r_.mergedSightings;
    else
        c = &addCell(a, OccasionCell{t.year, t.occasion});
    markSighting(*c, calf, line, t.day);
}

// Counts a row under the reason it is left out, keeping its line and value among the first few;
// false where strict mode stops at it.
bool SightingsReader::leaveOut(LeftOutReason reason, long line, std::optional<std::string_view> value) {
    LeftOutCount& c = r_.leftOut[static_cast<std::size_t>(reason)];
    ++c.count;
    if (c.firstLines.size() < kFirstLinesKept) c.firstLines.push_back(line);
    // Lines are listed row by row, but values once each, so a code repeated a thousand times does
    // not crowd out the others. They are compared in their shortened form.
    if (value && c.firstValues.size() < kFirstLinesKept) {
        std::string v = leftOutValue(*value);
        if (std::find(c.firstValues.begin(), c.firstValues.end(), v) == c.firstValues.end())
            c.firstValues.push_back(std::move(v));
    }
    // The row is already counted when strict mode stops. The error carries its line, and the false
    // returned goes back through readRow to end the reading.
    if (o_.strict && isBadRow(reason)) {
        std::string message(leftOutReasonText(reason));
        if (value) message += " \"" + leftOutValue(*value) + "\"";
        stop_ = Error{message + " (strict mode stops at the first bad row)", fileName_, line};
        return false;
    }
    return true;
}

// The study years: the ones given, else the span of the used rows; why not, when that span is
// longer than a study can be.
std::optional<std::string> setStudyYears(const ImportOptions& o, const YearsSeen& seen, ImportResult& r) {
    if (o.years) {
        r.firstYear = o.years->first;
        r.lastYear = o.years->second;
        r.yearsFromData = false;
    } else if (seen.any) {
        // One mistyped date can stretch the span by centuries. The message names the lines of both
        // extremes, so the row at fault can be found, and it comes before a history is laid out.
        if (seen.last - seen.first + 1 > kMaxStudyYears) {
            return "the sightings span the years " + formatInteger(seen.first) + " (line " +
                   formatInteger(seen.firstLine) + ") to " + formatInteger(seen.last) + " (line " +
                   formatInteger(seen.lastLine) + "), more than " + formatInteger(kMaxStudyYears) +
                   " years: check the dates or give the study years";
        }
        r.firstYear = seen.first;
        r.lastYear = seen.last;
    }
    return std::nullopt;
}

// Each group of IDs that differ only in case or blanks becomes the animal of its most used
// spelling.
void mergeIdVariants(std::vector<Animal>& animals, ImportResult& r) {
    std::map<std::string, std::vector<std::size_t>> groups;
    // The lists hold positions in animals, in the order the spellings first appeared, and no
    // animal is moved until the groups are done, so the positions stay good.
    for (std::size_t i = 0; i < animals.size(); ++i) groups[looseIdKey(animals[i].id)].push_back(i);
    std::vector<bool> gone(animals.size(), false);
    for (const auto& [key, members] : groups) {
        if (members.size() < 2) continue;
        std::size_t into = members.front();
        for (std::size_t m : members) {
            const Animal& a = animals[m];
            const Animal& b = animals[into];
            // The most used spelling wins, and on a tie the one that sorts first. With "F12" seen
            // 5 times, "f12" 3 times and "F 12" 5 times, "F 12" is kept, as a blank sorts before a
            // digit. The choice is complete before the merge starts changing the sightings.
            if (a.sightings > b.sightings || (a.sightings == b.sightings && a.id < b.id)) into = m;
        }
        MergedIds merged{animals[into].id, {}};
        for (std::size_t m : members) {
            if (m == into) continue;
            merged.from.push_back(animals[m].id);
            mergeAnimal(animals[into], animals[m], r);
            gone[m] = true;
        }
        std::sort(merged.from.begin(), merged.from.end());
        r.mergedIds.push_back(std::move(merged));
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < animals.size(); ++i) {
        if (gone[i]) continue;
        // The survivors close up in their old order. The test avoids moving an animal onto itself,
        // which could leave its strings and vectors empty.
        if (kept != i) animals[kept] = std::move(animals[i]);
        ++kept;
    }
    animals.resize(kept);
}

// An animal's history over the study years: C with a calf, N without one, 0 not seen; an
// occasion with rows of both is a calf, and a disagreement to report.
AnimalHistory historyOf(Animal& a, ImportResult& r) {
    AnimalHistory h{a.id, std::string(static_cast<std::size_t>(2 * r.yearCount()), '0'), a.weight};
    // The sort makes the disagreements come out in order of time. It does not touch cellKeys, so
    // findCell can no longer be used on this animal.
    std::sort(a.cells.begin(), a.cells.end(), [](const OccasionCell& x, const OccasionCell& y) {
        return x.year != y.year ? x.year < y.year : x.occasion < y.occasion;
    });
    for (const OccasionCell& c : a.cells) {
        // With 2012 as the first year, occasion 2 of 2014 is at 2 * 2 + 2 - 1 = 5, the sixth
        // character.
        const auto at = static_cast<std::size_t>(2 * (c.year - r.firstYear) + c.occasion - 1);
        h.history[at] = c.calf ? 'C' : 'N';
        // The last value says whether both rows are of the same day. It compares the first calf
        // row with the first one without a calf, and is false without a date column, where the
        // days are 0.
        if (c.calf && c.noCalf)
            r.calfDisagreements.push_back(
                {a.id, c.year, c.occasion, c.calfLine, c.noCalfLine, c.calfDay != 0 && c.calfDay == c.noCalfDay});
    }
    return h;
}

// Adds a history to the counts of each year: females seen, seen on each occasion, with a calf;
// and notes a calf in two years running.
void countYears(const AnimalHistory& h, ImportResult& r) {
    // Here the year counts from 0 and the occasion is 0 or 1, unlike in OccasionCell.
    const auto seen = [&](int y, int occasion) { return h.history[static_cast<std::size_t>(2 * y + occasion)]; };
    for (int y = 0; y < r.yearCount(); ++y) {
        const auto at = static_cast<std::size_t>(y);
        const char o1 = seen(y, 0);
        const char o2 = seen(y, 1);
        if (o1 != '0' || o2 != '0') ++r.femalesPerYear[at];
        if (o1 != '0') ++r.seenPerOccasion[at][0];
        if (o2 != '0') ++r.seenPerOccasion[at][1];
        const bool calfYear = o1 == 'C' || o2 == 'C';
        if (calfYear) ++r.withCalfPerYear[at];
        // The test of y comes first, so year -1 is not looked up. Looking back a single year, a
        // run of three calf years gives two entries, each under the later year of its pair.
        if (calfYear && y > 0 && (seen(y - 1, 0) == 'C' || seen(y - 1, 1) == 'C'))
            r.calfInConsecutiveYears.emplace_back(h.id, r.firstYear + y);
    }
}

// The histories in the order of their IDs, the counts of each year, and the groups of IDs that
// differ only in case or blanks.
void addHistories(std::vector<Animal>& animals, ImportResult& r) {
    // IDs are ordered as text, so "F10" comes before "F2".
    std::sort(animals.begin(), animals.end(), [](const Animal& x, const Animal& y) { return x.id < y.id; });
    const auto years = static_cast<std::size_t>(r.yearCount());
    // countYears adds into these by position, so they need one entry per study year before the
    // loop starts.
    r.femalesPerYear.assign(years, 0);
    r.withCalfPerYear.assign(years, 0);
    r.seenPerOccasion.assign(years, {0, 0});
    std::map<std::string, std::set<std::string>> loose;
    for (Animal& a : animals) {
        AnimalHistory h = historyOf(a, r);
        countYears(h, r);
        loose[looseIdKey(a.id)].insert(a.id);
        r.animals.push_back(std::move(h));
    }
    // After mergeIdVariants each loose key belongs to one animal, so this list fills only when
    // variants are kept apart.
    for (auto& [key, spellings] : loose)
        if (spellings.size() > 1) r.likelySameIds.emplace_back(spellings.begin(), spellings.end());
}

}  // namespace

Result<ImportResult> importSightingsText(const TableText& table, const ImportOptions& o, const std::string& fileName) {
    auto fail = [&](std::string message, long line = 0) { return Error{std::move(message), fileName, line}; };
    if (auto problem = optionsProblem(o)) return fail(*problem);

    ImportResult r;
    // The delimiter comes from the table as it was decoded; the format in the options is not
    // looked at here.
    r.format = table.format;
    SightingsReader reader(o, fileName, r);
    Status read = forEachTableRow(
        table.text, table.format.delimiter, [&](const CsvRow& row) { return reader.readRow(row); }, &r.blankLines);
    // Asked before the status of the read, so that when the reader itself stopped, its own message
    // and line are the ones given.
    if (reader.stop()) return *reader.stop();
    if (!read) return fail(read.error().message, read.error().line);
    // A header without sightings passes this test: the result then has no animals, and the caller
    // decides what to make of that.
    if (!reader.sawHeader()) return fail("the file is empty: a header row and one row per sighting are expected");
    if (auto problem = setStudyYears(o, reader.yearsSeen(), r)) return fail(*problem);

    std::vector<Animal> animals = reader.takeAnimals();
    // Merging goes before the histories, because it joins cells; two finished strings could not
    // tell which lines disagree.
    if (o.mergeIdVariants) mergeIdVariants(animals, r);
    addHistories(animals, r);
    return r;
}

namespace {

std::string windowText(const DateWindow& w) {
    auto two = [](int n) { return std::string(n < 10 ? "0" : "") + formatInteger(n); };
    return two(w.first.month) + "-" + two(w.first.day) + ".." + two(w.last.month) + "-" + two(w.last.day);
}

// Adding 0.5 before the cut rounds a share of 0 or more to the nearest whole: 0.126 gives 13.1 and
// so "13%".
std::string percentText(double share) { return formatInteger(static_cast<long long>(share * 100 + 0.5)) + "%"; }

}  // namespace

std::vector<std::string> importWarnings(const ImportResult& r, const ImportOptions& o) {
    std::vector<std::string> out;
    const std::size_t years = static_cast<std::size_t>(r.yearCount());
    // The tables per year must match the span before they are indexed below. A result without
    // years or animals has nothing to warn about.
    if (years == 0 || r.animals.empty() || r.femalesPerYear.size() != years || r.seenPerOccasion.size() != years)
        return out;
    const bool byDate = o.dateColumn >= 0;
    constexpr std::size_t kListed = 10;
    const std::string almost = "almost nothing (fewer than " + percentText(kAlmostNothingShare) + ")";

    // A copy is sorted, as femalesPerYear itself has to stay in year order. Yearly counts of 40,
    // 38, 2 and 42 have the median (38 + 40) / 2 = 39, which one poor year hardly moves.
    std::vector<long long> sorted = r.femalesPerYear;
    std::sort(sorted.begin(), sorted.end());
    const double median = years % 2 ? static_cast<double>(sorted[years / 2])
                                    : (static_cast<double>(sorted[years / 2 - 1]) + static_cast<double>(sorted[years / 2])) / 2;
    std::vector<std::string> thinYears;
    for (std::size_t y = 0; y < years; ++y) {
        const long long n = r.femalesPerYear[y];
        // Zero is tested by itself: when the median is 0 too, the comparison would not catch it.
        if (n == 0 || static_cast<double>(n) < kAlmostNothingShare * median)
            thinYears.push_back(formatInteger(r.firstYear + static_cast<int>(y)) + " (" + formatInteger(n) + ")");
    }
    if (!thinYears.empty()) {
        std::string s = "The year";
        s += thinYears.size() > 1 ? "s " : " ";
        // At most ten years are named; with 13 the sentence ends in "and 3 more".
        for (std::size_t i = 0; i < thinYears.size() && i < kListed; ++i) s += (i ? ", " : "") + thinYears[i];
        if (thinYears.size() > kListed) s += " and " + formatInteger(static_cast<long long>(thinYears.size() - kListed)) + " more";
        s += std::string(thinYears.size() > 1 ? " catch " : " catches ") + almost + " of the median year's " +
             formatNumber(median) + " females seen: the estimates of " + (thinYears.size() > 1 ? "these years" : "this year") +
             " may sit at a boundary. Check the dates and the study years.";
        out.push_back(std::move(s));
    }

    for (std::size_t k = 0; k < 2; ++k) {
        std::vector<std::string> thin;
        std::size_t yearsSeen = 0;
        long long seen = 0, females = 0;
        for (std::size_t y = 0; y < years; ++y) {
            const long long n = r.femalesPerYear[y];
            // A year without females is already in the warning above and says nothing about how
            // the two occasions share the sightings.
            if (n == 0) continue;
            ++yearsSeen;
            seen += r.seenPerOccasion[y][k];
            females += n;
            if (static_cast<double>(r.seenPerOccasion[y][k]) < kAlmostNothingShare * static_cast<double>(n))
                thin.push_back(formatInteger(r.firstYear + static_cast<int>(y)) + " (" +
                               formatInteger(r.seenPerOccasion[y][k]) + " of " + formatInteger(n) + ")");
        }
        if (thin.empty()) continue;
        std::string s = "Occasion " + formatInteger(static_cast<long long>(k + 1));
        if (byDate) s += " (" + windowText(o.windows[k]) + (areDefaultOccasionWindows(o.windows) ? ", a default window" : "") + ")";
        // When the occasion is thin in each year that has sightings, the totals replace a list of
        // years. With a single such year the list form is used, as "every year" would say too
        // much.
        if (thin.size() == yearsSeen && yearsSeen > 1) {
            s += " catches " + almost + " of the females seen in every year: " + formatInteger(seen) + " of " +
                 formatInteger(females) + " over the years.";
        } else {
            s += " catches " + almost + " of the females seen in ";
            for (std::size_t i = 0; i < thin.size() && i < kListed; ++i) s += (i ? ", " : "") + thin[i];
            if (thin.size() > kListed) s += " and " + formatInteger(static_cast<long long>(thin.size() - kListed)) + " more";
            s += ".";
        }
        s += " A fit would put its detection at 0, a boundary, and still say it converged.";
        if (byDate) {
            std::string months;
            // The months with sightings show where the survey trips fall, which is what the user
            // needs to place the windows; without dates there are no months to give.
            for (std::size_t m = 0; m < 12; ++m)
                if (r.usedPerMonth[m] > 0) months += (months.empty() ? "" : ", ") + std::string(kMonthNames[m]) + " " + formatInteger(r.usedPerMonth[m]);
            s += " Choose occasion windows that put one survey trip in each (the sightings used, by month: " + months + ").";
        } else {
            s += " Check the occasion column.";
        }
        out.push_back(std::move(s));
    }
    return out;
}

Result<std::string> readSightingsFile(const std::filesystem::path& path) {
    // Only a regular file of at most kMaxSightingsFileBytes: a folder, a named pipe or a device
    // is refused by readRegularFile with what it is, never waited on or read without end.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // What is no regular file, or cannot be looked up, is left to readRegularFile, so that its
    // error is the one reported.
    if (ec || !std::filesystem::is_regular_file(status)) return readRegularFile(path, kMaxSightingsFileBytes);
    // Read in one piece into a string of the file's size where the size is known, rather than
    // growing it block by block.
    const auto size = std::filesystem::file_size(path, ec);
    // A size of 0 is not trusted to mean an empty file, since some systems report it for files
    // whose content is made up on reading; readRegularFile then finds out.
    if (ec || size == 0 || size > kMaxSightingsFileBytes) return readRegularFile(path, kMaxSightingsFileBytes);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return readRegularFile(path, kMaxSightingsFileBytes);
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    // Asking for one byte more shows whether the file grew after its size was taken; fewer bytes
    // than expected show that it shrank.
    const bool more = n == bytes.size() && std::fgetc(f) != EOF;
    // The error flag is taken before fclose, after which the stream may not be used.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || n != bytes.size() || more) return readRegularFile(path, kMaxSightingsFileBytes);  // changed while read
    return bytes;
}

Result<ImportResult> importSightingsFile(const std::filesystem::path& path, const ImportOptions& options) {
    auto bytes = readSightingsFile(path);
    if (!bytes) return bytes.error();
    // The format in the options is applied here, at decoding; importSightingsText then goes by the
    // format stored with the table.
    TableText table = decodeTable(std::move(*bytes), options.format);
    return importSightingsText(table, options, path.string());
}

}  // namespace kv
