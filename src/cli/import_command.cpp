/*
 * Turns the arguments of the import command into a request, then carries the request out. Options
 * are checked before the sightings are read. Column names stay as text until the header is known,
 * when each is looked up and its index written into the options through a member pointer. The
 * importer then gets the decoded table with the completed options, and its one result feeds both
 * the files written and the report printed. The steps depend on each other in that order, and a
 * failure at one of them ends the command with a message on err and an exit status.
 */
#include "cli/import_command.h"

#include <filesystem>
#include <ostream>

#include "cli/command_options.h"
#include "cli/exit_codes.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "sightings/sightings_import.h"
#include "sightings/sightings_output.h"

namespace kv {

namespace fs = std::filesystem;

// The defaults named here are only text. The parser below sets no defaults of its own, so a change
// to those of ImportOptions must be repeated here by hand.
const std::string_view kImportHelp =
    "usage: kelvandrost-cli import SIGHTINGS.csv --id COL --date COL --calf COL\n"
    "           [--calf-yes V,...] [--calf-no V,...] [--sex COL --female V,...]\n"
    "           [--occasions 01-01..02-14,02-15..03-31] [--years FIRST..LAST]\n"
    "           --output HISTORIES [--report FILE] [--strict] [--merge-id-variants]\n"
    "\n"
    "Makes a capture-history file from a table of sightings with a header row (CSV or\n"
    "TSV, UTF-8 or Latin-1), one row per sighting. Several sightings of an animal on one\n"
    "occasion make one letter: C when any had a calf, else N. Writes HISTORIES, the IDs\n"
    "of its lines beside it (histories.txt gives histories.ids.csv) and the report\n"
    "(histories.report.txt, or FILE), and prints the report. Rows left out are counted\n"
    "by reason with their first line numbers; IDs that differ only in case or blanks\n"
    "are reported, and merged with --merge-id-variants. The report warns when an\n"
    "occasion or a year catches almost nothing: an occasion of a year on which fewer\n"
    "than 5% of the females seen that year were seen, or a year with fewer than 5% of\n"
    "the median year's females. A fit would put that detection at 0, a boundary; the\n"
    "usual cause is occasion windows that put two survey trips into one occasion.\n"
    "\n"
    "A column COL is a header name (exact, else without case) or a number from 1.\n"
    "  --id COL                the animal's ID\n"
    "  --date COL              the date: YYYY-MM-DD, or D/M/YYYY with --date-order\n"
    "  --date-order iso|dmy|mdy  the order of dates written with / (default iso: only\n"
    "                          YYYY-MM-DD and YYYY/MM/DD are read)\n"
    "  --year COL --occasion COL  instead of --date: the study year and the occasion (1\n"
    "                          or 2)\n"
    "  --calf COL              whether a calf was with her\n"
    "  --calf-yes V,...        values meaning a calf (default yes,y,1,true,c,calf)\n"
    "  --calf-no V,...         values meaning none (default no,n,0,false); other values\n"
    "                          (\"?\", an empty cell) are unknown and the row is left out,\n"
    "                          counted in the report; to keep such rows name them here\n"
    "                          (--calf-no no,n,0,false,?); an empty item in a list stands\n"
    "                          for an empty cell\n"
    "  --sex COL               the sex; rows whose value is not --female are left out\n"
    "  --female V,...          values meaning female (default f,female)\n"
    "  --weight COL            the number of females a history stands for\n"
    "  --filter COL --accept V,...  keep only rows whose COL holds one of the values\n"
    "  --occasions W1,W2       the two occasion windows of a year, MM-DD..MM-DD, both ends\n"
    "                          included (default 01-01..06-30,07-01..12-31, the halves of\n"
    "                          the calendar year); a window may cross the year end. Choose\n"
    "                          windows that put one survey trip in each\n"
    "  --season-year end|start  a season crossing the year end counts in the year it ends\n"
    "                          (default) or starts\n"
    "  --years FIRST..LAST     the study years (default: from the data); sightings\n"
    "                          outside them are left out\n"
    "  --delimiter comma|semicolon|tab|C  the delimiter (default: found from the header)\n"
    "  --encoding utf-8|latin-1  the encoding (default: Latin-1 when not valid UTF-8)\n"
    "  --output HISTORIES      the capture-history file to write\n"
    "  --report FILE           where to write the report\n"
    "  --strict                stop at the first bad row (no ID, an unparseable date,\n"
    "                          an unknown calf code, a bad weight) instead of counting it\n"
    "  --merge-id-variants     take IDs that differ only in case or blanks (F12, f12,\n"
    "                          \"F 12\") as one animal, under the spelling with the most\n"
    "                          sightings; the report lists each group merged\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be written, 2 bad arguments or input,\n"
    "a bad row in strict mode, or no sighting used.\n";

namespace {

// Folds only A to Z, so bytes of letters beyond ASCII pass through unchanged and the result does
// not depend on the locale.
std::string lowerCase(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

Error usage(std::string message) { return Error{"import: " + std::move(message), "", 0}; }

// What the arguments alone can settle. The options are incomplete until the entries of columns
// have been looked up in the header, so they must not reach the importer before that.
struct ImportRequest {
    std::string sightings;
    ImportOptions options;
    fs::path output;
    fs::path report;
    // Columns by name, resolved against the header.
    std::vector<std::pair<int ImportOptions::*, std::string>> columns;
};

// Checks which options go together first, then reads their values, and stops at the first fault.
// An option not given leaves the default in ImportOptions. The first positional argument and
// --output are used without a test, so both must be present when this is called.
Result<ImportRequest> parseImportArguments(const CommandOptions& c) {
    ImportRequest r;
    r.sightings = c.positional[0];
    ImportOptions& o = r.options;
    const bool byDate = c.value("--date").has_value();
    const bool byOccasion = c.value("--year") || c.value("--occasion");
    // Equal flags mean that both ways of dating were given or neither was, so one test refuses
    // both cases. --year alone already sets byOccasion, which leaves it to the next check to ask
    // for its partner.
    if (byDate == byOccasion) return usage("give --date COL, or --year COL and --occasion COL");
    if (byOccasion && !(c.value("--year") && c.value("--occasion")))
        return usage("--year and --occasion go together");
    // These options interpret a date, and at this point no date column was given, so they are
    // refused instead of being silently carried along.
    if (byOccasion && (c.value("--occasions") || c.value("--date-order") || c.value("--season-year")))
        return usage("--occasions, --date-order and --season-year go with --date");
    if (c.value("--female") && !c.value("--sex")) return usage("--female needs --sex COL");
    // Comparing has_value() catches either option without the other; comparing the optionals
    // themselves would compare their texts.
    if (c.value("--filter").has_value() != c.value("--accept").has_value())
        return usage("--filter COL and --accept V,... go together");

    // Queues a named column together with the member that is to take its index. An absent option
    // queues nothing, so its member keeps its default.
    auto column = [&](const char* name, int ImportOptions::*field) {
        if (auto v = c.value(name)) r.columns.emplace_back(field, *v);
    };
    column("--id", &ImportOptions::idColumn);
    column("--date", &ImportOptions::dateColumn);
    column("--year", &ImportOptions::yearColumn);
    column("--occasion", &ImportOptions::occasionColumn);
    column("--calf", &ImportOptions::calfColumn);
    column("--sex", &ImportOptions::sexColumn);
    column("--weight", &ImportOptions::weightColumn);
    column("--filter", &ImportOptions::filterColumn);

    // A list given replaces the default instead of adding to it: after --calf-yes x, calfYes holds
    // x alone.
    if (auto v = c.value("--calf-yes")) o.calfYes = splitValueList(*v);
    if (auto v = c.value("--calf-no")) o.calfNo = splitValueList(*v);
    if (auto v = c.value("--female")) o.femaleValues = splitValueList(*v);
    if (auto v = c.value("--accept")) o.acceptedValues = splitValueList(*v);
    // Pairs are compared without ASCII case, so --calf-yes Y with --calf-no y,n is refused. A list
    // left at its default takes part too: with the defaults the help gives, --calf-yes 0 alone
    // clashes with the 0 among the no-calf values.
    for (const std::string& yes : o.calfYes)
        for (const std::string& no : o.calfNo)
            if (lowerCase(yes) == lowerCase(no))
                return usage("\"" + yes + "\" is both a calf and a no-calf value");
    if (auto v = c.value("--occasions")) {
        auto w = parseOccasionWindows(*v);
        if (!w) return usage("--occasions: " + w.error().message);
        o.windows = *w;
    }
    if (auto v = c.value("--years")) {
        auto y = parseStudyYears(*v);
        if (!y) return usage("--years: " + y.error().message);
        o.years = *y;
    }
    // The words must match exactly, so DMY is refused, whereas --encoding below ignores case.
    if (auto v = c.value("--date-order")) {
        if (*v == "dmy") o.dateOrder = DateOrder::DayMonthYear;
        else if (*v == "mdy") o.dateOrder = DateOrder::MonthDayYear;
        else if (*v == "iso") o.dateOrder = DateOrder::IsoOnly;
        else return usage("--date-order: \"" + quoteExcerpt(*v) + "\" is not dmy, mdy or iso");
    }
    if (auto v = c.value("--season-year")) {
        if (*v == "end") o.seasonYear = SeasonYear::YearItEnds;
        else if (*v == "start") o.seasonYear = SeasonYear::YearItStarts;
        else return usage("--season-year: \"" + quoteExcerpt(*v) + "\" is not end or start");
    }
    // The named delimiters are tried before the single character. A quote or a line end is refused
    // because it already has a role in a delimited table. size() counts bytes, so a character that
    // takes several bytes in UTF-8 is refused as well.
    if (auto v = c.value("--delimiter")) {
        if (*v == "comma") o.format.delimiter = ',';
        else if (*v == "semicolon") o.format.delimiter = ';';
        else if (*v == "tab") o.format.delimiter = '\t';
        else if (v->size() == 1 && *v != "\"" && *v != "\n" && *v != "\r") o.format.delimiter = (*v)[0];
        else return usage("--delimiter: \"" + quoteExcerpt(*v) + "\" is not comma, semicolon, tab or one character");
    }
    if (auto v = c.value("--encoding")) {
        const std::string e = lowerCase(*v);
        if (e == "utf-8" || e == "utf8") o.format.encoding = TableEncoding::Utf8;
        else if (e == "latin-1" || e == "latin1" || e == "iso-8859-1") o.format.encoding = TableEncoding::Latin1;
        else return usage("--encoding: \"" + quoteExcerpt(*v) + "\" is not utf-8 or latin-1");
    }
    o.strict = c.flag("--strict");
    o.mergeIdVariants = c.flag("--merge-id-variants");
    r.output = *c.value("--output");
    // The default report path is derived from the output path, so r.output has to be set first.
    r.report = c.value("--report") ? fs::path(*c.value("--report")) : reportPathFor(r.output);
    return r;
}

}  // namespace

// An unwritable output gives kCliFailed; bad arguments, a table that cannot be read or used, and
// an import that used no sighting give kCliBadInput.
int runImportCommand(const CommandOptions& options, std::ostream& out, std::ostream& err, const CliContext&) {
    auto fail = [&](const Error& e) {
        err << kProgram << ": " << e.describe() << "\n";
        return kCliBadInput;
    };
    auto request = parseImportArguments(options);
    if (!request) return fail(request.error());
    // A reference and not a copy, since the column lookup below completes the options inside the
    // request.
    ImportRequest& r = *request;

    auto bytes = readSightingsFile(r.sightings);
    if (!bytes) return fail(bytes.error());
    // From here on the delimiter comes from table.format and not from the options, where it may
    // have been left open. The bytes are moved into the decoder and must not be used afterwards.
    const TableText table = decodeTable(std::move(*bytes), r.options.format);
    auto header = firstTableRows(table.text, table.format.delimiter, 1);
    // The row reader gets only text and a delimiter, so the path is added to its error here.
    if (!header) return fail(Error{header.error().message, r.sightings, header.error().line});
    if (header->empty()) return fail(Error{"the file is empty: a header row is expected", r.sightings, 0});
    for (auto& [field, name] : r.columns) {
        auto index = findColumn(header->front(), name);
        if (!index) return fail(Error{index.error().message, r.sightings, 1});
        r.options.*field = *index;
    }
    auto result = importSightingsText(table, r.options, r.sightings);
    if (!result) return fail(result.error());

    // Built once, so that the writer and the printed report work from the same paths.
    const ImportFiles files{r.sightings, r.output, idsPathFor(r.output), r.report};
    // Returning here keeps the report off out when the files could not be written.
    if (Status written = writeImportFiles(*result, r.options, files); !written) {
        err << kProgram << ": " << written.error().describe() << "\n";
        return kCliFailed;
    }
    out << importReportText(*result, r.options, files);
    // Tested last on purpose: the files are written and the report printed even when no sighting
    // was used, so the user can see why before getting the failing status.
    if (result->animals.empty()) {
        err << kProgram << ": import: no sighting was used; the report is in " << r.report.string() << "\n";
        return kCliBadInput;
    }
    return kCliOk;
}

}  // namespace kv
