/*
 * Turns model selection, model averages and single models' estimates into CSV text, and reads CSV
 * text back into records of fields. The writers share one pattern: a header record, then one
 * Record per row, whose chained calls append fields straight to the output string. The order of
 * those calls must match the header, since nothing checks it. The per-model tables first line up
 * the selection and the average with the project's models by position, so the three arguments must
 * come from the same project and model order.
 */
#include "results/results_csv.h"

#include <cmath>

namespace kv {

namespace {

// Builds one record; fields are separated by "," and the record ends with CR LF.
class Record {
public:
    // Holds a reference to the caller's string, so the string must outlive the record, and two
    // records on one string must not be alive together or their fields would mix.
    explicit Record(std::string& out) : out_(out) {}
    // The line end is written when the record goes out of scope: for the unnamed header record at
    // the end of its statement, for a loop's `r` at the end of each pass. A record kept alive
    // longer would run into the next one.
    ~Record() { out_ += "\r\n"; }
    Record& text(std::string_view t) { return raw(csvText(t)); }
    Record& note(std::string_view t) { return raw(csvText(t.empty() ? kNoNote : t)); }
    // A real value: always with a "." or an exponent, so the column reads as real numbers.
    Record& number(std::optional<double> v) {
        // A missing, NaN or infinite value becomes an empty field, still with its comma, so later
        // columns keep their place. Infinity must be caught here, as "inf" has neither "." nor "e"
        // and would become "inf.0" below.
        if (!v || !std::isfinite(*v)) return raw(std::string());
        std::string t = formatShortest(*v);
        // The shortest form of 5 is "5", which becomes "5.0"; "0.25" and "1e+20" pass unchanged.
        if (t.find_first_of(".e") == std::string::npos) t += ".0";
        return raw(t);
    }
    Record& whole(std::optional<long long> v) { return raw(v ? std::to_string(*v) : std::string()); }
    // Not known gives an empty field, which keeps it apart from FALSE.
    Record& flag(std::optional<bool> v) { return raw(!v ? "" : *v ? "TRUE" : "FALSE"); }
    Record& header(std::initializer_list<std::string_view> names) {
        // Header names go out unquoted, so a name must not hold a comma, a quote or a line break.
        for (auto n : names) raw(std::string(n));
        return *this;
    }

private:
    Record& raw(const std::string& field) {
        // The flag is needed because the string already holds earlier records, so its being empty
        // cannot tell the first field of this one.
        if (!first_) out_ += ',';
        first_ = false;
        out_ += field;
        return *this;
    }
    std::string& out_;
    bool first_ = true;
};

}  // namespace

EntryInterval entryInterval(const RealEstimate& e) {
    // A fixed entry with a value shows no uncertainty: fixed at 0.95 it gives SE 0 and limits 0.95
    // and 0.95, whatever the file says. Without an estimate the file's own figures are passed on.
    if (e.fixed && e.estimate) return {0.0, e.estimate, e.estimate};
    return {e.se, e.lcl, e.ucl};
}

std::string csvText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // A quote inside the text is doubled, so a"b is written as "a""b". Commas and line breaks
        // need no change because the field is always quoted.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Goes through the text once, a character at a time, with `quoted` deciding whether commas and
// line ends are data or separators. Records may differ in their number of fields. A blank line
// gives a record with one empty field, and empty text gives no records.
Result<std::vector<std::vector<std::string>>> parseCsv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    long line = 1, quoteLine = 0;
    bool quoted = false, fieldStarted = false;
    auto endField = [&] {
        record.push_back(std::move(field));
        // A moved-from string has no guaranteed content, so it is cleared before the next field is
        // collected.
        field.clear();
        fieldStarted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // Must be tested before the single quote: a doubled quote stands for one quote
            // character and keeps the field open, and the second one is skipped.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                // Closing the quotes does not end the field; only a comma, a line end or the end
                // of the text does. So "a"b reads as ab.
                quoted = false;
            } else {
                // Line breaks inside quotes stay in the field but are counted, so a later error
                // names the right line.
                if (c == '\n') ++line;
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == ',') {
            endField();
            fieldStarted = true;  // a "," always opens another field
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // CR LF counts as one line end. A CR without LF after it does not get here and is kept
            // as data.
            if (c == '\r') ++i;
            endField();
            records.push_back(std::move(record));
            record.clear();
            ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // The line reported is where the open quote began, not where the text ran out.
    if (quoted) return Error{"a quoted field is not closed", "", quoteLine};
    // Takes in a last record that has no line end. After a final line end all three tests are
    // false, so no empty record is added. `fieldStarted` is what saves a text of just "", one
    // quoted empty field.
    if (fieldStarted || !field.empty() || !record.empty()) {
        endField();
        records.push_back(std::move(record));
    }
    return records;
}

namespace {

const char* criterionName(bool quasi) { return quasi ? "QAICc" : "AICc"; }

std::optional<long long> whole(std::optional<long> v) {
    return v ? std::optional<long long>(*v) : std::nullopt;
}

// Without readable results convergence is not known, so the field stays empty instead of claiming
// TRUE because the flag is not set.
std::optional<bool> convergedFlag(const SelectionRow& row) {
    if (row.flags & (kNoResults | kResultsBroken)) return std::nullopt;
    return !(row.flags & kNotConverged);
}

}  // namespace

std::string selectionCsv(const SelectionTable& table) {
    std::string out;
    Record(out).header({"model", "number", "n", "K", "lnL", "minus2lnL", "AIC", "criterion", "ic", "delta",
                        "weight", "cumulative_weight", "c_hat", "rank", "converged", "at_boundary", "verdict",
                        "note", "not_estimable"});
    for (const SelectionRow& row : table.rows) {
        Record r(out);
        r.text(row.name).whole(row.number).number(row.n).whole(whole(row.k));
        // ln L is worked back from -2 ln L, so the two columns agree: 208.5 gives -104.25. When -2
        // ln L is missing both are empty.
        r.number(row.minus2lnL ? std::optional<double>(-*row.minus2lnL / 2) : std::nullopt);
        r.number(row.minus2lnL).number(row.aic).text(criterionName(table.quasi)).number(row.criterion);
        r.number(row.delta).number(row.weight).number(row.cumulativeWeight).number(table.cHat);
        r.whole(row.ranked() ? std::optional<long long>(static_cast<long long>(row.rank)) : std::nullopt);
        bool known = !(row.flags & (kNoResults | kResultsBroken));
        r.flag(convergedFlag(row));
        r.flag(known ? std::optional<bool>((row.flags & kAtBoundary) != 0) : std::nullopt);
        r.text(row.verdict).note(row.note);
        r.whole(whole(row.notEstimable));
    }
    return out;
}

namespace {

// The selection table's row of each model (null for a model the table does not rank), and
// whether the average took each model.
struct ModelPlaces {
    // Both lists are indexed by the model's position in the project. The pointers refer into the
    // selection table's rows, so the table must stay alive and unchanged while they are used.
    std::vector<const SelectionRow*> rowOf;
    std::vector<bool> averaged;
};
ModelPlaces modelPlaces(const ProjectResults& project, const SelectionTable& table, const ModelAverage& average) {
    ModelPlaces p{std::vector<const SelectionRow*>(project.models.size(), nullptr),
                  std::vector<bool>(project.models.size(), false)};
    for (const SelectionRow& row : table.rows)
        if (row.model < p.rowOf.size()) p.rowOf[row.model] = &row;
    for (std::size_t i : average.models)
        if (i < p.averaged.size()) p.averaged[i] = true;
    return p;
}

// The columns that name a model and its place in the selection, first in every per-model record.
void modelColumns(Record& r, const ModelEntry& m, const SelectionRow* row, bool quasi, bool averaged) {
    r.text(m.name).whole(m.number);
    // A model without a row in the table still fills its nine columns: rank, ic, delta, weight and
    // converged are empty, while the criterion's name and the averaged flag are written.
    r.whole(row && row->ranked() ? std::optional<long long>(static_cast<long long>(row->rank)) : std::nullopt);
    r.text(criterionName(quasi));
    r.number(row ? row->criterion : std::nullopt).number(row ? row->delta : std::nullopt);
    r.number(row ? row->weight : std::nullopt);
    r.flag(row ? convergedFlag(*row) : std::nullopt).flag(averaged);
}

}  // namespace

std::string modelEstimatesCsv(const ProjectResults& project, const SelectionTable& table,
                              const ModelAverage& average, std::optional<long> firstYear) {
    const auto [rowOf, averaged] = modelPlaces(project, table, average);
    std::string out;
    Record(out).header({"model", "number", "rank", "criterion", "ic", "delta", "weight", "converged", "averaged",
                        "parameter", "entry", "first_year", "last_year", "index", "estimate", "se", "lcl", "ucl",
                        "at_boundary", "estimable", "fixed"});
    for (std::size_t i = 0; i < project.models.size(); ++i) {
        const ModelEntry& m = project.models[i];
        // A model without results has no estimates to list, so it is absent from this table,
        // though the selection table can still show it.
        if (!m.results) continue;
        const SelectionRow* row = rowOf[i];
        for (const RealEstimate& e : m.results->reals) {
            Record r(out);
            modelColumns(r, m, row, table.quasi, averaged[i]);
            const YearSpan years = entryYears(e.entry, e.year);
            r.text(e.parameter).whole(e.entry);
            // With a first year of 1990, entry 3 of a row that runs by interval gives 1992 and
            // 1993; a row that runs by year gives the same year twice.
            r.whole(calendarYear(years.first, firstYear)).whole(calendarYear(years.last, firstYear));
            // Index 0 is a real value (fixed) and is written; -1 means the file does not say and
            // leaves the field empty.
            r.whole(e.index >= 0 ? std::optional<long long>(e.index) : std::nullopt);
            const EntryInterval shown = entryInterval(e);
            r.number(e.estimate).number(shown.se).number(shown.lcl).number(shown.ucl);
            r.flag(e.atBoundary).flag(e.estimable).flag(e.fixed);
        }
    }
    return out;
}

std::string averagedEstimatesCsv(const ModelAverage& average, std::optional<long> firstYear) {
    std::string out;
    Record(out).header({"parameter", "entry", "first_year", "last_year", "estimate", "se", "lcl", "ucl", "fixed",
                        "contributing_models", "boundary_weight", "left_out_weight", "criterion", "c_hat", "subset",
                        "se_form", "models_averaged", "note"});
    const std::string subset = subsetRuleText(average.options);
    for (const AveragedEstimate& e : average.estimates) {
        Record r(out);
        const YearSpan years = entryYears(e.entry, e.year);
        r.text(e.parameter).whole(e.entry);
        r.whole(calendarYear(years.first, firstYear)).whole(calendarYear(years.last, firstYear));
        r.number(e.estimate).number(e.se).number(e.lcl).number(e.ucl);
        // Without an averaged estimate the flag is left empty, since there is no value to call
        // fixed or not.
        r.flag(e.estimate ? std::optional<bool>(e.fixedEverywhere) : std::nullopt);
        r.whole(static_cast<long long>(e.models)).number(e.boundaryWeight).number(e.leftOutWeight);
        r.text(criterionName(average.quasi)).number(average.cHat).text(subset);
        r.text(seFormName(average.options.seForm)).whole(static_cast<long long>(average.models.size()));
        r.note(e.note);
    }
    return out;
}

namespace {

// The study years of a derived quantity's row as first and last year; none for over all years.
std::pair<std::optional<long long>, std::optional<long long>> derivedYears(std::optional<long> entry,
                                                                           std::optional<long> year,
                                                                           std::optional<long> firstYear) {
    // No entry means the quantity is over all years, so both year fields stay empty.
    if (!entry) return {};
    const YearSpan span = entryYears(*entry, year);
    return {calendarYear(span.first, firstYear), calendarYear(span.last, firstYear)};
}

}  // namespace

std::string averagedDerivedCsv(const ModelAverage& average, std::optional<long> firstYear) {
    std::string out;
    Record(out).header({"quantity", "label", "entry", "first_year", "last_year", "estimate", "se", "lcl", "ucl",
                        "interval_scale", "contributing_models", "left_out_weight", "criterion", "c_hat", "subset",
                        "se_form", "models_averaged", "note"});
    const std::string subset = subsetRuleText(average.options);
    for (const AveragedDerived& e : average.derived) {
        Record r(out);
        r.text(e.quantity).text(derivedQuantityLabel(e.quantity));
        const auto [first, last] = derivedYears(e.entry, e.year, firstYear);
        r.whole(e.entry ? std::optional<long long>(*e.entry) : std::nullopt).whole(first).whole(last);
        r.number(e.estimate).number(e.se).number(e.lcl).number(e.ucl).text(intervalScaleName(e.scale));
        r.whole(static_cast<long long>(e.models)).number(e.leftOutWeight);
        r.text(criterionName(average.quasi)).number(average.cHat).text(subset);
        r.text(seFormName(average.options.seForm)).whole(static_cast<long long>(average.models.size()));
        r.note(e.note);
    }
    return out;
}

std::string averagedCoefficientsCsv(const ModelAverage& average) {
    std::string out;
    Record(out).header({"term", "estimate", "se", "lcl", "ucl", "contributing_models", "holding_models",
                        "term_weight", "left_out_weight", "criterion", "c_hat", "subset", "se_form",
                        "models_averaged", "note"});
    const std::string subset = subsetRuleText(average.options);
    for (const AveragedCoefficient& c : average.coefficients) {
        Record r(out);
        r.text(c.term).number(c.estimate).number(c.se).number(c.lcl).number(c.ucl);
        r.whole(static_cast<long long>(c.models)).whole(static_cast<long long>(c.holding));
        r.number(c.termWeight).number(c.leftOutWeight);
        r.text(criterionName(average.quasi)).number(average.cHat).text(subset);
        r.text(seFormName(average.options.seForm)).whole(static_cast<long long>(average.models.size()));
        r.text(c.note);
    }
    return out;
}

std::string modelDerivedCsv(const ProjectResults& project, const SelectionTable& table, const ModelAverage& average,
                            std::optional<long> firstYear) {
    const auto [rowOf, averaged] = modelPlaces(project, table, average);
    std::string out;
    Record(out).header({"model", "number", "rank", "criterion", "ic", "delta", "weight", "converged", "averaged",
                        "quantity", "entry", "first_year", "last_year", "method", "estimate", "se", "lcl", "ucl",
                        "note"});
    for (std::size_t i = 0; i < project.models.size(); ++i) {
        const ModelEntry& m = project.models[i];
        if (!m.results) continue;
        const SelectionRow* row = rowOf[i];
        for (const DerivedEstimate& e : m.results->derived) {
            Record r(out);
            modelColumns(r, m, row, table.quasi, averaged[i]);
            // Names both years before the record's fields are chained; for a quantity over all
            // years, entry and both years are empty but keep their columns.
            const auto [first, last] = derivedYears(e.entry, e.year, firstYear);
            r.text(e.quantity).whole(e.entry ? std::optional<long long>(*e.entry) : std::nullopt);
            r.whole(first).whole(last).text(e.method);
            r.number(e.estimate).number(e.se).number(e.lcl).number(e.ucl).note(e.note);
        }
    }
    return out;
}

}  // namespace kv
