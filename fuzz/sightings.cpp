// The sightings-table importer with its options. The input is option lines ("id=Animal",
// "date=Date", "occasions=01-01..06-30,07-01..12-31", "years=2001..2005", "calf-yes=y,1",
// "strict", ... as the import command takes them, without the "--"), a line "---" and the table;
// without a "---" line it is the table alone. Columns not named are guessed from the header.
// Every row below the header is used or left out for one reason; each history has two letters a
// year; the capture-history file written from the import is read back with one record per animal.
#include <algorithm>
#include <string>
#include <vector>

#include "common/textfile.h"
#include "fuzz_check.h"
#include "sightings/sightings_import.h"
#include "sightings/sightings_output.h"
#include "summary/summarize.h"

namespace {

// Column options wait here as a name paired with the option field to fill, because a name can be
// turned into an index only after the table has been decoded and its header read.
struct Request {
    kv::ImportOptions options;
    std::vector<std::pair<int kv::ImportOptions::*, std::string>> columns;  // by name
};

// Applies one option line; a value the import command would refuse leaves the option unset.
void applyOption(Request& r, std::string_view line) {
    // The first "=" splits the line, so "id=a=b" gives the key "id" and the value "a=b". Without
    // "=", substr(0, npos) makes the whole line the key and the value stays empty, which is how
    // "strict" arrives.
    const std::size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq);
    const std::string value(eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1));
    kv::ImportOptions& o = r.options;
    const std::pair<std::string_view, int kv::ImportOptions::*> columns[] = {
        {"id", &kv::ImportOptions::idColumn},         {"date", &kv::ImportOptions::dateColumn},
        {"year", &kv::ImportOptions::yearColumn},     {"occasion", &kv::ImportOptions::occasionColumn},
        {"calf", &kv::ImportOptions::calfColumn},     {"sex", &kv::ImportOptions::sexColumn},
        {"weight", &kv::ImportOptions::weightColumn}, {"filter", &kv::ImportOptions::filterColumn}};
    for (const auto& [name, field] : columns)
        if (key == name) r.columns.emplace_back(field, value);
    if (key == "calf-yes") o.calfYes = kv::splitValueList(value);
    if (key == "calf-no") o.calfNo = kv::splitValueList(value);
    if (key == "female") o.femaleValues = kv::splitValueList(value);
    if (key == "accept") o.acceptedValues = kv::splitValueList(value);
    if (key == "occasions")
        if (auto w = kv::parseOccasionWindows(value)) o.windows = *w;
    if (key == "years")
        if (auto y = kv::parseStudyYears(value)) o.years = *y;
    // A value other than "dmy" or "mdy" selects IsoOnly; it does not keep an order set by an
    // earlier line.
    if (key == "date-order") o.dateOrder = value == "dmy" ? kv::DateOrder::DayMonthYear
                                         : value == "mdy" ? kv::DateOrder::MonthDayYear
                                                          : kv::DateOrder::IsoOnly;
    if (key == "season-year") o.seasonYear = value == "start" ? kv::SeasonYear::YearItStarts : kv::SeasonYear::YearItEnds;
    // Only a single byte is taken, so an empty or longer value leaves the delimiter as it was. A
    // quote or a carriage return is refused too.
    if (key == "delimiter" && value.size() == 1 && value != "\"" && value != "\r") o.format.delimiter = value[0];
    if (key == "encoding") o.format.encoding = value == "latin-1" ? kv::TableEncoding::Latin1 : kv::TableEncoding::Utf8;
    if (key == "strict") o.strict = true;
    if (key == "merge-id-variants") o.mergeIdVariants = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = kv::fuzz::asText(data, size);
    Request request;
    std::string_view tableBytes = input;
    // The marker counts only at the very start or right after a newline. Adding 4 steps over the
    // three dashes and their newline, so the table starts on the next byte.
    if (const std::size_t end = input.find("---\n"); end != std::string_view::npos && (end == 0 || input[end - 1] == '\n')) {
        for (const std::string& line : kv::splitLines(input.substr(0, end))) applyOption(request, line);
        tableBytes = input.substr(end + 4);
    }
    kv::ImportOptions& o = request.options;

    // Decoding comes after all option lines, since the delimiter and the encoding may be set by
    // them.
    const kv::TableText table = kv::decodeTable(std::string(tableBytes), o.format);
    auto header = kv::firstTableRows(table.text, table.format.delimiter, 1);
    if (!header || header->empty()) return 0;
    // A name that the header lacks leaves its field unset, so the guesses below can still fill it.
    for (const auto& [field, name] : request.columns)
        if (auto index = kv::findColumn(header->front(), name)) o.*field = *index;
    const kv::GuessedColumns guessed = kv::guessColumns(header->front());
    // A negative index means that no column has been chosen yet; a guess does not replace a named
    // id or calf column.
    if (o.idColumn < 0) o.idColumn = guessed.id;
    if (o.calfColumn < 0) o.calfColumn = guessed.calf;
    // Date, year and occasion are guessed as one set, and only when neither a date nor a year
    // column was found by name.
    if (o.dateColumn < 0 && o.yearColumn < 0) {
        o.dateColumn = guessed.date;
        o.yearColumn = guessed.year;
        o.occasionColumn = guessed.occasion;
    }

    auto result = kv::importSightingsText(table, o, "sightings.csv");
    // A refused table is a valid outcome, provided that it comes with a message.
    if (!result) {
        FUZZ_CHECK(!result.error().message.empty());
        return 0;
    }
    const kv::ImportResult& r = *result;
    // For example, 10 rows read with 7 used must show 3 left out.
    FUZZ_CHECK(r.used + r.leftOutTotal() == r.rowsRead);
    const auto years = static_cast<std::size_t>(r.yearCount());
    FUZZ_CHECK(years <= static_cast<std::size_t>(kv::kMaxStudyYears));
    for (std::size_t k = 0; k < r.animals.size(); ++k) {
        // Five study years need a history of 10 letters, each of them "0", "C" or "N".
        FUZZ_CHECK(r.animals[k].history.size() == 2 * years);
        FUZZ_CHECK(r.animals[k].history.find_first_not_of("0CN") == std::string::npos);
        // The strict comparison demands ascending ids and rules out duplicates at the same time.
        if (k > 0) FUZZ_CHECK(r.animals[k - 1].id < r.animals[k].id);
    }
    (void)kv::importWarnings(r, o);
    (void)kv::historyIdsCsv(r);

    if (r.animals.empty()) return 0;
    const std::vector<std::string> lines = kv::splitLines(kv::captureHistoryText(r));
    FUZZ_CHECK(lines.size() == r.animals.size());
    kv::ConversionSettings settings;
    settings.years = static_cast<double>(years);
    // The settings must describe the text just written, so weights are announced as soon as one
    // animal has one.
    settings.weights = std::any_of(r.animals.begin(), r.animals.end(), [](const kv::AnimalHistory& a) { return a.weight.has_value(); });
    // The views point into the strings of lines, which must stay unchanged until the summary is
    // made.
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    auto summary = kv::summarizeLines(records, settings);
    // The reason is printed first, so it is on stderr if the next check fails.
    if (!summary) std::fprintf(stderr, "%s\n", summary.error().describe().c_str());
    FUZZ_CHECK(summary.ok());
    FUZZ_CHECK(summary->records() == static_cast<long long>(r.animals.size()));
    return 0;
}
