#pragma once
// What a study of breeding females reports, derived from the real parameters after a converged
// fit: the mean calving interval, the stationary proportion of breeders, the yearly detection of
// a breeder and of a non-breeder, the chance that a detected breeder is seen with her calf, and
// their means over the years (with the geometric mean of each survival). Each comes with a
// delta-method SE from its exact gradient in beta and the covariance of beta, and a 95% interval
// on the scale that keeps it in range.
//
// Per interval t (rates of the transition from year t to t + 1), with S_B = SRV-C, S_N = SRV-N,
// psiCC = PSI-CC, psiNC = PSI-NC of interval t:
//   calving_interval     1 + (1 - psiCC) / psiNC: years between successive calves of a
//                        surviving breeder; its interval is on the scale of log(CI - 1), so both
//                        bounds stay above 1;
//   breeding_proportion  the breeder share of the dominant left eigenvector of the transition
//                        matrix T_t of the living: the stationary proportion of breeders among
//                        living females of a population held at the rates of interval t. Where
//                        S_B and S_N are the same real parameter (one PIM index) it is
//                        psiNC / (1 - psiCC + psiNC), which the eigenvector then equals.
// Per year j, with p1, p2 (q1, q2) the capture of a breeder (non-breeder) and d1, d2 the calf
// detection of year j:
//   detection_breeder     1 - (1 - p1)(1 - p2);   detection_nonbreeder  1 - (1 - q1)(1 - q2);
//   calf_seen             P(C | B) / P(seen | B) = (1 - (1 - p1 d1)(1 - p2 d2)) / detection_breeder.
// Over all intervals or years: mean_<quantity>, the arithmetic mean of the above, and
// mean_survival_breeder, mean_survival_nonbreeder, the geometric means of SRV-C and SRV-N.
//
// A quantity whose inputs carry the same PIM indices at every interval (year) has the same value
// at each: it is given once, with entry 0 ("every interval" or "every year"). A fixed input
// (index 0) is a constant of the model and adds no variance; an input at a boundary or not
// estimable leaves the quantity without SE or interval, and the quantity says which input.
#include <string>
#include <vector>

#include "fitter/input.h"

namespace kv::fit {

class Model;
struct FitResult;

enum class DerivedKind {
    CalvingInterval,
    BreedingProportion,
    DetectionBreeder,
    DetectionNonBreeder,
    CalfSeen,
    SurvivalBreeder,     // only as a mean over the intervals
    SurvivalNonBreeder,  // only as a mean over the intervals
};

// One derived quantity as the Engine computes it. The desktop reads it back from the results file
// into its own kv::DerivedEstimate (results/model_results.h says why the two differ).
struct DerivedEstimate {
    DerivedKind kind = DerivedKind::CalvingInterval;
    bool mean = false;     // over every interval or year
    int entry = 0;         // interval or year from 1; 0 for a mean or a quantity given once
    bool byYear = false;   // entry counts years (detection, calf) rather than intervals
    bool bootstrap = false;  // percentile interval from the bootstrap replicates
    bool eigenvector = false;  // breeding proportion of unequal survival: the eigenvector form
    double value = 0;
    bool hasSE = false;         // se, lower and upper hold figures
    double se = 0, lower = 0, upper = 0;
    // Why there is no SE: the first input at a boundary or not estimable ("SRV-C 2 at
    // boundary"), "NOVAR", or for the bootstrap the reason its interval is missing. Empty when
    // hasSE.
    std::string reason;
    // The inputs fixed at 0 (index 0), as "PSI-CC fixed at 0": constants of the model, which add
    // no variance; empty when there are none.
    std::string fixedInputs;
};

// Its name in the results file and the listing, from common/results_schema.h: "calving_interval",
// ..., "mean_calving_interval" for a mean.
std::string derivedName(const DerivedEstimate& d);

// The quantities of a converged fit, with delta-method SEs and intervals (none under NOVAR);
// empty for a fit that did not converge.
std::vector<DerivedEstimate> derivedQuantities(const Model& model, const FitResult& fit);

// The values alone at beta (one per design column), in the order derivedQuantities gives them
// for this model: what each bootstrap replicate contributes.
std::vector<double> derivedValues(const Model& model, const std::vector<double>& beta);

// The percentile intervals (2.5% and 97.5%, linear between order statistics) of the replicates'
// values (replicates[r][i] for quantity i of `delta`); the estimate is the fit's own, "se" the
// replicates' standard deviation. A quantity with fewer than two replicate values gets none.
std::vector<DerivedEstimate> bootstrapDerived(const std::vector<DerivedEstimate>& delta,
                                              const std::vector<std::vector<double>>& replicates);

// The listing's section, after the real parameters.
std::vector<std::string> derivedListingLines(const EngineInput& in, const FitResult& fit);

// The listing's lines for the bootstrap's percentile intervals (after the bootstrap's own).
std::vector<std::string> bootstrapDerivedListingLines(const std::vector<DerivedEstimate>& derived, long replicates);

}  // namespace kv::fit
