#pragma once
// CSV export of the selection table and of the estimates, for R's read.csv and spreadsheets:
// a header row, "," between fields, CR LF after every record, "." decimals with the shortest
// text that reads back to the same double, an empty field for a value that is not known (NA in
// R), TRUE/FALSE for flags. Text fields are always quoted, a quote inside doubled, so names
// with commas, quotes or line breaks survive; their bytes are written as they are. A note
// column's empty cell is written "none" (kNoNote): R reads a column of empty cells as logical.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "results/model_average.h"
#include "results/number_format.h"  // formatShortest: the form of the records' numbers
#include "results/selection.h"

namespace kv {

// One quoted text field.
std::string csvText(std::string_view text);

// What a note column holds when there is nothing to note.
inline constexpr std::string_view kNoNote = "none";

// A real entry's SE and 95% interval as every table gives them (per model and averaged): a fixed
// entry is a constant of the model, with SE 0 and its value as both bounds, as the average counts
// it; any other entry as its results file gives it (nothing where the file gives null).
struct EntryInterval {
    std::optional<double> se, lcl, ucl;
};
EntryInterval entryInterval(const RealEstimate& e);

// Parses CSV text (RFC 4180: quoted fields may hold "," CR LF and doubled quotes; records end at
// CR LF or LF). Error with the line where a quoted field is not closed.
Result<std::vector<std::vector<std::string>>> parseCsv(std::string_view text);

// The columns and their types do not change with the data, so one read.csv call (or a strict
// reader with fixed column classes) fits every project. A real-valued column always holds a "."
// or an exponent, so no reader takes it for integers.
//
// The selection table in its row order: model (text), number, n, K, lnL, minus2lnL, AIC,
// criterion ("AICc" or "QAICc"), ic (its value), delta, weight, cumulative_weight, c_hat (1
// without adjustment), rank, converged, at_boundary, verdict (the view's Fit column), note.
std::string selectionCsv(const SelectionTable& table);

// Every real estimate of every model with results, in project order, with the model's place in
// the selection table and in the average beside it: model, number, rank, criterion, ic, delta,
// weight, converged, averaged (TRUE when the model is one of `average`), parameter, entry,
// first_year, last_year, index, estimate, se, lcl, ucl, at_boundary, estimable, fixed.
std::string modelEstimatesCsv(const ProjectResults& project, const SelectionTable& table,
                              const ModelAverage& average, std::optional<long> firstYear = std::nullopt);

// The averaged estimates: parameter, entry, first_year, last_year, estimate, se, lcl, ucl,
// fixed, contributing_models, boundary_weight, left_out_weight, criterion, c_hat, subset,
// se_form, models_averaged, note. first_year and last_year are the entry's study years (an
// interval row runs from its first to its last year), calendar years with `firstYear`.
std::string averagedEstimatesCsv(const ModelAverage& average, std::optional<long> firstYear = std::nullopt);

// The averaged derived quantities: quantity, label, entry, first_year, last_year, estimate, se,
// lcl, ucl, interval_scale ("logit", "log(x-1)", "none"), contributing_models, left_out_weight,
// criterion, c_hat, subset, se_form, models_averaged, note. entry, first_year and last_year are
// empty for a quantity over all years.
std::string averagedDerivedCsv(const ModelAverage& average, std::optional<long> firstYear = std::nullopt);

// The averaged coefficients of named terms: term, estimate, se, lcl, ucl, contributing_models,
// holding_models, term_weight, left_out_weight, criterion, c_hat, subset, se_form,
// models_averaged, note.
std::string averagedCoefficientsCsv(const ModelAverage& average);

// Every derived quantity of every model with results, delta and bootstrap rows alike, as the
// files give them: model, number, rank, criterion, ic, delta, weight, converged, averaged,
// quantity, entry, first_year, last_year, method, estimate, se, lcl, ucl, note.
std::string modelDerivedCsv(const ProjectResults& project, const SelectionTable& table, const ModelAverage& average,
                            std::optional<long> firstYear = std::nullopt);

}  // namespace kv
