#pragma once
// Compiling a model description into an Engine input: the PIM, a general design matrix (one
// column per coefficient), starting values and the names of the columns, written over the model
// part of an existing input whose data and options stay as they are.
//
// Columns, per line of the description (prefix "ROW:" for a line of one row, "ROW1,ROW2:" for a
// shared line):
//   (Intercept)            1 in every entry of the line's rows
//   time2 ... timeN        1 in entry t of each row (treatment contrasts: entry 1 is the
//                          intercept alone); a line whose rows differ in length has as many as
//                          its longest row
//   trend                  the study year minus 1 (entry t: t - 1), so the intercept is the
//                          logit of the first year's value
//   stateROW2 ...          1 in every entry of that row: the difference of the row from the
//                          first row of the line, the baseline (R's treatment contrasts)
//   prey, lag(prey,1)      the covariate's value in the entry's year (an interval row's year is
//                          the interval's starting year) or K years earlier, standardised
//   injury                 a name of the input's "individual covariates" statement: the cell
//                          names it, and each HISTORY line's own value (as written there, so
//                          standardised when the data path wrote it) enters its likelihood
//   factor(x)B, factor(x)C one column per level after the first (sorted: numbers by value, words
//                          byte by byte): a year covariate's cells are 0/1; a female
//                          covariate's name the individual covariate x.B the compiler writes
//   prey:injury            the product of the parts' columns: a number (year by year),
//                          NUMBER*NAME (year by female) or a new individual covariate
//                          (injury_x_age, site.B_x_injury) written onto every HISTORY line;
//                          x*y is x + y + x:y
// A category of the input (an individual covariate whose HISTORY values are not all numbers) is
// used through factor() only, and its own sections are left out of the written input, which the
// Engine reads as numbers.
// Rows the description does not name keep the input's structure: the design rows their indices
// name, restricted to the columns those rows use; an identity input gives one column per index,
// named "ROW:inputK" after the first row that uses index K (or the input's own column name).
// Equal design rows get one PIM index, numbered by first appearance in PIM order. Starting
// values: 0 (probability .5) for formula columns; a kept column keeps the input's start (an
// identity input's probability taken to the logit scale).
//
// The input is one for analysis (enginefiles/analysis_input.h): NOVAR is left out unless kept,
// with a comment saying so, and NPAR= gives the design's column count.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "enginefiles/analysis_input.h"
#include "formula/covariates.h"
#include "formula/model_description.h"

namespace kv {

struct CompiledModel {
    int years = 0;
    bool alphaData = false;  // row 4 is ALPHA (no-known-non-breeders data)
    std::array<std::vector<long long>, kFormulaRowCount> pim;  // 0 = fixed at 0, else a design row
    std::vector<std::vector<double>> design;                   // design rows x columns
    std::vector<std::string> columnNames;                      // one per column
    // Per column: the individual covariate (of the input's "individual covariates") whose value
    // multiplies its cells, written as NAME or NUMBER*NAME; "" for the others.
    std::vector<std::string> columnCovariates;
    std::vector<double> initial;                               // one per column, link scale
    std::vector<CovariateScale> covariates;                    // the covariates used, as scaled
    std::string name;  // the description's text ("PSI-NC~prey SRV-C,SRV-N~state+time")
    std::string text;  // the complete Engine input, CR LF line ends, NAME= set to `name`
    bool novarLeftOut = false;  // the input said NOVAR and `text` does not (see analysis_input.h)

    std::size_t parameterCount() const { return columnNames.size(); }
};

struct CompileOutcome {
    std::optional<CompiledModel> model;  // set exactly when errors is empty
    std::vector<FormulaError> errors;    // description errors carry their line; input and
                                         // covariate-file problems line 0
    bool ok() const { return errors.empty(); }
};

// Compiles a description against an input text (named `inputName` in messages). `covariates`
// may be null when the description uses none. Errors besides the description's own: an input
// without a readable PIM block, a covariate not in the file, a missing value in a year a row
// uses (naming the calendar year and the column), a covariate constant over the study years
// (it cannot be standardised), same() across rows of different length or a same() cycle.
CompileOutcome compileModel(std::string_view inputText, std::string_view inputName,
                            const ModelDescription& description, const CovariateTable* covariates,
                            const CovariateOptions& options = {}, NovarChoice novar = NovarChoice::LeaveOut);

// Parses and compiles; the description's errors stop it before compiling.
CompileOutcome compileModelText(std::string_view inputText, std::string_view inputName,
                                std::string_view descriptionText, const CovariateTable* covariates,
                                const CovariateOptions& options = {}, NovarChoice novar = NovarChoice::LeaveOut);

// The names of an input's "individual covariates NAME ...;" statement, in its order; empty when
// it has none. A formula term of one of these names writes cells that name it.
std::vector<std::string> individualCovariateNames(std::string_view inputText);

// The name statement the Engine reads after the design matrix:
//   design names 'SRV-C:(Intercept)' 'SRV-C:trend';
// each name in single quotes, a quote inside a name written twice.
std::string designNamesStatement(const std::vector<std::string>& names);

}  // namespace kv
