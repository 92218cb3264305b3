#pragma once
// Model descriptions: one line per PIM row (or group of rows), in the style of R formulas.
//
//   # comment to the end of the line
//   PSI-NC ~ prey                 a year covariate (a column of the covariate file)
//   SRV-C, SRV-N ~ state + time   two rows sharing a time effect, a constant difference between them
//   P1-C, P2-C ~ 1                both rows one constant
//   PI ~ trend                    linear in the study year on the logit scale
//   DLT1-C ~ lag(prey, 1)         the covariate of the year before
//   DLT2-C ~ same(DLT1-C)         entry by entry the parameters of another row
//   PSI-CC = 0                    every entry fixed at 0
//
// Terms: "1" (the intercept; every "~" formula has one, as in R), "time" (one parameter per
// entry: the intercept for entry 1 and time2, time3, ... for the others, R's treatment
// contrasts), "trend", "state" (rows of a shared line only: one column per row after the first,
// which is the baseline), a covariate name, "lag(NAME, K)" (the value K years earlier; K may be
// negative), "factor(NAME)" (a category: one column per level after the first), "x:y" (the
// product of covariates, factors and trend) and "x*y" (x + y + x:y). Row names and keywords are matched without regard to case; covariate names are
// matched exactly. Rows a description does not name keep the structure of the input.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// An error in a description, a covariate file or a compilation: the 1-based line of the
// description (0 when none applies), the word at fault (may be empty) and a complete message
// that names both.
struct FormulaError {
    long line = 0;
    std::string word;
    std::string message;
    // "FILE:LINE: MESSAGE" (the message without its own "line N: "), or the message alone when
    // no file is given.
    std::string describe(std::string_view fileName = {}) const;
};

// At most this many errors of a description (or of one compiled model) are kept; the rest are
// counted in one last error, so that a file of thousands of mistakes gives a readable answer.
inline constexpr std::size_t kMaxFormulaErrors = 20;
// Sorts the errors by line (stably) and keeps the first kMaxFormulaErrors, then one error that
// says how many more there were.
void keepFirstErrors(std::vector<FormulaError>& errors);

// A word of a formula longer than this is an error naming the line (with an excerpt), so that
// no message echoes a word of megabytes.
inline constexpr std::size_t kMaxFormulaWordBytes = 200;

// The eleven PIM rows in input order. Row 4 is "PI" for standard data and "ALPHA" for
// no-known-non-breeders data; a description may name it either way.
inline constexpr std::size_t kFormulaRowCount = 11;
extern const char* const kFormulaRowNames[kFormulaRowCount];  // "PSI-CC" ... "DLT2-C", row 4 "PI"
// The row a name stands for (any case; "ALPHA" is row 4 too), or -1.
int formulaRowIndex(std::string_view name);
// Whether row r runs by interval (year t to t + 1): PSI-CC, SRV-C, PSI-NC, SRV-N.
bool isIntervalRow(int row);
// What entry t of a row stands for, one sentence for help texts and tooltips (every row is a
// probability). Row 4 reads as PI (standard data) or, with alphaData, as ALPHA
// (no-known-non-breeders data). Empty for a row out of range.
std::string_view pimRowMeaning(int row, bool alphaData);

struct FormulaTerm {
    enum class Kind { Intercept, Time, Trend, State, Covariate, Interaction };
    Kind kind = Kind::Intercept;
    std::string covariate;  // Covariate: the column name as written
    int lag = 0;            // Covariate: years back (lag(prey, 1) reads the year before)
    bool factor = false;    // Covariate: factor(NAME), one column per level after the first
    // Interaction: its parts (covariates, factor(), lag(), trend), two or more, as written.
    std::vector<FormulaTerm> parts;
    // As it goes into names: "1", "time", "trend", "state", "prey", "lag(prey,1)", "factor(site)",
    // "prey:factor(site)".
    std::string text() const;
};

struct FormulaLine {
    enum class Kind { Terms, Same, Zero };
    Kind kind = Kind::Terms;
    long line = 0;                   // 1-based line in the description
    std::vector<int> rows;           // row indices (formulaRowIndex), as written
    std::vector<std::string> rowWords;  // the row names as written
    std::vector<FormulaTerm> terms;  // Terms: in the order written, each at most once
    int sameAs = -1;                 // Same: the row whose parameters these rows take
    // The line without blanks, row names in upper case: "SRV-C,SRV-N~state+time", "PSI-CC=0",
    // "DLT2-C~same(DLT1-C)".
    std::string text() const;
};

struct ModelDescription {
    std::vector<FormulaLine> lines;  // in the order written
    // The lines' texts joined by single blanks: "PSI-NC~prey SRV-C,SRV-N~state+time" (a model
    // name).
    std::string text() const;
    // The covariate names the terms use, each once, in order of first use.
    std::vector<std::string> covariates() const;
};

struct DescriptionParse {
    ModelDescription description;     // the lines that were read without error
    std::vector<FormulaError> errors;  // in line order; every line is checked
    bool ok() const { return errors.empty(); }
};

// Reads a description. Errors: an unknown row, a row named twice (in one line or two), a term
// that is neither a keyword nor a name, a term written twice, "state" on a line of one row,
// same() of a row on the same line, time, state or 1 in an interaction, a covariate twice in one
// interaction, anything else that does not fit the forms above.
// Whether a covariate exists and whether same() rows have equal lengths are checked when the
// model is compiled, against the covariate file and the input.
DescriptionParse parseModelDescription(std::string_view text);

// Model-set alternatives: a line "ROWS ~ A | B | C" stands for three lines, one with each
// right-hand side. Each line is read once per alternative (time linear in the file). Every combination, the first line with alternatives changing slowest, as the
// description text of that model (lines, comments included, at the same line numbers as in
// `text`, so errors point into the file) and its name (ModelDescription::text of that model).
struct AlternativeModel {
    std::string name;
    std::string description;
};
// A set of more models than this is built and fitted only when the user says so (model-set
// --yes, a question in the desktop program), asked before any model is made: a short file of
// alternatives can stand for hours of fits.
inline constexpr std::size_t kModelSetAskAbove = 2000;

struct AlternativesParse {
    std::vector<AlternativeModel> models;
    std::vector<FormulaError> errors;  // an error of any combination stops the whole set
    // Alternatives of a line that read as the same formula ("1 | 1 | time") give one model; a
    // note per line says which were merged.
    std::vector<std::string> notes;
    std::size_t combinations = 0;  // the models the alternatives make (more than maxModels: maxModels + 1)
    std::string first;             // the description of the first model: every line at its first alternative
    bool ok() const { return errors.empty(); }
};
// `maxModels`: more combinations than this is an error (nothing is generated). With `generate`
// false the lines are read and the combinations counted, and no model is made: what a caller
// asks before it commits to a large set.
// The names a description's text uses inside factor(), each once, in order of first use (the
// text need not parse: alternatives and errors are read through).
std::vector<std::string> factorCovariates(std::string_view text);

AlternativesParse expandAlternatives(std::string_view text, std::size_t maxModels = 100000, bool generate = true);

}  // namespace kv
