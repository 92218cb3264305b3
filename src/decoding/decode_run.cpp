/*
 * Decodes the females' histories at a fitted model's estimates and formats the outcome as CSV.
 * decodeModel() sets the estimates as the input's initial values, turns the data file's records
 * into HISTORY lines, has the Engine decode them and spreads the answer back over the records.
 * recordLine ties the two halves together: it gives the position of a record's line both in the
 * text sent and in the Engine's JSON, so the order of lines must not change on the way. With
 * per-female covariates, joinedCovariates() supplies the lines and that mapping instead of the
 * grouping by history. The CSV functions need nothing but the finished DecodeOutcome.
 */
#include "decoding/decode_run.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "common/normal_quantile.h"
#include "common/file_limits.h"
#include "common/numbers.h"
#include "common/textfile.h"
#include "enginefiles/model_set.h"
#include "enginefiles/pim_layout.h"
#include "formula/model_compiler.h"
#include "language/input_scanner.h"
#include "project/project_settings.h"
#include "project/table_row.h"
#include "results/number_format.h"
#include "results/results_reader.h"
#include "runs/engine_process.h"
#include "sightings/sightings_output.h"
#include "sightings/sightings_table.h"
#include "summary/capture_history.h"
#include "summary/female_covariates.h"
#include "summary/history_lines.h"

namespace kv {

namespace {

// Changes A to Z only, whatever the locale, and keeps the length, so offsets into the result fit
// the original too.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The word must be given in lower case. This is a plain prefix test after blanks and tabs, so
// callers include the "=" to avoid matching a longer word: "  HISTORY= 1" starts with "history=".
bool startsWithWord(std::string_view line, std::string_view word) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // On a blank line i equals the size, for which substr() gives an empty view and does not
    // throw.
    return lower(line.substr(i, word.size())) == word;
}

// The input's year count, from nyrs= of its model statement.
std::optional<int> yearsOfInput(std::string_view text) {
    // Searches a lowered copy, so the statement may be in either case. The first "nyrs=" in the
    // text decides.
    const std::string l = lower(text);
    const std::size_t at = l.find("nyrs=");
    if (at == std::string::npos) return std::nullopt;
    // 5 is the length of "nyrs=". For "nyrs=24 " the loop stops at the blank and "24" is
    // converted. The range is checked before the cast to int.
    std::size_t end = at + 5;
    while (end < l.size() && l[end] >= '0' && l[end] <= '9') ++end;
    auto n = exactNumber(std::string_view(l).substr(at + 5, end - at - 5));
    if (!n || *n < 1 || *n > kMaxConversionYears) return std::nullopt;
    return static_cast<int>(*n);
}

// The input with its data lines (COHORT= or HISTORY= statements, however many lines each takes)
// replaced by `lines`, put where the first of them stood.
std::string withDataLines(std::string_view text, const std::string& lines) {
    const std::vector<std::string> all = splitLines(text);
    std::string out;
    // placed records that the new lines have gone in; inside, that a statement has begun and its
    // ';' has not come yet.
    bool placed = false, inside = false;
    for (const std::string& line : all) {
        const bool starts = startsWithWord(line, "cohort=") || startsWithWord(line, "history=");
        // A statement ends on the line holding its ';'. One that takes three lines has its first
        // replaced by `lines` and the other two dropped; later statements are dropped whole,
        // because placed is already set.
        if (starts || inside) {
            if (!placed) out += lines;
            placed = true;
            inside = line.find(';') == std::string::npos;
            continue;
        }
        // splitLines() took the line ends off, so each kept line gets CR LF whichever end it had.
        out += line + "\r\n";
    }
    return out;
}

// Quotes a cell only where a comma, a quote or a line end requires it, and doubles inner quotes:
// A"1 becomes "A""1".
std::string csvText(std::string_view cell) {
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(cell);
    std::string s = "\"";
    for (char c : cell) {
        if (c == '"') s += '"';
        s += c;
    }
    return s + "\"";
}

// Absent, infinite and NaN values all become an empty field, so the CSV never holds "nan" or
// "inf".
std::string cell(const std::optional<double>& v) { return v && std::isfinite(*v) ? formatShortest(*v) : std::string(); }

// A JSON null, or anything else that is not a number, becomes an absent value; testing first keeps
// get() from throwing.
std::optional<double> numberOf(const nlohmann::json& j) {
    if (!j.is_number()) return std::nullopt;
    return j.get<double>();
}

// A folder of its own for the Engine's files, removed when this ends.
class ScratchFolder {
public:
    // mkdtemp() creates the folder and writes its final name over the X's in the string, which is
    // why it gets a buffer it may change. On failure path_ stays empty, and the user of the class
    // must test for that.
    ScratchFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "kelvandrost-decode-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    // The error_code form keeps a failed removal from throwing out of a destructor. An empty path
    // means that no folder was made.
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The Engine's decoding of the two texts: in-process when its library is linked, else its program.
Result<std::string> runDecoding(const DecodeRequest& request, const std::string& fitted, const std::string& females,
                                const std::string& inputName) {
    const std::string kFemales = "females.inp", kOutput = "decoding.json";
    // The linked library is used only when the request names no program: a named Engine takes
    // precedence over it.
    if (auto library = engineLibrary(); library && request.engine.empty()) {
        fit::EngineTextRequest r;
        r.inputText = fitted;
        r.inputName = inputName;
        r.listingName = kOutput;
        // The option still names the females file, but its contents travel in decodeText, and this
        // branch writes no files.
        r.options = {"decode=" + kFemales};
        r.decodeText = females;
        const fit::EngineTextResult result = library(r);
        if (result.status != 0) return Error{"the Engine did not decode: " + result.errors, "", 0};
        return result.results;
    }
    if (request.engine.empty()) return Error{"no Engine program is named", "", 0};
    // Must live until the function returns: the Engine works in this folder, and the output is
    // read from it by the return statement before the destructor removes it.
    ScratchFolder scratch;
    if (scratch.path().empty()) return Error{"cannot make a temporary folder for the Engine's files", "", 0};
    Status s = writeFileAtomic(scratch.path() / inputName, fitted);
    // The second file is tried only if the first was written, so s holds the first failure.
    if (s) s = writeFileAtomic(scratch.path() / kFemales, females);
    if (!s) return s.error();
    auto process = EngineProcess::start(request.engine, scratch.path(), inputName, kOutput, {"decode=" + kFemales});
    if (!process) return process.error();
    // Waiting comes before reading: until the process has ended, its output file may be absent or
    // incomplete.
    const EngineExit exit = process->wait();
    // After a signal, exitCode carries the signal's number, hence the two wordings.
    if (!exit.ok())
        return Error{"the Engine did not decode (" +
                         (exit.signalled ? "signal " + std::to_string(exit.exitCode)
                                         : "exit status " + std::to_string(exit.exitCode)) +
                         "): " + exit.errorOutput,
                     "", 0};
    return readFile(scratch.path() / kOutput);
}

// The HISTORY statements of an input's text, each with the line it begins on, every run of
// blanks and line ends one blank.
std::vector<std::pair<long, std::string>> historyStatements(std::string_view text) {
    // The result is for comparing texts whatever their layout: "HISTORY= 1 0" followed by "   1;"
    // on the next line becomes "HISTORY= 1 0 1;". Letter case is kept, so it counts in a
    // comparison.
    std::vector<std::pair<long, std::string>> out;
    const std::vector<std::string> lines = splitLines(text);
    bool inside = false;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (!inside && startsWithWord(lines[k], "history=")) {
            // Line numbers count from 1, as error messages give them.
            out.emplace_back(static_cast<long>(k + 1), std::string());
            inside = true;
        }
        if (!inside) continue;
        std::string& s = out.back().second;
        for (char c : lines[k]) {
            if (c == ' ' || c == '\t' || c == '\r') {
                if (!s.empty() && s.back() != ' ') s += ' ';
            } else {
                s += c;
            }
        }
        // The line end counts as a blank, or the last value of one line would run into the first
        // of the next.
        if (!s.empty() && s.back() != ' ') s += ' ';
        // The statement closes with the line holding ';', and the blank just added for the line
        // end is taken off again.
        if (lines[k].find(';') != std::string::npos) {
            inside = false;
            while (!s.empty() && s.back() == ' ') s.pop_back();
        }
    }
    return out;
}

std::string namesText(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

// The per-female covariates of the data file's records, read and joined as build joins them,
// checked against the model's own HISTORY lines: equal line for line, the values are scaled as
// the model was built.
Result<FemaleHistories> joinedCovariates(const DecodeRequest& request, const std::filesystem::path& dataPath, int years,
                                         const std::vector<std::string>& declared, std::string_view inputText,
                                         const std::string& inputName) {
    // Refused before any file is read.
    if (request.weights)
        return Error{"--weights cannot go with --female-covariates: the covariate lines count each record once, as "
                     "build writes them",
                     "", 0};
    std::vector<FemaleCovariateFile> files;
    // The files keep the order of the request, and the first one that cannot be read or parsed
    // ends the work.
    for (const std::filesystem::path& path : request.femaleCovariates) {
        auto text = readRegularFile(path, kMaxCovariateFileBytes);
        if (!text) return text.error();
        auto parsed = parseFemaleCovariates(*text, path.string());
        if (!parsed) return parsed.error();
        files.push_back(std::move(*parsed));
    }
    FemaleCovariateOptions options;
    options.firstYear = request.firstYear;
    options.fillLast = request.fillLast;
    // The request says "raw" while the option says "standardise", hence the negation.
    options.standardise = !request.rawCovariates;
    auto joined = joinFemaleCovariateFiles(dataPath, idsPathFor(dataPath), files, years, options);
    if (!joined) return joined.error();
    // Comparing vectors makes the order of the names count as well as the names themselves.
    if (joined->names != declared)
        return Error{"the covariate files give " + namesText(joined->names) + "; model " +
                         formatInteger(request.model) + " was built with " + namesText(declared),
                     inputName, 0};
    // Both sides go through historyStatements(), so differences in spacing or line breaks do not
    // matter, while any difference in the values as written does.
    const auto given = historyStatements(femaleHistoryText(*joined, false));
    const auto own = historyStatements(inputText);
    const std::string hint = " (the covariate files, --fill last, --raw-covariates and --first-year must be those "
                             "the model was built with, over the same data file)";
    // Runs to the longer of the two lists, so that a surplus on either side is noticed. With 40
    // given lines equal to the first 40 of the model's 42, k = 40 reaches the "fewer" error, which
    // points at the line of the model's 41st statement. A line that differs earlier is reported
    // before any difference in number.
    for (size_t k = 0; k < std::max(given.size(), own.size()); ++k) {
        if (k < given.size() && k < own.size() && given[k].second == own[k].second) continue;
        if (k >= own.size())
            return Error{"the covariate files give more HISTORY lines (" + formatInteger(static_cast<long long>(given.size())) +
                             ") than the model's " + formatInteger(static_cast<long long>(own.size())) + hint,
                         inputName, 0};
        if (k >= given.size())
            return Error{"the covariate files give " + formatInteger(static_cast<long long>(given.size())) +
                             " HISTORY lines, fewer than the model's " + formatInteger(static_cast<long long>(own.size())) + hint,
                         inputName, own[k].first};
        // Both lines exist here and differ, since equal pairs and missing ones were dealt with
        // above.
        return Error{"the covariate files do not give the model's HISTORY lines: this line reads \"" +
                         quoteExcerpt(own[k].second) + "\", they give \"" + quoteExcerpt(given[k].second) + "\"" + hint,
                     inputName, own[k].first};
    }
    return joined;
}

}  // namespace

// DecodeWindow::decode() recognises this refusal by the words "uses per-female covariates (", so
// they must stay as they are or change in both places.
std::string covariateFilesNeeded(long long model, const std::vector<std::string>& names) {
    return "model " + formatInteger(model) + " uses per-female covariates (" + namesText(names) +
           "): decoding needs the files it was built with, --female-covariates CSV (and --fill last, "
           "--raw-covariates or --first-year where build was given them)";
}

// Gives the distances in years between successive 'B's: "BNBNNB" has them at 0, 2 and 5 and yields
// 2 and 3. A path with fewer than two gives an empty list.
std::vector<int> calvingIntervalsOf(const std::string& path) {
    std::vector<int> out;
    // -1 means that no 'B' has been met yet, so the first one opens an interval without closing
    // one.
    int last = -1;
    for (int j = 0; j < static_cast<int>(path.size()); ++j) {
        if (path[static_cast<size_t>(j)] != 'B') continue;
        if (last >= 0) out.push_back(j - last);
        last = j;
    }
    return out;
}

// The result is indexed by line number from 1, so entry 0 is unused and a line without a row has
// an empty ID. A text without data rows gives an empty vector. If a line is named twice, the later
// row replaces the earlier.
Result<std::vector<std::string>> readHistoryIds(std::string_view text, const std::string& fileName, long records) {
    std::vector<std::string> ids;
    // The row callback can only answer whether to go on, so a bad row's error is kept here and
    // returned after the loop.
    std::optional<Error> bad;
    bool header = true;
    Status s = forEachTableRow(text, ',', [&](const CsvRow& row) {
        // The header is optional: a first row that does not begin with "line" falls through and is
        // read as data.
        if (header) {
            header = false;
            if (row.cells.size() >= 2 && lower(row.cells[0]) == "line") return true;
        }
        const auto n = row.cells.size() >= 2 ? exactNumber(row.cells[0]) : std::nullopt;
        // Whole numbers from 1 only. The upper limit keeps the casts below within range, and the
        // next test narrows it to the number of records.
        if (!n || *n < 1 || *n != std::floor(*n) || *n > 1e8) {
            bad = Error{"a row \"line,id\" with a line number from 1 was expected", fileName, row.line};
            return false;
        }
        if (*n > static_cast<double>(records)) {
            bad = Error{"line " + formatInteger(static_cast<long long>(*n)) + " is beyond the data file's " +
                            formatInteger(records) + " lines: this IDs file belongs to other histories",
                        fileName, row.line};
            return false;
        }
        const size_t line = static_cast<size_t>(*n);
        // Sized once, at the first good row: 3 records give 4 entries, and no accepted line can
        // exceed that.
        if (ids.size() <= line) ids.resize(static_cast<size_t>(records) + 1);
        ids[line] = std::string(row.cells[1]);
        return true;
    });
    // The table reader is given only the text, so the file's name is added to its error here.
    if (!s) {
        Error e = s.error();
        e.file = fileName;
        return e;
    }
    if (bad) return *bad;
    return ids;
}

// Inputs, data, IDs and covariates are all checked before the Engine is started, so a refusal for
// any of them costs no run. Once the Engine has answered, what remains is to check that the answer
// fits and to copy it out.
Result<DecodeOutcome> decodeModel(const DecodeRequest& request) {
    DecodeOutcome out;
    out.model = request.model;
    const std::filesystem::path inputPath = request.project / modelInputFileName(request.model);
    const std::filesystem::path resultsPath = request.project / resultsFileName(request.model);
    auto text = readFile(inputPath);
    if (!text) return Error{"model " + formatInteger(request.model) + " has no input: " + text.error().message,
                            inputPath.string(), 0};
    auto results = readModelResults(resultsPath);
    if (!results) return results.error();
    out.modelName = results->modelName;
    const std::vector<std::string> declared = individualCovariateNames(*text);
    // Both mismatches are refused: covariates declared without files, and files given for a model
    // that declares none.
    if (!declared.empty() && request.femaleCovariates.empty())
        return Error{covariateFilesNeeded(request.model, declared), inputPath.string(), 0};
    if (declared.empty() && !request.femaleCovariates.empty())
        return Error{"model " + formatInteger(request.model) +
                         " uses no per-female covariates: --female-covariates is not for it",
                     inputPath.string(), 0};
    auto model = readInputModel(*text, inputPath.string());
    if (!model) return model.error();
    const auto years = yearsOfInput(*text);
    if (!years) return Error{"the input has no readable nyrs=", inputPath.string(), 0};
    out.years = *years;
    std::vector<double> values;
    // Every coefficient needs a finite estimate, because the decoding is done at these values and
    // a gap cannot be filled in.
    for (size_t j = 0; j < results->beta.size(); ++j) {
        const auto& b = results->beta[j];
        if (!b.estimate || !std::isfinite(*b.estimate))
            return Error{"the results file gives no estimate of beta " + formatInteger(static_cast<long long>(j + 1)),
                         resultsPath.string(), 0};
        double v = *b.estimate;
        if (model->identity) {
            // An identity design's initial values are probabilities.
            v = 1 / (1 + std::exp(-v));
            // Rounding can reach the ends: for v = 40 the formula gives exactly 1, and for v =
            // -800 the exponential overflows and gives 0. The clamp moves such values to the
            // nearest double strictly inside 0 and 1.
            v = std::clamp(v, std::nextafter(0.0, 1.0), std::nextafter(1.0, 0.0));
        }
        values.push_back(v);
    }
    // Values are matched to design columns by position, so a different count means that the
    // results belong to another input.
    if (static_cast<long long>(values.size()) != model->designCols)
        return Error{"the results file gives " + formatInteger(static_cast<long long>(values.size())) +
                         " coefficients; the input's design has " + formatInteger(model->designCols),
                     resultsPath.string(), 0};
    // Not a reason to refuse: the decoding goes on and the note travels with the outcome into the
    // window and the CSV files.
    if (!results->hasConverged())
        out.notes.push_back("the fit of this model did not converge (" + results->verdict +
                            "): the decoding uses the point where it stopped");
    auto fitted = withInitialValues(*text, values);
    if (!fitted) return Error{"the input's initial values cannot be set", inputPath.string(), 0};

    // The data file's records, read as the conversion reads them.
    const std::filesystem::path dataPath = request.data.is_absolute() ? request.data : request.project / request.data;
    auto data = readFile(dataPath);
    if (!data) return data.error();
    const std::vector<std::string> lines = splitLines(*data);
    // These are views into `lines`, which must stay unchanged for as long as records is used.
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    // A data file with sightings after the model's last year is not the model's data.
    if (!records.empty()) {
        // The layout is taken from the first record. With 20 years and a stride of 2, `at` is 40,
        // so characters 40 and 41 of a record belong to year 21.
        const std::size_t stride = static_cast<std::size_t>(yearStride(records[0]));
        const std::size_t at = static_cast<std::size_t>(out.years) * stride;
        auto occasion = [](char c) { return c == 'C' || c == 'N' || c == 'c' || c == 'n' || c == '0'; };
        for (std::size_t r = 0; r < records.size(); ++r) {
            const std::string_view rec = records[r];
            // A record passes if it ends before that year, if either character there is not a
            // sighting code, or if both are '0'. "C0" in that place is a sighting and leads to the
            // error.
            if (rec.size() < at + 2 || !occasion(rec[at]) || !occasion(rec[at + 1]) || rec.substr(at, 2) == "00") continue;
            return Error{"record " + formatInteger(static_cast<long long>(r + 1)) + " has a sighting in year " +
                             formatInteger(out.years + 1) + ", but model " + formatInteger(request.model) + " has " +
                             formatInteger(out.years) + " years: is this the model's data file?",
                         dataPath.string(), static_cast<long>(r + 1)};
        }
    }
    ConversionSettings settings;
    settings.years = out.years;
    settings.weights = request.weights;
    // Entry r is treated from here on as line r + 1 of the data file, in messages, in the lookup
    // of IDs and in the CSV.
    auto histories = recordHistories(records, settings);
    if (!histories) {
        Error e = histories.error();
        e.file = dataPath.string();
        return e;
    }
    std::optional<FemaleHistories> joined;
    if (!declared.empty()) {
        auto given = joinedCovariates(request, dataPath, out.years, declared, *text, inputPath.string());
        if (!given) return given.error();
        joined = std::move(*given);
        out.notes.push_back("per-female covariates from the covariate files, scaled anew as the model was built: "
                            "they give its HISTORY lines again, line for line");
    }
    std::vector<std::string> ids;
    const std::filesystem::path idsPath = idsPathFor(dataPath);
    std::error_code ec;
    // The IDs file is optional, and without one the females go by line number. One that exists but
    // cannot be read or does not fit is an error, so that IDs are not dropped unnoticed.
    if (std::filesystem::exists(idsPath, ec)) {
        auto idsText = readFile(idsPath);
        if (!idsText) return idsText.error();
        auto read = readHistoryIds(*idsText, idsPath.string(), static_cast<long>(histories->size()));
        if (!read) return read.error();
        ids = std::move(*read);
        out.idsFromFile = true;
    }
    // One HISTORY line per distinct history (and, with covariates, distinct values), its count the
    // records' summed weights.
    std::map<std::vector<std::uint8_t>, size_t> lineOf;
    // distinct keeps histories in the order they first appear, and lineOf maps each to its place
    // there. The map's own order is sorted and must not be used for the output.
    std::vector<std::vector<std::uint8_t>> distinct;
    std::vector<double> counts;
    // SIZE_MAX marks a record that no line was sent for; the loop over the answer skips it.
    std::vector<size_t> recordLine(histories->size(), SIZE_MAX);
    for (size_t r = 0; r < histories->size(); ++r) {
        const RecordHistory& h = (*histories)[r];
        if (h.years.empty()) {
            ++out.neverSeen;
            continue;
        }
        if (joined) {
            // The joined lines already have their order and mapping, so recordLine is copied from
            // them. distinct then stays empty, and the loop that writes grouped lines adds
            // nothing.
            const long k = r < joined->lineOfRecord.size() ? joined->lineOfRecord[r] : -1;
            if (k < 0) return Error{"record " + formatInteger(static_cast<long long>(r + 1)) + " has no covariate line",
                                    dataPath.string(), static_cast<long>(r + 1)};
            recordLine[r] = static_cast<size_t>(k);
            continue;
        }
        // Records with histories A, B, A and weights 1, 1, 2 give distinct {A, B}, counts {3, 1}
        // and recordLine {0, 1, 0}.
        auto [it, added] = lineOf.emplace(h.years, distinct.size());
        if (added) {
            distinct.push_back(h.years);
            counts.push_back(0);
        }
        counts[it->second] += h.weight;
        recordLine[r] = it->second;
    }
    // The number of lines sent, against which the answer is checked.
    const size_t lineCount = joined ? joined->lines.size() : distinct.size();
    if (lineCount == 0) return Error{"no record of the data file is ever seen", dataPath.string(), 0};
    std::string historyText;
    if (joined) {
        // The lines without their "individual covariates" statement, which the input keeps.
        const std::string all = femaleHistoryText(*joined, false);
        // Cuts the text after its first CR LF, which ends that statement's line.
        historyText = all.substr(all.find("\r\n") + 2);
    }
    for (size_t k = 0; k < distinct.size(); ++k) {
        HistoryGroup g{distinct[k], counts[k]};
        historyText += historyLineText(g, true) + "\r\n";
    }
    // The females' text is the fitted input with only its data statements exchanged, so both texts
    // carry the same model and initial values.
    const std::string females = withDataLines(*fitted, historyText);
    auto decodingText = runDecoding(request, *fitted, females, modelInputFileName(request.model));
    if (!decodingText) return decodingText.error();
    nlohmann::json j;
    try {
        // A parse failure throws, and it is turned into an Error here because this function
        // reports refusals through its result.
        j = nlohmann::json::parse(*decodingText);
    } catch (const nlohmann::json::exception&) {
        return Error{"the Engine's decoding cannot be read", "", 0};
    }
    // With another number of lines, recordLine would point at the wrong histories or past the end.
    // A missing "years" reads as 0, which cannot match, since out.years is at least 1.
    if (!j.contains("lines") || !j["lines"].is_array() || j["lines"].size() != lineCount ||
        j.value("years", 0) != out.years)
        return Error{"the Engine's decoding does not match the histories sent", "", 0};
    out.likelihood = j.value("likelihood", "");
    for (const auto& note : j.value("notes", std::vector<std::string>{})) out.notes.push_back(note);
    // Settings that cannot be read do not stop the decoding; firstYear then keeps its initial
    // value.
    auto settingsRead = readProjectSettings(request.project);
    if (settingsRead) out.firstYear = settingsRead->firstYear;

    // Each record seen gets its own entry, so females with the same history share one line of the
    // answer but keep their own line number, ID and weight.
    for (size_t r = 0; r < histories->size(); ++r) {
        if (recordLine[r] == SIZE_MAX) continue;
        const nlohmann::json& line = j["lines"][recordLine[r]];
        FemaleDecoding f;
        f.line = static_cast<long>(r + 1);
        // ids may be empty or have gaps; in both cases the line number serves as the ID.
        f.id = r + 1 < ids.size() && !ids[r + 1].empty() ? ids[r + 1] : formatInteger(static_cast<long long>(r + 1));
        f.weight = (*histories)[r].weight;
        f.seen = (*histories)[r].years;
        f.decoded = line.value("decoded", false);
        f.reason = line.value("reason", "");
        f.first = line.value("first_year", 0);
        // Without a path in the answer, every year gets '.', which the window and the CSV show as
        // blank.
        f.path = line.value("path", std::string(static_cast<size_t>(out.years), '.'));
        for (int t = 0; t < out.years; ++t) {
            const size_t e = static_cast<size_t>(t);
            f.breeder.push_back(numberOf(line["p_breeder"][e]));
            f.nonBreeder.push_back(numberOf(line["p_nonbreeder"][e]));
            f.dead.push_back(numberOf(line["p_dead"][e]));
        }
        f.expectedCalves = numberOf(line["expected_calves"]);
        if (f.decoded) f.calvingIntervals = calvingIntervalsOf(f.path);
        out.females.push_back(std::move(f));
    }
    for (const auto& y : j["by_year"]) {
        YearDecoding d;
        d.year = y.value("year", 0);
        d.calendar = calendarYear(d.year, out.firstYear);
        d.expected = numberOf(y["expected_breeders"]).value_or(0);
        d.se = numberOf(y["se"]);
        d.marked = numberOf(y["marked"]).value_or(0);
        d.notDecoded = numberOf(y["not_decoded"]).value_or(0);
        // Without a standard error the limits stay absent, and the CSV leaves those fields empty.
        if (d.se) {
            // Wald intervals kept within what the count can be: 0 to the decoded females marked.
            const double top = d.marked - d.notDecoded;
            // Taking the quantile as about 1.96, an expected 3 with standard error 2, 10 marked
            // and 1 not decoded has top 9: the lower limit, -0.92, is raised to 0, and the upper
            // is 6.92.
            d.lcl = std::max(0.0, d.expected - kNormal975 * *d.se);
            d.ucl = std::min(top, d.expected + kNormal975 * *d.se);
            // The spread is a variance, so it is added to the squared standard error before the
            // root. In the same example a spread of 5 gives sqrt(4 + 5) = 3, and an upper limit of
            // 8.88.
            d.countSe = std::sqrt(*d.se * *d.se + numberOf(y["spread"]).value_or(0));
            d.countLcl = std::max(0.0, d.expected - kNormal975 * *d.countSe);
            d.countUcl = std::min(top, d.expected + kNormal975 * *d.countSe);
        }
        out.byYear.push_back(d);
    }
    return out;
}

namespace {

// The heading shared by both CSV files. Every line begins with "# ", so a reader can skip them
// before the row of column names.
std::string commentLines(const DecodeOutcome& o) {
    std::string s;
    s += "# each female's reconstructed history: model " + formatInteger(o.model) +
         (o.modelName.empty() ? std::string() : " (" + o.modelName + ")") + " at its estimate\r\n";
    // Any likelihood other than "full-history", an empty one included, gets the cohort wording.
    s += o.likelihood == "full-history"
             ? "# rates from the full-history likelihood's fit\r\n"
             : "# rates from the cohort likelihood's fit, used in the full hidden Markov model of each history\r\n";
    s += "# conditioned on each female's first sighting; years before it are blank; dead is a state after her last "
         "sighting\r\n";
    s += o.idsFromFile ? "# id: from the data file's IDs file\r\n" : "# id: the record's line in the data file\r\n";
    if (o.neverSeen > 0) s += "# records never seen, not listed: " + formatInteger(o.neverSeen) + "\r\n";
    for (const std::string& n : o.notes) s += "# " + n + "\r\n";
    return s;
}

}  // namespace

// One row per female and year. Her expected calves and calving intervals are repeated on each of
// her rows, so summing that column over rows would count them once per year.
std::string femalesCsv(const DecodeOutcome& o) {
    std::string s = commentLines(o);
    s += "id,line,year,seen,p_breeder,p_nonbreeder,p_dead,state,expected_calves,calving_intervals\r\n";
    for (const FemaleDecoding& f : o.females) {
        std::string intervals;
        // Intervals are separated by blanks, such as "2 3", so that the list stays one field
        // without quotes.
        for (int i : f.calvingIntervals) intervals += (intervals.empty() ? "" : " ") + formatInteger(i);
        const std::string perFemale = cell(f.expectedCalves) + "," + intervals;
        for (int t = 0; t < o.years; ++t) {
            const size_t e = static_cast<size_t>(t);
            const char state = e < f.path.size() ? f.path[e] : '.';
            // The ID can come from the user's IDs file and hold any character, so it goes through
            // csvText(). The fields must keep the order of the header row above.
            s += csvText(f.id) + "," + formatInteger(f.line) + "," + formatInteger(calendarYear(t + 1, o.firstYear)) +
                 "," + kPairCodeNames[f.seen[e] < kPairCodeCount ? f.seen[e] : 0] + "," + cell(f.breeder[e]) + "," +
                 cell(f.nonBreeder[e]) + "," + cell(f.dead[e]) + "," + (state == '.' ? std::string() : std::string(1, state)) +
                 "," + perFemale + "\r\n";
        }
    }
    return s;
}

// Years come in the order the Engine gave them. The expected, marked and not decoded numbers are
// always written, while the standard errors and limits are optional and go through cell(), which
// leaves a missing one blank.
std::string yearsCsv(const DecodeOutcome& o) {
    std::string s = commentLines(o);
    s += "# expected breeders among the females first seen by that year; se, lcl, ucl: of the expected number, "
         "95% interval by the delta method; count_se, count_lcl, count_ucl: of the number of breeders itself, "
         "the spread of the count at the fitted rates added\r\n";
    s += "year,expected_breeders,se,lcl,ucl,count_se,count_lcl,count_ucl,marked,not_decoded\r\n";
    for (const YearDecoding& y : o.byYear)
        s += formatInteger(y.calendar) + "," + formatShortest(y.expected) + "," + cell(y.se) + "," + cell(y.lcl) + "," +
             cell(y.ucl) + "," + cell(y.countSe) + "," + cell(y.countLcl) + "," + cell(y.countUcl) + "," +
             formatShortest(y.marked) + "," + formatShortest(y.notDecoded) + "\r\n";
    return s;
}

}  // namespace kv
