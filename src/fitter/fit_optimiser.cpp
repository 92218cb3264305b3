// The search for the maximum: quasi-Newton (BFGS), then Newton steps on the exact Hessian, the
// boundary check between rounds.
#include "fitter/fit_internal.h"

namespace kv::fit::detail {

namespace {

// Backtracking along d from p until -ln L decreases enough (Armijo). Gives the new point
// (without its Hessian), or p itself when no step is accepted. With nearOptimum, a full step that leaves -ln L the same
// within rounding is taken when it shrinks the gradient: close to the optimum the change of
// -ln L falls below what a double can resolve long before the gradient meets the criterion.
Point lineSearch(Objective& obj, const Point& p, VectorXd d, bool& moved,
                 bool nearOptimum = false, double* accepted = nullptr) {
    moved = false;
    const double longest = maxAbs(d);
    if (longest > kMaxStep) d *= kMaxStep / longest;
    const double slope = p.g.dot(d);
    if (!(slope < 0)) return p;
    const double noise = 1e-12 * std::max(1.0, std::abs(p.f));
    double alpha = 1.0;
    for (int tries = 0; tries < 60 && !obj.exhausted(); ++tries) {
        Point q = obj.evaluate(p.x + alpha * d, false);
        const bool decrease = std::isfinite(q.f) && q.f <= p.f + 1e-4 * alpha * slope;
        const bool flat = nearOptimum && tries == 0 && std::isfinite(q.f) && q.f <= p.f + noise &&
                          maxAbs(q.g) < maxAbs(p.g);
        if (decrease || flat) {
            moved = true;
            if (accepted) *accepted = alpha;
            return q;
        }
        if (std::isfinite(q.f)) {
            // Minimum of the quadratic through f(0), f'(0) and f(alpha), kept within [0.1, 0.5] alpha.
            const double a = -slope * alpha * alpha / (2.0 * (q.f - p.f - slope * alpha));
            alpha = std::clamp(a, 0.1 * alpha, 0.5 * alpha);
        } else {
            alpha *= 0.1;
        }
        if (alpha * maxAbs(d) < 1e-15 * std::max(1.0, maxAbs(p.x))) break;
    }
    return p;
}

// Quasi-Newton (BFGS on the inverse Hessian) until the gradient criterion is met, the budget is
// used up, or the steps stop gaining; the Newton phase then finishes the job.
void quasiNewton(Objective& obj, SearchState& s, int nsig) {
    const Eigen::Index K = s.p.x.size();
    MatrixXd hinv = MatrixXd::Identity(K, K);
    bool scaled = false;
    int slowSteps = 0;
    const int maxIterations = 200 + 20 * static_cast<int>(K);
    while (s.quasiNewtonIterations < maxIterations) {
        if (maxAbs(s.p.g) < tolerance(s.p.f, nsig)) {
            s.stop = Stop::Converged;
            return;
        }
        if (obj.exhausted()) {
            s.stop = Stop::Exhausted;
            return;
        }
        VectorXd d = -hinv * s.p.g;
        if (!(s.p.g.dot(d) < 0)) {
            hinv.setIdentity();
            scaled = false;
            d = -s.p.g;
        }
        bool moved = false;
        Point q = lineSearch(obj, s.p, d, moved);
        if (!moved) {
            if (scaled) {  // a poor inverse Hessian: start it again once before giving up
                hinv.setIdentity();
                scaled = false;
                continue;
            }
            return;
        }
        ++s.quasiNewtonIterations;
        const VectorXd step = q.x - s.p.x;
        const VectorXd y = q.g - s.p.g;
        const double sy = step.dot(y);
        if (sy > 1e-12 * step.norm() * y.norm()) {
            if (!scaled) {
                hinv = MatrixXd::Identity(K, K) * (sy / y.dot(y));
                scaled = true;
            }
            const double rho = 1.0 / sy;
            const VectorXd hy = hinv * y;
            const double yhy = y.dot(hy);
            // In place: no K x K temporaries.
            hinv.noalias() += ((1.0 + rho * yhy) * rho) * step * step.transpose();
            hinv.noalias() -= rho * hy * step.transpose();
            hinv.noalias() -= rho * step * hy.transpose();
        }
        const double gain = s.p.f - q.f;
        s.p = std::move(q);
        // Quasi-Newton steps creep near the optimum; hand over to Newton when they stop gaining.
        slowSteps = gain < 1e-6 * std::max(1.0, std::abs(s.p.f)) ? slowSteps + 1 : 0;
        if (slowSteps >= 3) return;
    }
}

// The Newton direction -H^-1 g where the Hessian H of -ln L is positive definite. Elsewhere
// (far from the optimum, or along a parameter that runs to 0 or 1, where the curvature
// vanishes) a multiple of the identity, scaled by the diagonal, is added until it is: a
// direction between Newton's and steepest descent that always goes downhill.
VectorXd newtonDirection(const Point& p, bool& positiveDefinite) {
    Eigen::LLT<MatrixXd> llt(p.h);
    positiveDefinite = llt.info() == Eigen::Success;
    if (positiveDefinite) return -llt.solve(p.g);
    const double scale = std::max(p.h.diagonal().cwiseAbs().maxCoeff(), 1e-300);
    const Eigen::Index K = p.h.rows();
    for (double mu = 1e-10 * scale; std::isfinite(mu); mu *= 10) {
        llt.compute(p.h + mu * MatrixXd::Identity(K, K));
        if (llt.info() == Eigen::Success) return -llt.solve(p.g);
    }
    return -p.g;
}

// A full step after which -ln L still falls steeply along d is typical of a real parameter on
// its way to 0 or 1, where each Newton step gains only a constant amount on the link scale:
// the step is doubled while -ln L keeps falling, and the Hessian taken where it ends.
// Extended: whether it went past q (then with the Hessian where it ends, unless the budget ran
// out); otherwise q is returned as it came.
Point extend(Objective& obj, const Point& p, Point q, const VectorXd& d, bool& extended) {
    double alpha = 1.0;
    extended = false;
    while (!obj.exhausted() && q.g.size() && q.g.dot(d) < 0 && 2 * alpha * maxAbs(d) <= kMaxExtension) {
        Point r = obj.evaluate(p.x + 2 * alpha * d, false);
        if (!(std::isfinite(r.f) && r.f < q.f)) break;
        alpha *= 2;
        q = std::move(r);
        extended = true;
    }
    if (extended) {
        if (obj.exhausted()) return q;
        q = obj.evaluate(q.x, true);
    }
    return q;
}

// Newton steps on the exact Hessian. Where the Hessian is not positive definite, its
// eigenvalues are replaced by their absolute values (with a floor), which keeps the step a
// descent direction and leaves the Newton step unchanged where it is positive definite.
// Warm (a profile point started next to its optimum): no extension of full steps.
void newton(Objective& obj, SearchState& s, int nsig, bool warm = false) {
    const auto converged = [&](const Point& p) { return maxAbs(p.g) < tolerance(p.f, nsig); };
    if (s.p.h.size() == 0) {
        if (!s.wantHessian && converged(s.p)) {
            s.stop = Stop::Converged;
            return;
        }
        if (obj.exhausted()) {
            s.stop = Stop::Exhausted;
            return;
        }
        s.p = obj.evaluate(s.p.x, true);
    }
    int stalls = 0;
    // Steps at the level of rounding wander: the point with the smallest gradient among those
    // whose ln L is the same within rounding is the one the search ends at when it stalls.
    Point best = s.p;
    const auto keepBest = [&]() {
        const double noise = 1e-12 * std::max(1.0, std::abs(best.f));
        if (s.p.f < best.f - noise || (s.p.f <= best.f + noise && maxAbs(s.p.g) < maxAbs(best.g))) best = s.p;
    };
    for (int iter = 0; iter < kMaxNewtonSteps; ++iter) {
        if (converged(s.p)) {
            s.stop = Stop::Converged;
            return;
        }
        if (obj.exhausted()) {
            s.stop = Stop::Exhausted;
            return;
        }
        bool positiveDefinite = false;
        VectorXd d = newtonDirection(s.p, positiveDefinite);
        const double longest = maxAbs(d);
        if (longest > kMaxStep) d *= kMaxStep / longest;
        bool moved = false;
        double alpha = 0;
        // Trial points take the value and gradient only; the Hessian follows at the point
        // accepted, unless the search ends there and its caller has no use for it.
        Point q = lineSearch(obj, s.p, d, moved, true, &alpha);
        bool extended = false;
        if (moved && alpha == 1.0 && !warm) q = extend(obj, s.p, std::move(q), d, extended);
        if (!moved) q = lineSearch(obj, s.p, -s.p.g, moved);  // the plain gradient, once
        if (!moved) {
            s.stop = obj.exhausted() ? Stop::Exhausted : Stop::Stalled;
            return;
        }
        if (!extended && (s.wantHessian || !converged(q))) obj.addHessian(q);
        // Steps that gain nothing in ln L and do not shrink the gradient either mean that
        // rounding has the last word (a criterion finer than the arithmetic can meet).
        const bool noGain = s.p.f - q.f <= 1e-10 * std::max(1.0, std::abs(s.p.f));
        stalls = noGain && !(maxAbs(q.g) < 0.5 * maxAbs(s.p.g)) ? stalls + 1 : 0;
        ++s.newtonSteps;
        s.p = std::move(q);
        if (s.p.h.size() > 0) keepBest();
        if (stalls >= 5 && !(maxAbs(s.p.g) < tolerance(s.p.f, nsig))) {
            if (best.h.size() > 0 && maxAbs(best.g) < maxAbs(s.p.g) &&
                best.f <= s.p.f + 1e-12 * std::max(1.0, std::abs(s.p.f)))
                s.p = std::move(best);
            s.stop = Stop::Rounding;
            return;
        }
    }
    s.stop = Stop::TooManySteps;
}

}  // namespace

// At the maximum as far as the arithmetic can tell, though the gradient is above the criterion:
// the gradient within kRoundingFactor of it, the Hessian positive definite over the columns given
// (those not at a boundary, where the curvature vanishes), and the gain that the Newton step
// promises there, g' H^-1 g / 2, below what ln L can resolve.
bool limitedByRounding(const Point& p, int nsig, const std::vector<Eigen::Index>& columns) {
    if (p.h.rows() != p.g.size() || p.g.size() == 0) return false;
    if (!(maxAbs(p.g) < kRoundingFactor * tolerance(p.f, nsig))) return false;
    const Eigen::Index n = static_cast<Eigen::Index>(columns.size());
    if (n == 0) return true;
    MatrixXd h(n, n);
    VectorXd g(n);
    for (Eigen::Index a = 0; a < n; ++a) {
        g[a] = p.g[columns[static_cast<size_t>(a)]];
        for (Eigen::Index b = 0; b < n; ++b) h(a, b) = p.h(columns[static_cast<size_t>(a)], columns[static_cast<size_t>(b)]);
    }
    Eigen::LLT<MatrixXd> llt(h);
    if (llt.info() != Eigen::Success) return false;
    const double gain = 0.5 * g.dot(llt.solve(g));
    return std::isfinite(gain) && gain <= 1e-10 * std::max(1.0, std::abs(p.f));
}

// Quasi-Newton (unless warm), then Newton; at a point that meets the gradient rule, the
// boundary check, and again from where it moved.
void search(Objective& obj, SearchState& s, const RowDesign& rd, int nsig, bool warm, Eigen::Index keepRow) {
    bool quasi = !warm;
    for (int round = 0;; ++round) {
        s.stop = Stop::Running;
        if (quasi) quasiNewton(obj, s, nsig);
        if (s.stop == Stop::Running) newton(obj, s, nsig, warm && round == 0);
        // A search that stalls may do so on a parameter running to 0 or 1 (its steps gain
        // less than rounding): the check takes it to the boundary, or back inside.
        const Stop stop = s.stop;
        if (stop != Stop::Converged && stop != Stop::Rounding && stop != Stop::Stalled) return;
        Point before = s.p;
        const BoundaryMove move = checkBoundary(obj, rd, s.p, nsig, keepRow);
        if (move == BoundaryMove::None) return;
        if (round == kMaxBoundaryRounds) {
            if (move == BoundaryMove::Inside && stop == Stop::Converged) s.stop = Stop::BoundaryUnresolved;
            s.p = std::move(before);  // the point the search ended at, Hessian and all
            return;
        }
        if (move == BoundaryMove::Inside) ++s.movedInside;
        quasi = move == BoundaryMove::Inside;
    }
}

}  // namespace kv::fit::detail
