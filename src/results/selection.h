#pragma once
// Model selection over a project's models: the AICc (or, with over-dispersion, QAICc) table with
// differences, Akaike weights and cumulative weights, and the c-hat the project's data suggest.
//
// Loading (the project rows and their results files, results/project_results.h) is kept apart
// from computing: a view holds one ProjectResults and calls computeSelection again whenever the
// user changes c-hat, which costs no file access and grows only linearly with the number of
// models.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/results_schema.h"
#include "results/project_results.h"

namespace kv {

// The c-hat to offer the user: from the most general model, by a fixed rule: the highest K
// among the converged fits with results of the ranked likelihood (rankedLikelihood), then the lowest -2 ln L (equal within 1e-6 relative),
// then the lowest number. Its bootstrap c-hat where a bootstrap was run (the deviance form, else
// the ratio form), else its goodness-of-fit c-hat.
struct ChatOffer {
    double value = 1;
    std::size_t model = 0;  // index into ProjectResults::models
    enum class Source { BootstrapDeviance, BootstrapRatio, GoodnessOfFit } source = Source::GoodnessOfFit;
    // What and why: "goodness-of-fit c-hat of model 3 \"M3\", the most general model (the
    // highest K, 5, which 2 converged models have; of them the lowest -2lnL)".
    std::string description;
    // Bootstrap c-hats of other models, which are not offered: "model 2 \"M2\" has a bootstrap
    // c-hat of 2.25, not offered: model 3 is the most general".
    std::vector<std::string> otherBootstraps;
};
std::optional<ChatOffer> offerChat(const ProjectResults& project);

enum SelectionFlag : unsigned {
    kNoResults = 1u << 0,          // no results file (older project): not ranked
    kResultsBroken = 1u << 1,      // a results file that could not be read: not ranked
    kNotConverged = 1u << 2,       // ranked, but the fit did not converge or doubts its maximum:
                                   // left out of averaging unless asked
    kAtBoundary = 1u << 3,         // ranked; some parameters sit at 0 or 1
    kCriterionUndefined = 1u << 4, // n - K - 1 <= 0, or n - (K + 1) - 1 <= 0 with c-hat: not ranked
    kStatisticsMissing = 1u << 5,  // the results file lacks -2 ln L, K or n: not ranked
    kRepeatedNumber = 1u << 6,     // a second row with an earlier row's number (the same files):
                                   // not ranked, so no model counts twice
    kDuplicate = 1u << 7,          // the same model as a ranked row (see computeSelection): not
                                   // ranked, so one fit never counts twice
    kMaximumInDoubt = 1u << 8,     // ranked, but a better maximum is known or suspected (also
                                   // kNotConverged)
    kNoStandardErrors = 1u << 9,   // ranked; fitted with NOVAR, so its estimates have no SEs
    kOtherMaxima = 1u << 10,       // ranked; the Engine found another maximum of ln L within 2
                                   // units whose reals differ: its Wald intervals are unreliable
    kNotEstimable = 1u << 11,      // ranked; some parameters are not estimable (the results
                                   // file's not_estimable count), so they have no SE
    kOtherLikelihood = 1u << 12,   // fitted by another likelihood than the ranked models (cohort
                                   // lines against HISTORY lines): its ln L is of other data, not ranked
};

// The likelihood whose models a project's table ranks: the one most models with a results file
// were fitted by; on a tie the full-history likelihood (it uses more of the data), then the
// first by name. The cohort likelihood when no model has results.
std::string rankedLikelihood(const ProjectResults& project);

// The fit's verdict in a few words, for a table column: "converged", "converged, 2 at boundary",
// "converged, 1 not estimable", "converged, no SEs", "not converged (MAXFN)", "failed",
// "maximum in doubt", "no results", "duplicate of #3"; ", 2 maxima" after it where the Engine
// found another maximum.
std::string verdictText(unsigned flags, const ModelResults* results, std::optional<long long> duplicateOf);

struct SelectionRow {
    std::size_t model = 0;             // index into ProjectResults::models
    std::string name;
    std::string formulas;              // ModelEntry::formulas
    long long number = 0;
    std::optional<long> k;             // the model's parameter count (c-hat not included)
    std::optional<long> notEstimable;  // how many of them are not estimable (results file)
    std::optional<double> n;           // the effective sample size of the results file
    std::optional<double> minus2lnL;
    std::optional<double> aic;         // from the results file (else -2lnL + 2K), or the project row's
    std::optional<double> criterion;   // AICc, or QAICc when c-hat > 1
    std::optional<double> delta;       // criterion minus the best one
    std::optional<double> weight;      // Akaike (or QAICc) weight among the ranked models
    std::optional<double> cumulativeWeight;  // summed over this and all better-ranked models
    std::size_t rank = 0;              // 1 = best; 0 = not ranked
    unsigned flags = 0;                // SelectionFlag bits
    std::optional<long long> duplicateOf;  // kDuplicate: the number of the row that is ranked
    std::string verdict;               // verdictText of the row
    std::string note;                  // the flags in words, "" when there are none

    bool ranked() const { return rank > 0; }
};

struct SelectionTable {
    double cHat = 1;     // the c-hat used (1 when none or one not above 1 was given)
    bool quasi = false;  // true: QAICc with K + 1 parameters
    std::string likelihood = results_schema::likelihood::kCohort;  // that of the ranked models
    std::vector<SelectionRow> rows;  // best first; the models not ranked after, by number
    std::vector<std::string> notes;  // for the whole table
};

// The selection table for a c-hat. Only the models of rankedLikelihood are ranked: ln L of the
// cohort lines and of the HISTORY lines are of different data; the others are flagged
// kOtherLikelihood, and a note on the table says how many and why. Models that are the same fit are ranked once: rows whose
// inputs are one model (sameModel: the same data and the same space of real parameters, in
// whatever parametrisation), and, as a second net, rows with the same K and n and -2 ln L
// within 1e-6 relative. Of each such group the ranked one is the fit with standard errors (not
// NOVAR) before one without, then a converged one, then the lowest -2 ln L, then the lowest
// number; the others are flagged kDuplicate ("duplicate of #N") and left out of the ranking,
// the weights and the averages. With cHat > 1 each model's criterion is
//   QAICc = -2 ln L / c + 2K' + 2K'(K' + 1) / (n - K' - 1),  K' = K + 1,
// else AICc, the same with c = 1 and K' = K. A model whose n - K' - 1 <= 0 has no criterion:
// it is flagged and not ranked. Weights w_i = exp(-delta_i / 2) / sum_j exp(-delta_j / 2) over
// the ranked models. A c-hat that is not a finite number above 1 means no adjustment.
SelectionTable computeSelection(const ProjectResults& project, double cHat = 1);

// The table's columns, for sorting and for a view's header.
enum class SelectionColumn { Name, Number, Verdict, K, Minus2LnL, Aic, Criterion, Delta, Weight, CumulativeWeight };

// Column titles: "AICc", "dAICc", "weight" or, when quasi, "QAICc", "dQAICc", "QAICc weight".
std::string selectionColumnTitle(SelectionColumn column, bool quasi);

// The number in a row's cell; nothing for the name column and for a value that is not known.
std::optional<double> selectionValue(const SelectionRow& row, SelectionColumn column);

// Sorts the rows by one column, ascending or descending. Rows without a value in that column
// stand last either way; ties keep the ranking order. Names compare as the results table's
// generic sort compares them.
void sortSelection(SelectionTable& table, SelectionColumn column, bool descending);

}  // namespace kv
