// More starts than the input's own, and the verdict and message of the search that ended.
#include "fitter/fit_internal.h"
#include "fitter/splitmix.h"

#include <cstdio>

namespace kv::fit::detail {

// More starts: each coefficient's inverse logit uniform on (0.1, 0.9). The best ln L is
// kept; a start reaches it when its ln L is within kStartsTolerance x max(1, |ln L|).
void randomStarts(const Model& model, const RowDesign& rd, const FitOptions& options, SearchState& s,
                  long& bestEvaluations, FitResult& r) {
    const Eigen::Index K = static_cast<Eigen::Index>(model.usedColumns().size());
    // f is -ln L, so signs flip here; the input's own start, already searched, counts as the first
    // entry.
    std::vector<double> lnLs{-s.p.f};
    if (r.startsRequested > 1) {
        SplitMix64 random(options.seed);  // the same starts for a seed on every platform
        const auto converged = [&](const SearchState& t) { return maxAbs(t.p.g) < tolerance(t.p.f, options.nsig); };
        for (int k = 1; k < r.startsRequested; ++k) {
            VectorXd x0(K);
            // In logits this is about -2.2 to 2.2, and a draw of 0.5 gives 0. All K draws are
            // taken before the start is evaluated, so a start that fails does not shift the ones
            // after it.
            for (Eigen::Index j = 0; j < K; ++j) x0[j] = logitOf(0.1 + 0.8 * random.uniform());
            Objective o(model, r.beta, options.maxfn);
            SearchState t;
            t.p = o.evaluate(x0, false);
            if (std::isfinite(t.p.f)) {
                search(o, t, rd, options.nsig, false);
                // A search may end without a Hessian. It is filled in here because a start that
                // wins hands its whole point to describe(), and before the count is added below,
                // so this evaluation is counted too.
                if (t.p.h.size() == 0) t.p = o.evaluate(t.p.x, true);
            }
            r.evaluations += o.evaluations();
            // Failed starts are entered as well: -inf or NaN never passes the >= test below, so
            // they count as not reaching the best.
            lnLs.push_back(-t.p.f);
            const double tol = kStartsTolerance * std::max(1.0, std::abs(s.p.f));
            // Within tol the earlier search stays, so differences of rounding size do not swap the
            // result, unless only the new one meets the gradient criterion. With tol 0.001, a
            // converged 500.0005 replaces an unconverged 500.0000.
            const bool better = t.p.f < s.p.f - tol || (t.p.f <= s.p.f + tol && converged(t) && !converged(s));
            if (std::isfinite(t.p.f) && better) {
                s = std::move(t);
                bestEvaluations = o.evaluations();
            }
        }
        // Counted only after the loop, with tol taken afresh, because s may have been replaced and
        // earlier starts must be measured against the final best.
        const double tol = kStartsTolerance * std::max(1.0, std::abs(s.p.f));
        r.startsReachedBest =
            static_cast<int>(std::count_if(lnLs.begin(), lnLs.end(), [&](double l) { return l >= -s.p.f - tol; }));
    }
}


// The verdict and the message of the search that ended at s, and the estimate in r.
void describe(const Model& model, const RowDesign& rd, const SearchState& s, const FitOptions& options,
              long bestEvaluations, FitResult& r) {
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
    // s.p.beta is packed by used column, r.beta is indexed by model column. With used = {0, 2},
    // entry 1 goes to r.beta[2], and r.beta[1] keeps its value.
    for (Eigen::Index j = 0; j < K; ++j) r.beta[static_cast<size_t>(used[static_cast<size_t>(j)])] = s.p.beta[j];
    r.logLik = -s.p.f;
    r.iterations = s.quasiNewtonIterations + s.newtonSteps;
    r.maxGradient = maxAbs(s.p.g);
    r.roundingLimited = false;
    const double tol = tolerance(s.p.f, options.nsig);
    const std::string gradient = "largest gradient component " + sci(r.maxGradient);
    const std::string criterion = " (criterion " + sci(tol) + " = 10^-" + std::to_string(options.nsig) +
                                  " x max(1, |ln L|))";
    const std::string steps = std::to_string(s.quasiNewtonIterations) + " quasi-Newton iterations and " +
                              std::to_string(s.newtonSteps) + " Newton steps";
    const std::string inside =
        s.movedInside == 0 ? ""
                           : "; a parameter at 0 or 1 whose ln L rose inward was moved back inside and refitted " +
                                 std::to_string(s.movedInside) + (s.movedInside == 1 ? " time" : " times");
    // The columns not at a boundary, where the Hessian must be positive definite.
    std::vector<Eigen::Index> inner;
    const VectorXd eta = rd.X * s.p.beta;
    for (Eigen::Index j = 0; j < K; ++j) {
        bool any = false, all = true;
        for (Eigen::Index i = 0; i < rd.X.rows(); ++i) {
            if (rd.X(i, j) == 0) continue;
            any = true;
            all = all && distanceToBoundary(eta[i]) < kBoundaryTolerance;
        }
        // A column is dropped only if some row uses it and every such row lies at 0 or 1. One row
        // at 0.4 keeps it, and so does having no rows at all.
        if (!(any && all)) inner.push_back(j);
    }
    // Only these stops may be excused by rounding; a search out of evaluations or with an
    // unresolved boundary may not.
    const bool stalled = s.stop == Stop::Rounding || s.stop == Stop::Stalled || s.stop == Stop::TooManySteps;
    // The gradient is tested first, so a search that used its last evaluation on a good point
    // still counts as converged. An unresolved boundary is excluded because on the logit scale the
    // gradient fades near 0 and 1 even where ln L still rises inward.
    if (r.maxGradient < tol && s.stop != Stop::BoundaryUnresolved) {
        r.verdict = Verdict::Converged;
        r.message = "Converged after " + steps + ": " + gradient + " is below the criterion" + criterion + inside;
    } else if (stalled && limitedByRounding(s.p, options.nsig, inner)) {
        r.verdict = Verdict::Converged;
        r.roundingLimited = true;
        r.message = "Converged (gradient limited by rounding) after " + steps + ": " + gradient +
                    " is above the criterion" + criterion + " by less than a factor " +
                    formatInCLocale("%g", kRoundingFactor) +
                    ", the Hessian is positive definite and a Newton step gains nothing that ln L can show" + inside;
    } else if (s.stop == Stop::Exhausted || bestEvaluations >= options.maxfn) {
        // bestEvaluations belongs to the kept start alone; r.evaluations sums over the starts and
        // may pass maxfn without leading here.
        r.verdict = Verdict::MaxEvaluations;
        r.message = "Not converged: MAXFN = " + std::to_string(options.maxfn) + " evaluations used up after " +
                    steps + "; " + gradient + criterion + inside;
    } else {
        r.verdict = Verdict::Failed;
        // The last text serves every stop not named before it, Stalled among them, so a new Stop
        // value needs its own case here.
        const char* why = s.stop == Stop::Rounding       ? "ln L and its gradient no longer change beyond rounding"
                          : s.stop == Stop::TooManySteps ? "the Newton steps ran out"
                          : s.stop == Stop::BoundaryUnresolved
                              ? "a parameter at 0 or 1 still gains ln L when moved inward, after every refit allowed"
                              : "no step along the Newton or gradient direction increases ln L";
        r.message = std::string("Not converged: ") + why + " after " + steps + "; " + gradient + criterion + inside;
    }
}

}  // namespace kv::fit::detail
