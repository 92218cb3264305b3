#pragma once
// Model-averaged real parameters: for each PIM row and entry, the weighted estimate over the
// ranked models, its unconditional standard error and a 95% interval on the logit scale.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/derived_quantities.h"
#include "results/selection.h"

namespace kv {

struct AveragingOptions {
    enum class Set {
        All,            // every ranked model
        DeltaCutoff,    // the models whose delta is at most `delta`
        ConfidenceSet,  // the best models until their cumulative weight reaches `confidence`
    } set = Set::All;
    double delta = 2;
    double confidence = 0.95;
    // Unconditional SE: RootOfSum is sqrt(sum_i w_i (var_i + (theta_i - theta_bar)^2)), the
    // usual form and the default; SumOfRoots is
    // sum_i w_i sqrt(var_i + (theta_i - theta_bar)^2), never larger.
    enum class SeForm { RootOfSum, SumOfRoots } seForm = SeForm::RootOfSum;
    // Fits that did not converge, or whose verdict doubts the maximum, are left out of the
    // average unless this is set; they stay in the selection table, marked.
    bool includeNotConverged = false;
    // Per entry, the models that give it no SE (not estimable, no estimate, NOVAR, at a
    // boundary) are left out of that entry's average when their summed weight is below this,
    // the others' weights renormalised, and the note names them (see averageModels).
    double negligibleWeight = 0.01;
};

struct AveragedEstimate {
    std::string parameter;
    long entry = 0;
    std::optional<long> year;
    std::optional<double> estimate, se, lcl, ucl;  // nothing: not sure (see note)
    std::size_t models = 0;       // models that contributed
    double boundaryWeight = 0;    // weight of contributing models whose entry is at 0 or 1 (var 0)
    double leftOutWeight = 0;     // weight of the models left out of this entry's average (or,
                                  // when not sure, of those without a usable estimate)
    bool fixedEverywhere = false; // fixed (index 0) in every contributing model
    std::string note;             // "" when nothing needs saying
};

// A derived quantity (calving interval, breeding proportion, ...) averaged over the models, for
// one interval or year, or over all years (entry null).
struct AveragedDerived {
    std::string quantity;          // as the results files name it
    std::optional<long> entry;     // null: over all years, or given once for constant rates
    std::optional<long> year;
    IntervalScale scale = IntervalScale::Unknown;  // of the interval
    std::optional<double> estimate, se, lcl, ucl;  // nothing: not sure (see note)
    std::size_t models = 0;        // models that contributed
    double leftOutWeight = 0;      // as AveragedEstimate::leftOutWeight
    std::string note;              // "" when nothing needs saying
};

// A term's coefficient (a design column's beta, logit scale, by the column's name that models
// built from formulas write, e.g. "PSI-NC:prey") averaged over the models of the set that hold
// the term, their weights renormalised among them.
struct AveragedCoefficient {
    std::string term;
    std::optional<double> estimate, se, lcl, ucl;  // nothing: not sure (see note)
    std::size_t models = 0;   // models that contributed
    std::size_t holding = 0;  // models of the set that hold the term
    double termWeight = 0;    // their summed weight within the set (1: every model holds it)
    double leftOutWeight = 0; // as AveragedEstimate::leftOutWeight, among the models holding it
    std::string note;
};

// The caveats of averaging coefficients, for a note beside them.
extern const char* const kCoefficientCaveat;

struct ModelAverage {
    AveragingOptions options;         // what was asked
    double cHat = 1;                  // the table's c-hat (1: AICc)
    bool quasi = false;
    std::vector<std::size_t> models;  // ProjectResults indices of the set, best first
    std::vector<double> weights;      // their weights renormalised within the set
    double setWeight = 0;             // the set's summed weight before renormalising
    std::vector<AveragedEstimate> estimates;  // PIM order of the best model, then any others
    std::vector<AveragedDerived> derived;     // by quantity (derivedQuantities() order), entry
    std::vector<AveragedCoefficient> coefficients;  // by first appearance, best model first
    std::vector<std::size_t> notConvergedLeftOut;  // ProjectResults indices, ranked but left out
    std::vector<std::string> notes;
};

// The names of the SE forms as the command line, the CSV and the views give them:
// "root-of-sum" and "sum-of-roots".
const char* seFormName(AveragingOptions::SeForm form);
std::optional<AveragingOptions::SeForm> seFormOfName(std::string_view name);

// The subset rule in words: "all ranked models", "delta <= 2", "confidence set 0.95".
std::string subsetRuleText(const AveragingOptions& options);

// The years a derived quantity covers, for a table: "3", "3-4" (an interval), or "all" (entry
// null), as calendar years with a first year.
std::string derivedYearsText(std::optional<long> entry, std::optional<long> year, std::optional<long> firstYear);

// Whether the averaging leaves a ranked model's fit out: not converged, or its maximum in doubt.
bool fitLeftOutOfAverage(const ModelResults& results);

// Averages over the ranked models of `table` (its weights, so QAICc weights when it uses
// c-hat; then each model's variance is also multiplied by c-hat). Models without results are
// never part of it, since they are not ranked.
//
// Per entry and model: a fixed entry contributes its value with variance 0; an entry at a
// boundary (0 or 1, no SE) contributes its value with variance 0 and is counted in
// boundaryWeight; an entry of a model fitted with NOVAR counts with its value, and the entry
// then gets no SE or interval (its note says why); an entry without a usable estimate or SE is
// left out as negligibleWeight says. The interval is the inverse logit of logit(theta_bar) +-
// z SE / (theta_bar (1 - theta_bar)) with z = kNormal975 (1.959964, common/normal_quantile.h, as
// the Engine's own intervals); it is given only for 0 < theta_bar < 1 (or a value fixed in every model). Unless
// includeNotConverged, ranked models whose fit did not converge or doubts its maximum are left
// out before the subset rule and the weights are renormalised over the rest.
//
// A negligible model cannot blank an entry. Per entry, the models that give it no SE (not
// estimable, no estimate, NOVAR, at a boundary) whose summed weight is below negligibleWeight
// (1%) are left out of that entry's average, the weights renormalised over the rest, and the
// note names them with their weights. When they weigh 1% or more they stay as above, except
// that those without a usable estimate (not estimable, no estimate, no such entry) are then left
// out only while they alone weigh below 1%; above that the entry is "not sure" (no estimate),
// since a value the data do not identify could move the average anywhere within that weight.
//
// The derived quantities are averaged over the same set with the same weights, c-hat, SE form
// and negligible-weight rule, from their delta-method entries only (a bootstrap's percentile
// intervals do not average). Per quantity, entry and year a model contributes its estimate with
// its SE squared (times c-hat); a model fitted with NOVAR counts with its value and the entry
// then gets no SE; a model without the quantity, or with it but no SE, has no usable estimate. A
// quantity a model gives once (entry null, its rates constant) stands for each interval or year
// of that quantity that other models give by year, and the once-given row is then not shown on
// its own. The interval is formed on the quantity's scale (derivedQuantityScale): logit for
// proportions, log(x - 1) for the calving interval (as the Engine's own intervals), none for a
// quantity this program does not know.
//
// The coefficients: per named design column (beta[].name; a column without a name, or one
// named only by its place, "column3", means nothing across models and is passed over), over
// the models of the set in which some entry uses it, their weights renormalised among them; the
// same SE form, c-hat and negligible-weight rule; the interval is estimate +- 1.959964 SE on the
// logit scale. The note says in how many models and with what weight of the set.
ModelAverage averageModels(const ProjectResults& project, const SelectionTable& table,
                           const AveragingOptions& options = {});

}  // namespace kv
