#pragma once
// Maximum-likelihood fit of the model: quasi-Newton, then Newton steps on the exact Hessian;
// then the information matrix, its rank, the marks of parameters that cannot be estimated, the
// covariance and the standard errors and 95% intervals of beta and of the real parameters.
#include <string>
#include <utility>
#include <vector>

#include "fitter/derived.h"
#include "fitter/input.h"
#include "fitter/model.h"

namespace kv::fit {

// MaximumInDoubt: the search ended at a point that meets the convergence rules, but the Engine
// knows of a higher ln L (a profile fit found one) that a refit from there could not reach.
enum class Verdict { Converged, MaxEvaluations, Failed, MaximumInDoubt };

// A real parameter within this distance of 0 or 1 is estimated at the boundary.
inline constexpr double kBoundaryTolerance = 1e-6;
// So is one whose linear predictor lies beyond this many logit units from 0 (a real within
// about 1e-3 of 0 or 1) when its Wald interval on the logit scale, eta +- 1.959964 SE(eta), reaches
// across eta = 0: the data cannot tell it from the boundary, and its Wald interval would be
// [0, 1] on the probability scale.
inline constexpr double kBoundaryLogit = 7.0;
// A fit whose gradient is within this factor of the criterion, at a positive-definite Hessian
// whose Newton step promises no gain beyond rounding, is at the maximum (gradient limited by
// rounding).
inline constexpr double kRoundingFactor = 10.0;
// Refits from a higher point that a profile fit found, before the fit is left in doubt.
inline constexpr int kMaxProfileRestarts = 3;
// Starts whose ln L lies within this times max(1, |ln L|) of the best reached it.
inline constexpr double kStartsTolerance = 1e-6;
// Profile intervals are on by default up to this many parameters.
inline constexpr int kProfileAutoMaxParameters = 40;
// Other maxima are reported down to this many ln L units below the estimate, where their reals
// differ from the estimate's by more than kMaterialDifference (probability scale).
inline constexpr double kOtherMaximumLnL = 2.0;
inline constexpr double kMaterialDifference = 0.01;
// Spread starts of the search for other maxima (besides the state-swapped point).
inline constexpr int kPeakSearchStarts = 6;

// One real parameter as the fit computes it. The desktop reads it back from the results file into
// its own kv::RealEstimate (results/model_results.h says why the two differ).
struct RealEstimate {
    int param = 0, entry = 0;  // PIM row and entry (0-based)
    int designRow = 0;         // PIM index (0 = fixed at 0)
    double value = 0, se = 0, lower = 0, upper = 0;
    bool fixed = false;     // index 0
    bool estimable = true;  // false: "not estimable", no SE
    bool atBoundary = false;  // estimate at 0 or 1 within the boundary tolerance: no Wald SE
    bool hasProfile = false;  // profile-likelihood 95% interval computed
    // A side whose bound could not be found has NaN (missing), the reason in the fit's notes.
    // Where another maximum lies within the profile's 95% region, these are the ends of the whole
    // set (the smallest interval that holds it), and profilePieces its parts when it is not one
    // interval.
    double profileLower = 0, profileUpper = 0;
    std::vector<std::pair<double, double>> profilePieces;  // empty: one interval
    // The Wald interval is not to be relied on: the value differs materially at another maximum
    // within kOtherMaximumLnL (movedAtOtherMaximum), or, where the fit shows the signs of more than
    // one maximum, at the point with the states' roles swapped (the data tell the states apart
    // mainly through rows at 0 or 1, and the interval treats them as known).
    bool waldUnreliable = false;
    bool movedAtOtherMaximum = false;
};

// Another maximum of ln L within kOtherMaximumLnL of the estimate whose reals differ materially.
struct OtherMaximum {
    double logLik = 0;
    // How far ln L falls below the lower of the two maxima on the straight line (in beta)
    // between them: what makes them two maxima rather than one flat top.
    double dip = 0;
    std::vector<double> beta;  // per design column, as FitResult::beta
    // The reals (indices into FitResult::reals) that differ by more than kMaterialDifference,
    // with their values there.
    std::vector<size_t> differing;
    std::vector<double> values;
};

struct FitResult {
    Verdict verdict = Verdict::Failed;
    std::string message;  // how it converged or why not
    double logLik = 0;    // ln L at the estimate
    int iterations = 0;
    long evaluations = 0;
    double maxGradient = 0;  // largest |d lnL / d beta_j| over used columns at the end
    int parameterCount = 0;  // K
    int estimableCount = 0;  // rank by the eigenvalue rule
    int boundaryCount = 0;   // used columns whose real parameters sit at 0 or 1
    int notEstimableCount = 0;  // used columns marked not estimable (none of them at a boundary)
    int startsRequested = 1;  // starts= on the invocation line
    int startsReachedBest = 1;  // how many starts reached the best ln L
    std::vector<double> beta, betaSE;   // per design column (unused: initial value, SE 0;
                                        // not estimable: SE 0)
    std::vector<bool> used, estimable;  // per design column (estimable is false for unused ones;
                                        // true for a column at a boundary, which has no SE)
    std::vector<bool> columnAtBoundary;  // per design column: every row it acts on is at 0 or 1
    long profileEvaluations = 0;         // evaluations spent on the profile intervals
    std::vector<RealEstimate> reals;    // every PIM entry, row by row
    std::vector<std::string> notes;     // e.g. "started from beta = 0"
    bool roundingLimited = false;       // converged with the gradient limited by rounding
    int profileRestarts = 0;            // refits from a higher point found by a profile fit
    // The covariance of the used coefficients (K x K, in the order of Model::usedColumns()),
    // zero on the columns left out of it (at a boundary); empty when it was not computed.
    std::vector<double> covariance;
    // The search for other maxima: why it ran ("" when it did not), its starts and evaluations,
    // and the maxima it found within kOtherMaximumLnL whose reals differ materially.
    std::string peakSearchReason;
    int peakSearchStarts = 0;
    long peakSearchEvaluations = 0;
    std::vector<OtherMaximum> maxima;
    // Calving interval, breeding proportion, detection and their means, with delta-method SEs:
    // filled by derivedQuantities after the fit (empty when it did not converge).
    std::vector<DerivedEstimate> derived;
};

struct FitOptions {
    bool novar = false;
    long maxfn = 64000;
    int nsig = 9;
    int starts = 1;               // number of starts; more than 1 adds random starts
    unsigned long long seed = 0;  // seeds the random starts (and the bootstrap)
    enum class Profile { Auto, On, Off } profile = Profile::Auto;  // Auto: on for small K
    // Where the fit ends with parameters at 0 or 1 and K is small (up to
    // kProfileAutoMaxParameters), refit with them moved inside; a higher ln L replaces the
    // estimate.
    bool boundaryStarts = true;
    // Where the fit shows the signs of a likelihood with more than one maximum (standard data,
    // a state-deciding real, PSI-CC, PSI-NC or PI, at or near 0 or 1) and K is small (up to
    // kProfileAutoMaxParameters): search for other maxima from the state-swapped point and
    // kPeakSearchStarts spread starts, keep the best, report the others.
    bool peakSearch = true;
};

// Options from the input (NOVAR, MAXFN, NSIG). The precision (information matrix, rank, marks,
// SEs) is computed also under NOVAR and for a fit that did not converge, at its last point.
// Verdict Failed: the search stalled (the message says why), or ln L is not finite even at
// beta = 0, or the model has more parameters than the fit handles.
FitResult fitModel(const EngineInput& in, const Model& model);
FitResult fitModel(const EngineInput& in, const Model& model, const FitOptions& options);

}  // namespace kv::fit
