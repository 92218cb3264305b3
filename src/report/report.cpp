/*
 * Builds a model selection report in memory as one HTML page with CSV tables and SVG figures, and
 * writes it to a folder in a separate step. buildReport loads the project, settles the c-hat,
 * computes the selection table and the model averages from it, and then appends the page section
 * by section. The helpers before it return HTML fragments, figures or CSV text. Figures gather in
 * report.files while the page grows; at the end they are joined with the page and the CSV files.
 * writeReport takes that finished list and does the only writing to disk.
 */
#include "report/report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <system_error>

#include "common/normal_quantile.h"
#include "common/numbers.h"
#include "common/results_schema.h"
#include "common/textfile.h"
#include "common/version.h"
#include "project/project_settings.h"
#include "report/report_svg.h"
#include "results/derived_quantities.h"
#include "results/model_average.h"
#include "results/number_format.h"
#include "results/project_results.h"
#include "results/results_csv.h"
#include "results/selection.h"
#include "summary/capture_history.h"
#include "summary/summarize.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// ---- small pieces ----------------------------------------------------------------------------

std::string fixedOrBlank(std::optional<double> v, int decimals) {
    // A NaN or an infinite value gives an empty cell just as a missing one does, so callers can
    // pass any optional statistic without testing it first.
    return v && std::isfinite(*v) ? formatFixed(*v, decimals) : std::string();
}

// A CSV number as the program's other CSV files write it: shortest form, with a "." or an
// exponent; empty when unknown.
std::string csvNumber(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return std::string();
    std::string t = formatShortest(*v);
    // Text with neither a point nor an exponent gets ".0", so "3" becomes "3.0", while "0.25" and
    // "1e-07" stay as they are.
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    return t;
}

// A file name part from a parameter or quantity name: letters, digits and "-" kept.
std::string fileNamePart(const std::string& name) {
    std::string out;
    for (char c : name) {
        // The test works on single bytes and on ASCII only: "p(1)" becomes "p_1_", and a letter
        // that takes two bytes in UTF-8 becomes two underscores.
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        out += keep ? c : '_';
    }
    return out.empty() ? std::string("unnamed") : out;
}

// An HTML table: a header row and body rows; `numeric` columns are aligned right.
std::string htmlTable(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                      const std::vector<bool>& numeric, const std::string& caption = std::string()) {
    std::string out = "<table>\n";
    if (!caption.empty()) out += "<caption>" + xmlText(caption) + "</caption>\n";
    out += "<thead><tr>";
    for (const auto& h : header) out += "<th>" + xmlText(h) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const auto& row : rows) {
        out += "<tr>";
        // The flags in `numeric` go by column position. A column past the end of that list counts
        // as text, so a short list is allowed and never read out of range.
        for (std::size_t c = 0; c < row.size(); ++c)
            out += (c < numeric.size() && numeric[c] ? "<td class=\"n\">" : "<td>") + xmlText(row[c]) + "</td>";
        out += "</tr>\n";
    }
    return out + "</tbody>\n</table>\n";
}

std::string paragraph(const std::string& text) { return "<p>" + xmlText(text) + "</p>\n"; }

std::string listOf(const std::vector<std::string>& items) {
    // Without items there is no list element at all, so callers can append the result
    // unconditionally.
    if (items.empty()) return std::string();
    std::string out = "<ul>\n";
    for (const auto& i : items) out += "<li>" + xmlText(i) + "</li>\n";
    return out + "</ul>\n";
}

// The 95% interval on the logit scale for an estimate with a standard error.
std::pair<std::optional<double>, std::optional<double>> logitInterval(double estimate, std::optional<double> se) {
    // Both bounds stay empty when the standard error is missing or the estimate is not strictly
    // between 0 and 1, because the logit is infinite at 0 and 1 and the division below would be by
    // zero. A NaN estimate fails the comparison too.
    if (!se || !(estimate > 0 && estimate < 1)) return {};
    const double l = std::log(estimate / (1 - estimate));
    // Dividing by estimate * (1 - estimate) carries the standard error over to the logit scale
    // (delta method). For estimate 0.8 and se 0.05, l is 1.386 and half is 1.96 * 0.05 / 0.16 =
    // 0.612; transformed back, the interval is about 0.684 to 0.881, not symmetric and always
    // inside 0 to 1.
    const double half = kNormal975 * *se / (estimate * (1 - estimate));
    auto inv = [](double x) { return 1 / (1 + std::exp(-x)); };
    return {inv(l - half), inv(l + half)};
}

// ---- the data ---------------------------------------------------------------------------------

struct DataPart {
    // Fragment for the page's Data section, appended there as markup, so its text must already be
    // escaped.
    std::string html;
    std::string csv;  // year,females_seen
    // Passed on to the report's own notes by buildReport; they do not appear on the page through
    // this field.
    std::vector<std::string> notes;
};

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so the first test accepts plain files and the second
    // accepts a link whose target is a plain file. A directory named "x.txt" or a dangling link
    // gives false, and the error-code overloads keep a failed lookup from throwing.
    return fs::is_regular_file(fs::symlink_status(p, ec)) || (fs::is_symlink(fs::symlink_status(p, ec)) && fs::is_regular_file(p, ec));
}

// The years of a capture-history file from its first line: a history written as one word
// ("CC0N00") or as a word per year ("CC 0N 00"), each year two of 0, C and N; 0 when the line
// is no history.
int historyYears(const std::string& line) {
    auto isHistory = [](const std::string& w) {
        // The even length matters because a year takes two characters: "CC0" is refused although
        // its letters are valid.
        return !w.empty() && w.size() % 2 == 0 && w.find_first_not_of("0CNcn") == std::string::npos;
    };
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word, which would otherwise never be pushed. A "\r" counts as
    // a separator too, so a line from a file with CRLF ends reads the same.
    for (char c : line + " ") {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (words.empty() || !isHistory(words[0])) return 0;
    // A first word longer than one year holds the whole history: "CC0N00" has 6 characters and
    // gives 3 years, whatever follows it on the line.
    if (words[0].size() > 2) return static_cast<int>(words[0].size() / 2);
    int years = 0;
    for (const std::string& w : words) {
        // Counting stops at the first word that is not a single year, so in "CC 0N 00 1.0" the
        // last word is left out and the result is 3.
        if (w.size() != 2 || !isHistory(w)) break;
        ++years;
    }
    return years;
}

// The summary of one capture-history file, or an error when it does not read as one.
Result<CaptureSummary> summarizeHistories(const fs::path& file) {
    auto first = readRegularFile(file, 64u << 20);
    if (!first) return first.error();
    // In a file without a line break find gives npos, and substr then takes the whole text as the
    // first line.
    const std::string line = first->substr(0, first->find('\n'));
    const int years = historyYears(line);
    if (years < 1) return Error{"the first line is no capture history", file.string(), 1};
    ConversionSettings settings;
    settings.years = years;
    // A point cannot occur in a history, so one in the first line comes from a further column, as
    // in "CC0N00 1.0". Only this line decides the setting for the whole file.
    settings.weights = line.find('.') != std::string::npos;
    return summarizeFile(file, settings);
}

// Chooses the histories to summarise, counts the females per year and adds the import report if
// there is one. It has no error result: whatever cannot be found or read leaves a sentence or a
// note, or is passed over, and the rest of the report is still built.
DataPart dataPart(const fs::path& folder, const ReportOptions& options, std::optional<long> firstYear) {
    DataPart part;
    std::vector<fs::path> txt;
    std::error_code ec;
    // A folder that cannot be listed ends the loop at once and leaves the list empty. The
    // extension of "NAME.report.txt" is also ".txt", so import reports are in this list as well
    // and are told apart by name below.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".txt" && isRegularFile(it->path())) txt.push_back(it->path());
    // Directory order is unspecified; sorting makes the choice of report and histories the same on
    // every run over the same files.
    std::sort(txt.begin(), txt.end());
    // The import report: NAME.report.txt beside the histories NAME.txt.
    std::optional<fs::path> importReport;
    for (const fs::path& p : txt) {
        const std::string name = p.filename().string();
        // The length must exceed the 11 characters of the suffix, so that a NAME is left in front
        // of it. The first match in sorted order is taken.
        if (name.size() > 11 && name.compare(name.size() - 11, 11, ".report.txt") == 0) {
            importReport = p;
            break;
        }
    }
    std::optional<fs::path> data = options.dataFile;
    std::optional<CaptureSummary> summary;
    if (data) {
        auto s = summarizeHistories(*data);
        // A data file given in the options is the only one tried. If it fails, the error goes into
        // the notes and no other file is searched for, so the report never shows data from a file
        // the caller did not name.
        if (!s) part.notes.push_back("the data file could not be summarised: " + s.error().describe());
        else summary = std::move(*s);
    } else {
        std::vector<fs::path> candidates;
        if (importReport) {
            const std::string name = importReport->filename().string();
            // "whales.report.txt" leads to "whales.txt", which goes first and so wins over files
            // that sort before it. It can occur again in the loop below; the second try happens
            // only if the first one failed.
            candidates.push_back(importReport->parent_path() / (name.substr(0, name.size() - 11) + ".txt"));
        }
        for (const fs::path& p : txt)
            if (p.filename().string().find(".report.") == std::string::npos) candidates.push_back(p);
        for (const fs::path& p : candidates) {
            // Needed for the name derived from the import report, which was put together from text
            // and may not exist.
            if (!isRegularFile(p)) continue;
            auto s = summarizeHistories(p);
            // Failures are passed over without a note here, since a text file in the folder need
            // not hold histories at all. The first one that can be summarised is used.
            if (!s) continue;
            data = p;
            summary = std::move(*s);
            break;
        }
    }

    if (!summary) {
        part.html += paragraph("No capture-history file was found in the project folder (give one with --data FILE), "
                               "so the data are not summarised here.");
        part.notes.push_back("no capture-history file summarised");
    } else {
        double females = 0;
        std::vector<std::vector<std::string>> rows;
        part.csv = "year,females_seen\r\n";
        for (int y = 1; y <= summary->years(); ++y) {
            // `seen` starts again for each year and becomes a table row, while `females` runs on
            // through all years and appears once in the paragraph. Years count from 1 and the
            // inner index from 0 to 3.
            double seen = 0;
            for (int t = 0; t < 4; ++t) {
                seen += summary->ReleaseCounts(y, t);
                females += summary->RecaptureCounts(0, y, 0, t);
            }
            const std::string year = std::to_string(calendarYear(y, firstYear));
            rows.push_back({year, formatNumber(seen)});
            part.csv += year + "," + formatNumber(seen) + "\r\n";
        }
        part.html += paragraph("From " + data->filename().string() + ": " + formatInteger(summary->records()) +
                               (summary->records() == 1 ? " capture history" : " capture histories") + " over " +
                               formatInteger(summary->years()) + (summary->years() == 1 ? " year" : " years") + ", " +
                               formatNumber(females) + " females seen at least once.");
        part.html += htmlTable({firstYear ? "Year" : "Study year", "Females seen"}, rows, {false, true},
                               "Females seen per year (data_summary.csv)");
    }
    // Independent of the summary above: the import report is shown even when the histories came
    // from the options or none were found. If it cannot be read, the section goes without it.
    if (importReport) {
        auto text = readRegularFile(*importReport, 4u << 20);
        if (text) {
            part.html += "<h3>Import report (" + xmlText(importReport->filename().string()) + ")</h3>\n<pre>" +
                         xmlText(*text) + "</pre>\n";
        }
    }
    return part;
}

// ---- figures ---------------------------------------------------------------------------------

const char* const kModelColor = "#1f77b4";
const char* const kAverageColor = "#e67814";

// One drawing with its path relative to the report folder. The same path serves as the link on the
// page, the text in the caption and the name under which writeReport stores it.
struct Figure {
    std::string file;  // "figures/estimates_PI.svg"
    std::string svg;
};

std::string intervalNote(double cHat) {
    return cHat > 1 ? "intervals of both with SE x sqrt(c-hat), c-hat " + formatFixed(cHat, 3)
                    : "intervals of both without c-hat (c-hat 1)";
}

// Draws one real parameter as two series, the best model and the model average. The points of both
// go through plotX, so that equal intervals line up on the x axis.
Figure realFigure(const std::string& parameter, const ProjectResults& project, const SelectionTable& table,
                  const ModelAverage& average, std::optional<long> firstYear) {
    auto plotX = [&](long entry, std::optional<long> year) {
        // With a first year known, a point stands at the calendar year in which its interval
        // starts. Otherwise it stands at its own year or, without one, at its entry number.
        if (firstYear) return static_cast<double>(calendarYear(entryYears(entry, year).first, firstYear));
        return static_cast<double>(year.value_or(entry));
    };
    SvgEstimatesPlot plot;
    plot.title = parameter + ": estimates with 95% intervals";
    plot.yTitle = "Estimate (95% interval)";
    bool byYear = false;
    const double cHat = table.cHat;
    // Takes the first row as the best model, which relies on computeSelection placing ranked rows
    // ahead of the others. With no ranked row only the average series is drawn.
    if (!table.rows.empty() && table.rows.front().ranked()) {
        const SelectionRow& best = table.rows.front();
        // `model` is an index into project.models, whereas `number` is the model's number as shown
        // to the reader; the two must not be exchanged.
        const ModelEntry& model = project.models[best.model];
        SvgSeries s{"Model " + std::to_string(best.number) + ": " + best.name + " (best)", kModelColor, {}};
        if (model.results)
            for (const auto& r : model.results->reals) {
                if (r.parameter != parameter || !r.estimate) continue;
                SvgPoint p{plotX(r.entry, r.year), r.estimate, r.lcl, r.ucl, r.fixed || r.atBoundary};
                // The stored bounds do not include c-hat, so they serve only when c-hat makes no
                // adjustment and both are present. Otherwise they are formed anew with the SE
                // times sqrt(c-hat): a c-hat of 1.44 widens the SE by 1.2. Without an SE both
                // bounds end up empty, so no unadjusted interval appears beside adjusted ones.
                if (cHat > 1 || !p.lcl || !p.ucl)
                    std::tie(p.lcl, p.ucl) =
                        logitInterval(*r.estimate, r.se ? std::optional<double>(*r.se * std::sqrt(cHat)) : std::nullopt);
                byYear = byYear || r.year.has_value();
                s.points.push_back(p);
            }
        plot.series.push_back(std::move(s));
    }
    SvgSeries avg{"Model average (" + std::to_string(average.models.size()) +
                      (average.models.size() == 1 ? " model)" : " models)"),
                  kAverageColor, {}};
    for (const auto& e : average.estimates) {
        if (e.parameter != parameter || !e.estimate) continue;
        // The bounds are taken as averageModels gives them, with no further c-hat factor. The mark
        // is open if the parameter is fixed everywhere or any weight lies on fits at a boundary.
        avg.points.push_back({plotX(e.entry, e.year), e.estimate, e.lcl, e.ucl, e.fixedEverywhere || e.boundaryWeight > 0});
        byYear = byYear || e.year.has_value();
    }
    plot.series.push_back(std::move(avg));
    // One point with a year of its own is enough for the plain "Year" title. Only without any does
    // the first year decide between interval starts and entry numbers.
    plot.xTitle = byYear ? "Year" : firstYear ? "Year (start of the interval)" : "Entry";
    plot.note = intervalNote(cHat) + "; open marks: fixed or at a boundary";
    return {"figures/estimates_" + fileNamePart(parameter) + ".svg", estimatesSvg(plot)};
}

// The counterpart of realFigure for derived quantities. The scale of the quantity decides how
// intervals are formed, whether the axis is one for probabilities, and what the note says.
Figure derivedFigure(const std::string& quantity, const ProjectResults& project, const SelectionTable& table,
                     const ModelAverage& average, std::optional<long> firstYear) {
    const IntervalScale scale = derivedQuantityScale(quantity);
    auto plotX = [&](std::optional<long> entry, std::optional<long> year) {
        const long e = entry.value_or(1);
        if (firstYear) return static_cast<double>(calendarYear(entryYears(e, year).first, firstYear));
        return static_cast<double>(year.value_or(e));
    };
    SvgEstimatesPlot plot;
    std::string label = derivedQuantityLabel(quantity);
    // Only an ASCII lower-case first letter is raised, and an empty label is left alone, so
    // label[0] is read only when it exists.
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
    plot.title = label + ": estimates with 95% intervals";
    // Quantities on the log(x - 1) scale lie above 1, so a probability axis would not fit them.
    plot.probability = scale != IntervalScale::LogAboveOne;
    plot.yTitle = quantity == kCalvingInterval ? "Years between calves (95% interval)" : "Estimate (95% interval)";
    bool byYear = false;
    const double cHat = table.cHat;
    if (!table.rows.empty() && table.rows.front().ranked()) {
        const SelectionRow& best = table.rows.front();
        const ModelEntry& model = project.models[best.model];
        SvgSeries s{"Model " + std::to_string(best.number) + ": " + best.name + " (best)", kModelColor, {}};
        if (model.results)
            for (const auto& d : model.results->derived) {
                // Bootstrap rows are left out so that they do not put a second point for the
                // quantity into the series. A row without an entry has no place on the x axis.
                if (d.quantity != quantity || !d.estimate || d.method == "bootstrap" || !d.entry) continue;
                SvgPoint p{plotX(d.entry, d.year), d.estimate, d.lcl, d.ucl, false};
                if (d.se && (cHat > 1 || !p.lcl || !p.ucl)) {
                    // The SE grows by sqrt(c-hat), 1.5 for a c-hat of 2.25; the max with 1 keeps a
                    // smaller c-hat from narrowing the interval. waldInterval may give nothing.
                    if (auto i = waldInterval(*d.estimate, *d.se * std::sqrt(std::max(cHat, 1.0)), scale)) {
                        p.lcl = i->lcl;
                        p.ucl = i->ucl;
                    }
                }
                byYear = byYear || d.year.has_value();
                s.points.push_back(p);
            }
        plot.series.push_back(std::move(s));
    }
    SvgSeries avg{"Model average (" + std::to_string(average.models.size()) +
                      (average.models.size() == 1 ? " model)" : " models)"),
                  kAverageColor, {}};
    for (const auto& d : average.derived) {
        // The same entry rule as for the best model, so a value over all years never shows up as a
        // point at entry 1, plotX's fallback.
        if (d.quantity != quantity || !d.estimate || !d.entry) continue;
        avg.points.push_back({plotX(d.entry, d.year), d.estimate, d.lcl, d.ucl, false});
        byYear = byYear || d.year.has_value();
    }
    plot.series.push_back(std::move(avg));
    plot.xTitle = byYear ? "Year" : firstYear ? "Year (start of the interval)" : "Entry";
    plot.note = intervalNote(cHat) + (scale == IntervalScale::LogAboveOne ? "; on the scale of log(x - 1)"
                                      : scale == IntervalScale::Logit   ? "; on the logit scale"
                                                                        : "");
    return {"figures/derived_" + fileNamePart(quantity) + ".svg", estimatesSvg(plot)};
}

// ---- the page --------------------------------------------------------------------------------

const char* const kStyle = R"(body { font-family: sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; color: #222; line-height: 1.4; }
h1 { font-size: 1.6em; } h2 { font-size: 1.25em; margin-top: 1.8em; border-bottom: 1px solid #ccc; } h3 { font-size: 1.05em; }
table { border-collapse: collapse; margin: 0.6em 0 1.2em; font-size: 0.85em; max-width: 100%; }
caption { text-align: left; font-weight: bold; padding: 0.2em 0; }
th, td { border: 1px solid #bbb; padding: 0.15em 0.45em; vertical-align: top; }
th { background: #eee; } td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
figure { margin: 0.8em 0; } figure svg { max-width: 100%; height: auto; } figcaption { font-size: 0.85em; color: #444; }
pre { font-size: 0.8em; background: #f6f6f6; padding: 0.6em; white-space: pre-wrap; overflow-wrap: anywhere; }
.date { color: #555; }
@media print {
  body { max-width: none; margin: 0; font-size: 10pt; }
  table { font-size: 8pt; page-break-inside: auto; }
  thead { display: table-header-group; }
  tr, figure { page-break-inside: avoid; break-inside: avoid; }
  h2 { page-break-after: avoid; break-after: avoid; }
  td { overflow-wrap: anywhere; }
}
@page { size: A4; margin: 15mm; }
)";

std::string figureHtml(const Figure& f, const std::string& caption) {
    std::string svg = f.svg;
    // The drawing is placed in the page itself as markup and therefore not escaped, unlike the
    // caption. The page shows its figures without loading the separate SVG files.
    return "<figure>\n" + svg + "<figcaption>" + xmlText(caption) + " (" + xmlText(f.file) + ")</figcaption>\n</figure>\n";
}

std::string chatSourceText(const std::optional<double>& typed, const std::optional<ChatOffer>& offer, double cHat) {
    // Says where the c-hat came from, in the same order of preference in which buildReport picks
    // it: typed, offered, then 1. The wording continues a sentence begun by the caller, so it
    // starts in lower case and has no full stop.
    if (typed) return "c-hat " + formatShortest(cHat) + ", typed for this project in the desktop program's Model selection tab";
    if (!offer) return "c-hat 1 (no converged model with results gives a goodness-of-fit c-hat)";
    std::string source = offer->source == ChatOffer::Source::BootstrapDeviance ? "bootstrap c-hat (observed deviance / mean bootstrap deviance)"
                         : offer->source == ChatOffer::Source::BootstrapRatio  ? "bootstrap c-hat (observed c-hat / mean bootstrap c-hat)"
                                                                               : "goodness-of-fit c-hat";
    return "c-hat " + formatFixed(offer->value, 3) + ", the " + offer->description + " (" + source + ")" +
           (offer->value > 1 ? "" : "; at 1 or below, no adjustment is made");
}

}  // namespace

std::string todayText() {
    // The date is in UTC, so near midnight it can differ from the local calendar day. The ten
    // characters of "2000-01-31" and the closing zero fit the buffer.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

// Fails only while loading: unreadable results, a project without models or unreadable settings.
// After that, missing pieces such as no ranked model, no averages or no data turn into sentences
// on the page.
Result<Report> buildReport(const fs::path& folder, const ReportOptions& options) {
    auto loaded = loadProjectResults(folder);
    if (!loaded) return loaded.error();
    const ProjectResults& project = *loaded;
    if (project.models.empty()) return Error{"the project has no models to report", (folder / "varnholt.prj").string(), 0};
    auto settings = readProjectSettings(folder);
    if (!settings) return settings.error();
    const std::optional<long> firstYear = settings->firstYear;
    const std::optional<double> typed = projectChat(folder);
    const std::optional<ChatOffer> offer = offerChat(project);
    // A typed c-hat wins over an offered one: with 1.3 typed and 1.742 offered the value is 1.3.
    // It must be settled before computeSelection, because the criterion, the weights and through
    // them the averages all follow from it.
    const double cHat = typed ? *typed : offer ? offer->value : 1.0;
    const SelectionTable table = computeSelection(project, cHat);
    AveragingOptions averaging;
    const ModelAverage average = averageModels(project, table, averaging);

    Report report;
    report.cHat = table.cHat;
    // The command lines that print the same numbers: the offered c-hat exactly as offered.
    const std::string chatArg = typed ? formatShortest(*typed) : offer ? std::string("offered") : std::string("1");
    // A path that ends in a separator has an empty last part; the folder is then named by its text
    // as given.
    const std::string projectName = fs::absolute(folder).lexically_normal().filename().string().empty()
                                        ? folder.string()
                                        : fs::absolute(folder).lexically_normal().filename().string();
    std::size_t ranked = 0;
    for (const auto& r : table.rows) ranked += r.ranked() ? 1 : 0;
    // Points into `table`, which is const and lives until the function returns. It is null when no
    // model is ranked, and the coefficients section tests for that.
    const SelectionRow* best = !table.rows.empty() && table.rows.front().ranked() ? &table.rows.front() : nullptr;
    const std::string criterion = table.quasi ? "QAICc" : "AICc";

    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Model selection report: " +
            xmlText(projectName) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>Model selection report: " + xmlText(projectName) + "</h1>\n";
    html += "<p class=\"date\">Written on " + xmlText(options.date) + " by kelvandrost " + kVersion + ".</p>\n";

    // Methods.
    html += "<h2>Methods</h2>\n";
    {
        std::string m = "Multi-state capture-recapture models of females seen with a calf, seen without one, or not "
                        "seen, in which a breeder may be seen without her calf (so the observed state can be wrong), "
                        "were fitted by maximum likelihood with the Varnholt Engine of kelvandrost " +
                        std::string(kVersion) + ". " + std::to_string(ranked) + " of " +
                        std::to_string(project.models.size()) + " candidate models were ranked by " + criterion;
        if (table.quasi)
            m += " with c-hat = " + formatFixed(table.cHat, 3) + " (K counting one more parameter for c-hat)";
        m += ", with Akaike weights. Real parameters and derived quantities (such as the calving interval and the "
             "breeding proportion) were averaged over " +
             subsetRuleText(averaging) +
             " with these weights; the unconditional standard error is the root of the sum, "
             "sqrt(sum of w(var + (theta - mean theta)^2))";
        if (table.quasi) m += ", each model's variance multiplied by c-hat";
        m += ". 95% intervals were formed on the logit scale (on the scale of log(x - 1) for the calving interval, so "
             "it stays above 1) with the normal quantile 1.959964. Fits that did not converge, or whose maximum is in "
             "doubt, were kept in the table but left out of the averages.";
        html += paragraph(m);
        html += paragraph("The same table and averages are printed by: kelvandrost-cli table PROJECT --chat " + chatArg +
                          " and kelvandrost-cli average PROJECT --chat " + chatArg + " [--derived].");
    }

    // Data.
    html += "<h2>Data</h2>\n";
    DataPart data = dataPart(folder, options, firstYear);
    html += data.html;
    // Handed to the caller with the report.
    report.notes.insert(report.notes.end(), data.notes.begin(), data.notes.end());

    // Goodness of fit.
    html += "<h2>Goodness of fit</h2>\n";
    html += paragraph("The table and averages use " + chatSourceText(typed, offer, cHat) + ".");
    // With a typed c-hat in use, the offered one is still stated, so a reader can compare the two.
    if (typed && offer)
        html += paragraph("The project offers c-hat " + formatFixed(offer->value, 3) + ", the " + offer->description + ".");
    {
        std::vector<std::vector<std::string>> rows;
        for (const ModelEntry& m : project.models) {
            if (!m.results) continue;
            const ModelResults& r = *m.results;
            // A model gets a row if it has either a goodness-of-fit c-hat or a bootstrap; the
            // columns of the missing one stay blank.
            if (!r.gofChat && !r.bootstrapReps) continue;
            rows.push_back({m.name, std::to_string(m.number), fixedOrBlank(r.gofChat, 3),
                            r.bootstrapReps ? std::to_string(*r.bootstrapReps) : std::string(),
                            r.bootstrapSeed ? std::to_string(*r.bootstrapSeed) : std::string(),
                            fixedOrBlank(r.bootstrapPValue, 3), fixedOrBlank(r.bootstrapChatDeviance, 3),
                            fixedOrBlank(r.bootstrapChatRatio, 3)});
        }
        if (rows.empty())
            html += paragraph("No model's results give a goodness-of-fit c-hat.");
        else
            html += htmlTable({"Model", "#", "GOF c-hat", "Bootstrap replicates", "Seed", "P-value", "c-hat (deviance)",
                               "c-hat (ratio)"},
                              rows, {false, true, true, true, true, true, true, true},
                              "Goodness of fit by model (bootstrap columns where one was run)");
        if (offer)
            for (const std::string& o : offer->otherBootstraps) html += paragraph(o);
    }

    // Model selection.
    html += "<h2>Model selection</h2>\n";
    {
        std::vector<std::vector<std::string>> rows;
        // Unranked models are listed too. Their missing statistics become blank cells, and the
        // verdict column tells how the fit went.
        for (const SelectionRow& r : table.rows)
            rows.push_back({r.name, std::to_string(r.number), r.verdict,
                            r.k ? std::to_string(*r.k) : std::string(), fixedOrBlank(r.minus2lnL, 3),
                            fixedOrBlank(r.criterion, 3), fixedOrBlank(r.delta, 3), fixedOrBlank(r.weight, 4),
                            fixedOrBlank(r.cumulativeWeight, 4)});
        html += htmlTable({"Model", "#", "Fit", "K", "-2lnL", criterion, "d" + criterion, criterion + " weight",
                           "Cumulative weight"},
                          rows, {false, true, false, true, true, true, true, true, true},
                          "Candidate models ranked by " + criterion + " (model_selection.csv)");
        // At most 40 bars are drawn, in table order, while the title counts all ranked models:
        // with 55 ranked it says 55 and shows the first 40.
        std::vector<SvgBar> bars;
        for (const SelectionRow& r : table.rows)
            if (r.ranked() && bars.size() < 40) bars.push_back({"#" + std::to_string(r.number) + " " + r.name, r.weight.value_or(0)});
        const Figure weights{"figures/model_weights.svg",
                             weightsSvg(criterion + " weights of the " + std::to_string(ranked) + " ranked models", bars)};
        html += figureHtml(weights, "Model weights");
        // Until the end of the function report.files holds figures only; the list of links and the
        // final file list both rely on this.
        report.files.push_back({weights.file, weights.svg});
        html += listOf(table.notes);
    }

    // Averaged real parameters.
    html += "<h2>Model-averaged real parameters</h2>\n";
    if (average.models.empty()) {
        html += paragraph("No model could be averaged.");
    } else {
        html += paragraph("Averaged over " + std::to_string(average.models.size()) + " of " +
                          std::to_string(project.models.size()) + " models (" + subsetRuleText(averaging) + ").");
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> parameters;
        for (const AveragedEstimate& e : average.estimates) {
            // Collects each parameter once in order of first appearance, so the figures follow the
            // order of the table.
            if (std::find(parameters.begin(), parameters.end(), e.parameter) == parameters.end())
                parameters.push_back(e.parameter);
            // A note from the averaging takes precedence; "fixed" appears only when there is none
            // and the parameter is fixed everywhere.
            rows.push_back({e.parameter, yearsText(e.entry, e.year, firstYear), fixedOrBlank(e.estimate, 4),
                            fixedOrBlank(e.se, 4), fixedOrBlank(e.lcl, 4), fixedOrBlank(e.ucl, 4),
                            std::to_string(e.models), e.note.empty() && e.fixedEverywhere ? "fixed" : e.note});
        }
        html += htmlTable({"Parameter", firstYear ? "Years" : "Study years", "Estimate", "Uncond. SE", "95% LCL",
                           "95% UCL", "Models", "Note"},
                          rows, {false, false, true, true, true, true, true, false},
                          "Model-averaged real parameters (averaged_estimates.csv)");
        for (const std::string& p : parameters) {
            const Figure f = realFigure(p, project, table, average, firstYear);
            html += figureHtml(f, p + " by year: the best model beside the model average");
            report.files.push_back({f.file, f.svg});
        }
    }

    // Derived quantities.
    html += "<h2>Derived quantities</h2>\n";
    if (average.derived.empty()) {
        html += paragraph("No averaged model's results file holds derived quantities.");
    } else {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> quantities;
        for (const AveragedDerived& d : average.derived) {
            if (std::find(quantities.begin(), quantities.end(), d.quantity) == quantities.end())
                quantities.push_back(d.quantity);
            rows.push_back({derivedQuantityLabel(d.quantity), derivedYearsText(d.entry, d.year, firstYear),
                            fixedOrBlank(d.estimate, 4), fixedOrBlank(d.se, 4), fixedOrBlank(d.lcl, 4),
                            fixedOrBlank(d.ucl, 4), std::to_string(d.models), d.note});
        }
        html += htmlTable({"Quantity", "Years", "Estimate", "Uncond. SE", "95% LCL", "95% UCL", "Models", "Note"}, rows,
                          {false, false, true, true, true, true, true, false},
                          "Model-averaged derived quantities (averaged_derived.csv)");
        for (const std::string& q : quantities) {
            bool byEntry = false;
            // One averaged row with an entry is enough for a figure.
            for (const AveragedDerived& d : average.derived) byEntry = byEntry || (d.quantity == q && d.entry);
            if (!byEntry) continue;  // a quantity over all years only: the table says it
            const Figure f = derivedFigure(q, project, table, average, firstYear);
            html += figureHtml(f, derivedQuantityLabel(q) + " by year: the best model beside the model average");
            report.files.push_back({f.file, f.svg});
        }
    }

    // The best model's coefficients.
    html += "<h2>Coefficients of the best model</h2>\n";
    // The header is set before the test below, so best_model_coefficients.csv is written in every
    // case, with the header alone when there are no coefficients.
    std::string coefficientsCsv = "column,name,estimate,se,lcl,ucl,estimable,at_boundary\r\n";
    // The order of the tests matters: `best` must be non-null before it is used as an index, and
    // the results must be present before beta is read.
    if (!best || !project.models[best->model].results || project.models[best->model].results->beta.empty()) {
        html += paragraph("The best model's results file gives no coefficients.");
    } else {
        const ModelResults& r = *project.models[best->model].results;
        std::vector<std::vector<std::string>> rows;
        for (const BetaEstimate& b : r.beta) {
            // Unused columns are left out of both the page and the CSV, so column numbers can have
            // gaps.
            if (!b.used) continue;
            // The page rounds to 4 decimals, while the CSV line below keeps the shortest full
            // form. Being at a boundary hides "not estimable" here; the CSV gives both as separate
            // columns.
            rows.push_back({std::to_string(b.column), b.name, fixedOrBlank(b.estimate, 4), fixedOrBlank(b.se, 4),
                            fixedOrBlank(b.lcl, 4), fixedOrBlank(b.ucl, 4),
                            b.atBoundary ? "at a boundary" : b.estimable ? "" : "not estimable"});
            coefficientsCsv += std::to_string(b.column) + "," + csvText(b.name) + "," + csvNumber(b.estimate) + "," +
                               csvNumber(b.se) + "," + csvNumber(b.lcl) + "," + csvNumber(b.ucl) + "," +
                               (b.estimable ? "TRUE" : "FALSE") + "," + (b.atBoundary ? "TRUE" : "FALSE") + "\r\n";
        }
        html += paragraph("Model " + std::to_string(best->number) + ", " + best->name +
                          (best->formulas.empty() ? std::string() : " (built from " + best->formulas + ")") +
                          ": coefficients on the logit scale with 95% Wald intervals.");
        html += htmlTable({"Column", "Term", "Estimate", "SE", "95% LCL", "95% UCL", "Note"}, rows,
                          {true, false, true, true, true, true, false}, "Coefficients (best_model_coefficients.csv)");
    }

    // Problem fits and notes.
    html += "<h2>Notes on the fits</h2>\n";
    {
        std::vector<std::string> problems;
        for (const SelectionRow& r : table.rows)
            if (r.flags != 0 || !r.note.empty())
                problems.push_back("Model " + std::to_string(r.number) + " (" + r.name + "): " + r.verdict +
                                   (r.note.empty() ? std::string() : "; " + r.note));
        // Shown only when no row of the table, ranked or not, has a flag or a note.
        if (problems.empty()) html += paragraph("Every model converged with standard errors and no parameter at a boundary.");
        html += listOf(problems);
        html += listOf(average.notes);
    }

    html += "<h2>Files</h2>\n";
    // These names become links relative to the page, so they must match the list of files built
    // below, including the two conditions for averaged_derived.csv and data_summary.csv. A file
    // added in one place needs its line in the other.
    std::vector<std::string> fileNames{"model_selection.csv", "model_estimates.csv", "averaged_estimates.csv"};
    if (!average.derived.empty()) fileNames.push_back("averaged_derived.csv");
    if (!data.csv.empty()) fileNames.push_back("data_summary.csv");
    fileNames.push_back("best_model_coefficients.csv");
    for (const ReportFile& f : report.files) fileNames.push_back(f.name);
    html += "<ul>\n";
    for (const std::string& f : fileNames) html += "<li><a href=\"" + xmlText(f) + "\">" + xmlText(f) + "</a></li>\n";
    html += "</ul>\n</body>\n</html>\n";

    std::vector<ReportFile> files;
    // The page is copied here, so all of its text must be complete by now. It goes under the fixed
    // name kReportPageName, which writeReport looks for.
    files.push_back({kReportPageName, html});
    files.push_back({"model_selection.csv", selectionCsv(table)});
    files.push_back({"model_estimates.csv", modelEstimatesCsv(project, table, average, firstYear)});
    files.push_back({"averaged_estimates.csv", averagedEstimatesCsv(average, firstYear)});
    if (!average.derived.empty()) files.push_back({"averaged_derived.csv", averagedDerivedCsv(average, firstYear)});
    if (!data.csv.empty()) files.push_back({"data_summary.csv", data.csv});
    files.push_back({"best_model_coefficients.csv", coefficientsCsv});
    // The figures are moved out of the old list before it is replaced by the full one; the links
    // above were built from their names and must come earlier.
    for (ReportFile& f : report.files) files.push_back(std::move(f));
    report.files = std::move(files);
    return report;
}

Status writeReport(const Report& report, const fs::path& outputFolder, const std::string& pageName) {
    std::error_code ec;
    // Makes the report folder as well as "figures" inside it; folders that already exist are no
    // error.
    fs::create_directories(outputFolder / "figures", ec);
    if (ec) return Error{"cannot make the report folder: " + ec.message(), outputFolder.string(), 0};
    for (const ReportFile& f : report.files) {
        // Only the page takes the caller's name. The other names stay fixed because the page links
        // to them, and "figures/..." leads into the folder made above.
        const fs::path target = outputFolder / (f.name == kReportPageName ? pageName : f.name);
        // The first file that fails ends the run with its error; files written before it stay in
        // the folder.
        if (Status written = writeFileAtomic(target, f.bytes); !written) return written;
    }
    return success();
}

}  // namespace kv
