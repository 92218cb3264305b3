#include "fitter/fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "common/numbers.h"
#include "fitter/tape.h"

namespace kv::fit {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Largest change of one coefficient in one step, on the link scale; a longer step is shortened.
constexpr double kMaxStep = 10.0;
// Newton steps before the fit gives up.
constexpr int kMaxNewtonSteps = 500;
// Most parameters (used design columns) a fit takes on.
constexpr Eigen::Index kMaxParameters = 3000;
// Longest step that extend() may reach.
constexpr double kMaxExtension = 40.0;

std::string sci(double v) {
    return formatInCLocale("%.3g", v);
}

// The used coefficients as an affine function of the free ones: beta = a + B z. The plain
// fit frees every coefficient; a profile holds one coefficient (Held) or one linear
// combination of them (Subspace, B an orthonormal basis of its complement).
struct Map {
    enum class Kind { Identity, Held, Subspace } kind = Kind::Identity;
    Eigen::Index held = -1;
    VectorXd a;
    MatrixXd B;

    VectorXd toBeta(const VectorXd& z) const {
        switch (kind) {
        case Kind::Identity: return z;
        case Kind::Held: {
            VectorXd b = a;
            b.head(held) = z.head(held);
            b.tail(a.size() - held - 1) = z.tail(z.size() - held);
            return b;
        }
        case Kind::Subspace: return a + B * z;
        }
        return z;
    }
    // The free coordinates of beta, projected onto the constraint.
    VectorXd toFree(const VectorXd& beta) const {
        switch (kind) {
        case Kind::Identity: return beta;
        case Kind::Held: return dropHeld(beta);
        case Kind::Subspace: return B.transpose() * (beta - a);
        }
        return beta;
    }
    VectorXd gradient(const VectorXd& g) const {
        switch (kind) {
        case Kind::Identity: return g;
        case Kind::Held: return dropHeld(g);
        case Kind::Subspace: return B.transpose() * g;
        }
        return g;
    }
    MatrixXd hessian(const MatrixXd& h) const {
        switch (kind) {
        case Kind::Identity: return h;
        case Kind::Held: {
            const Eigen::Index n = h.rows(), m = n - held - 1;
            MatrixXd out(n - 1, n - 1);
            out.topLeftCorner(held, held) = h.topLeftCorner(held, held);
            out.topRightCorner(held, m) = h.topRightCorner(held, m);
            out.bottomLeftCorner(m, held) = h.bottomLeftCorner(m, held);
            out.bottomRightCorner(m, m) = h.bottomRightCorner(m, m);
            return out;
        }
        case Kind::Subspace: return B.transpose() * h * B;
        }
        return h;
    }

private:
    VectorXd dropHeld(const VectorXd& v) const {
        VectorXd out(v.size() - 1);
        out.head(held) = v.head(held);
        out.tail(v.size() - held - 1) = v.tail(v.size() - held - 1);
        return out;
    }
};

// -ln L over the free coefficients, counting every evaluation.
class Objective {
public:
    Objective(const Model& model, std::vector<double> beta, long maxfn, Map map = {})
        : model_(model), beta_(std::move(beta)), maxfn_(maxfn), map_(std::move(map)) {}

    struct Point {
        VectorXd x;        // free coordinates
        VectorXd beta;     // the used coefficients
        double f = kInf;   // -ln L
        VectorXd g;        // gradient of -ln L in x (empty when f is not finite)
        MatrixXd h;        // Hessian of -ln L in x, when computed
        std::vector<double> rowGradient;  // d lnL / d theta by used design row
    };

    Point evaluate(const VectorXd& x, bool withHessian) {
        ++evaluations_;
        const auto& used = model_.usedColumns();
        Point p;
        p.x = x;
        p.beta = map_.toBeta(x);
        for (size_t j = 0; j < used.size(); ++j) beta_[static_cast<size_t>(used[j])] = p.beta[static_cast<Eigen::Index>(j)];
        LogLikDerivatives d = model_.derivatives(beta_, withHessian);
        if (!std::isfinite(d.value)) return p;
        const Eigen::Index K = p.beta.size();
        p.f = -d.value;
        VectorXd g(K);
        for (Eigen::Index j = 0; j < K; ++j) g[j] = -d.gradient[static_cast<size_t>(j)];
        p.g = map_.gradient(g);
        if (withHessian) {
            MatrixXd h(K, K);
            for (Eigen::Index i = 0; i < K; ++i)
                for (Eigen::Index j = 0; j < K; ++j) h(i, j) = -d.hessian[static_cast<size_t>(i * K + j)];
            p.h = map_.hessian(h);
        }
        p.rowGradient = std::move(d.rowGradient);
        return p;
    }

    const Map& map() const { return map_; }
    long evaluations() const { return evaluations_; }
    // One evaluation is kept back for the information matrix at the end.
    bool exhausted() const { return evaluations_ >= maxfn_ - 1; }

private:
    const Model& model_;
    std::vector<double> beta_;
    long maxfn_;
    Map map_;
    long evaluations_ = 0;
};

using Point = Objective::Point;

double tolerance(double f, int nsig) { return std::pow(10.0, -nsig) * std::max(1.0, std::abs(f)); }
double maxAbs(const VectorXd& v) { return v.size() ? v.cwiseAbs().maxCoeff() : 0.0; }

// Backtracking along d from p until -ln L decreases enough (Armijo). Gives the new point, or
// p itself when no step is accepted. With nearOptimum, a full step that leaves -ln L the same
// within rounding is taken when it shrinks the gradient: close to the optimum the change of
// -ln L falls below what a double can resolve long before the gradient meets the criterion.
Point lineSearch(Objective& obj, const Point& p, VectorXd d, bool withHessian, bool& moved,
                 bool nearOptimum = false, double* accepted = nullptr) {
    moved = false;
    const double longest = maxAbs(d);
    if (longest > kMaxStep) d *= kMaxStep / longest;
    const double slope = p.g.dot(d);
    if (!(slope < 0)) return p;
    const double noise = 1e-12 * std::max(1.0, std::abs(p.f));
    double alpha = 1.0;
    for (int tries = 0; tries < 60 && !obj.exhausted(); ++tries) {
        Point q = obj.evaluate(p.x + alpha * d, withHessian);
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

enum class Stop { Converged, Exhausted, Stalled, Rounding, TooManySteps, BoundaryUnresolved, Running };

struct SearchState {
    Point p;
    int quasiNewtonIterations = 0;
    int newtonSteps = 0;
    int movedInside = 0;  // times a parameter at 0 or 1 was moved back inside and refitted
    Stop stop = Stop::Running;
};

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
        Point q = lineSearch(obj, s.p, d, false, moved);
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
Point extend(Objective& obj, const Point& p, Point q, const VectorXd& d) {
    double alpha = 1.0;
    bool extended = false;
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
    if (s.p.h.size() == 0) {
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
        if (maxAbs(s.p.g) < tolerance(s.p.f, nsig)) {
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
        Point q = lineSearch(obj, s.p, d, true, moved, true, &alpha);
        if (moved && alpha == 1.0 && !warm) q = extend(obj, s.p, std::move(q), d);
        if (!moved) q = lineSearch(obj, s.p, -s.p.g, true, moved);  // the plain gradient, once
        if (!moved) {
            s.stop = obj.exhausted() ? Stop::Exhausted : Stop::Stalled;
            return;
        }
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

// The used design rows over the used columns: the linear predictors are X beta.
struct RowDesign {
    std::vector<int> rows;  // design rows (1-based), as Model::usedRows()
    MatrixXd X;             // rows x used columns

    explicit RowDesign(const Model& model) : rows(model.usedRows()) {
        const auto& used = model.usedColumns();
        X = MatrixXd::Zero(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(used.size()));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t j = 0; j < used.size(); ++j)
                X(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(j)) = model.design(rows[r], used[j]);
    }
    // Position of design row k in rows, or -1.
    Eigen::Index indexOf(int k) const {
        const auto it = std::lower_bound(rows.begin(), rows.end(), k);
        return it != rows.end() && *it == k ? static_cast<Eigen::Index>(it - rows.begin()) : -1;
    }
    // The only column (position among the used ones) of row r, or -1 when it has several.
    Eigen::Index ownColumn(Eigen::Index r) const {
        Eigen::Index found = -1;
        for (Eigen::Index j = 0; j < X.cols(); ++j) {
            if (X(r, j) == 0) continue;
            if (found >= 0) return -1;
            found = j;
        }
        return found;
    }
};

// Distance of invlogit(eta) from the nearer of 0 and 1, without cancellation.
double distanceToBoundary(double eta) { return invLogit(-std::abs(eta)); }
double logitOf(double p) { return std::log(p / (1.0 - p)); }

// A parameter within this distance of 0 or 1 is checked on the probability scale before the
// fit is declared converged: its derivative in beta has all but vanished there.
constexpr double kNearBoundary = 1e-4;
// Distances from the boundary tried when a parameter is moved back inside, farthest first.
constexpr double kInsideDistances[] = {0.5, 0.1, 1e-2, 1e-3, 1e-4};
// A boundary estimate whose ln L still rises towards the boundary is taken this far out
// (invlogit(25) = 1 - 1.4e-11), so that it reads as a boundary estimate whatever the rounding.
constexpr double kBoundaryEta = 25.0;
// Rounds of the boundary check (each moves a parameter and refits) before the fit gives up.
constexpr int kMaxBoundaryRounds = 20;

enum class BoundaryMove { None, Inside, Outside };

// The check at a point that meets the gradient rule (or where the search stalled). For every used design row whose value
// lies within kNearBoundary of 0 or 1 (other than keepRow, which a profile holds), the sign of
// d lnL / d theta says whether moving it inward lowers ln L, as it must at a maximum on the
// boundary. Where it raises ln L instead, those rows are moved back inside (the others' linear
// predictors kept) to the distance from the boundary that gives the highest ln L, and the fit
// goes on from there. Where ln L still rises towards the boundary, the row is taken out to
// kBoundaryEta. Gives what it did; p is the new point.
BoundaryMove checkBoundary(Objective& obj, const RowDesign& rd, Point& p, int nsig, Eigen::Index keepRow) {
    if (p.rowGradient.empty() || rd.rows.empty() || obj.exhausted()) return BoundaryMove::None;
    const double tol = tolerance(p.f, nsig);
    const VectorXd eta = rd.X * p.beta;
    std::vector<Eigen::Index> inward, outward;
    for (Eigen::Index r = 0; r < eta.size(); ++r) {
        if (r == keepRow) continue;
        const double distance = distanceToBoundary(eta[r]);
        if (!(distance < kNearBoundary)) continue;
        const double s = p.rowGradient[static_cast<size_t>(r)];
        const double inwardSlope = eta[r] > 0 ? -s : s;  // d lnL per unit of theta moved inward
        if (inwardSlope > tol) {
            inward.push_back(r);
        } else if (inwardSlope < -tol && distance > 1e3 * distanceToBoundary(kBoundaryEta)) {
            outward.push_back(r);
        }
    }
    if (inward.empty() && outward.empty()) return BoundaryMove::None;

    // The least change of the coefficients that sets the chosen rows to their targets and
    // leaves every other row's linear predictor as it is (as nearly as the design allows).
    Eigen::CompleteOrthogonalDecomposition<MatrixXd> cod(rd.X);
    auto moveTo = [&](const std::vector<Eigen::Index>& rows, double distance) {
        VectorXd change = VectorXd::Zero(eta.size());
        for (Eigen::Index r : rows) change[r] = std::copysign(logitOf(1.0 - distance), eta[r]) - eta[r];
        return obj.evaluate(obj.map().toFree(p.beta + cod.solve(change)), false);
    };
    const double noise = 1e-11 * std::max(1.0, std::abs(p.f));

    if (!inward.empty()) {
        std::vector<std::vector<Eigen::Index>> tries{inward};
        if (inward.size() > 1)
            for (Eigen::Index r : inward) tries.push_back({r});
        for (const auto& rows : tries) {
            Point best;
            for (double distance : kInsideDistances) {
                if (obj.exhausted()) break;
                Point q = moveTo(rows, distance);
                if (std::isfinite(q.f) && q.f < best.f) best = std::move(q);
            }
            if (best.f < p.f - noise) {
                p = std::move(best);
                return BoundaryMove::Inside;
            }
        }
        // No measurable gain inside: the maximum on the boundary is as good as the arithmetic
        // can tell. Fall through to the rows that lead outward.
    }
    if (!outward.empty() && !obj.exhausted()) {
        Point q = moveTo(outward, distanceToBoundary(kBoundaryEta));
        if (std::isfinite(q.f) && q.f <= p.f + noise) {
            p = std::move(q);
            return BoundaryMove::Outside;
        }
    }
    return BoundaryMove::None;
}

// Quasi-Newton (unless warm), then Newton; at a point that meets the gradient rule, the
// boundary check, and again from where it moved.
void search(Objective& obj, SearchState& s, const RowDesign& rd, int nsig, bool warm, Eigen::Index keepRow = -1) {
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

// Boundary starts: a search that ends with real parameters at 0 or 1 may have stopped at a
// local maximum on the boundary (with PSI-NC truly 0, PI of some years runs to 0 or 1 and holds
// the fit there). The fit is tried again with those rows moved to 0.5, all together and each
// alone (up to kMaxBoundaryStartRows of them), the other rows' linear predictors kept; a start
// that reaches a higher ln L replaces the estimate. Gives the number of starts tried.
constexpr size_t kMaxBoundaryStartRows = 8;

int boundaryStarts(const Model& model, const RowDesign& rd, const std::vector<double>& beta0, const FitOptions& options,
                   SearchState& s, long& evaluations, int& improved) {
    const VectorXd eta = rd.X * s.p.beta;
    std::vector<Eigen::Index> rows;
    for (Eigen::Index i = 0; i < eta.size(); ++i)
        if (distanceToBoundary(eta[i]) < kNearBoundary) rows.push_back(i);
    if (rows.empty()) return 0;
    std::vector<std::vector<Eigen::Index>> tries{rows};
    if (rows.size() > 1)
        for (size_t k = 0; k < rows.size() && k < kMaxBoundaryStartRows; ++k) tries.push_back({rows[k]});
    Eigen::CompleteOrthogonalDecomposition<MatrixXd> cod(rd.X);
    const VectorXd from = s.p.beta;
    for (const auto& chosen : tries) {
        VectorXd change = VectorXd::Zero(eta.size());
        for (Eigen::Index i : chosen) change[i] = -eta[i];
        Objective o(model, beta0, options.maxfn);
        SearchState t;
        t.p = o.evaluate(from + cod.solve(change), false);
        if (std::isfinite(t.p.f)) {
            search(o, t, rd, options.nsig, false);
            if (t.p.h.size() == 0) t.p = o.evaluate(t.p.x, true);
        }
        evaluations += o.evaluations();
        if (std::isfinite(t.p.f) && t.p.f < s.p.f - kStartsTolerance * std::max(1.0, std::abs(s.p.f))) {
            s = std::move(t);
            ++improved;
        }
    }
    return static_cast<int>(tries.size());
}

// Every PIM entry's real value at r.beta. An entry whose design row lies within the boundary
// tolerance of 0 or 1 is at the boundary: no Wald SE or interval. Any other gets its SE and
// 95% interval where it is estimable (its design row touches no column that is not).
void addReals(const Model& model, const RowDesign& rd, const MatrixXd& cov, const std::vector<bool>& estimable,
              const std::vector<bool>& rowAtBoundary, FitResult& r) {
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
    const EngineInput& in = model.input();
    for (int p = 0; p < kParamCount; ++p) {
        const auto& row = in.pim[static_cast<size_t>(p)];
        for (size_t t = 0; t < row.size(); ++t) {
            RealEstimate e;
            e.param = p;
            e.entry = static_cast<int>(t);
            e.designRow = row[t];
            if (e.designRow == 0) {
                e.fixed = true;
                r.reals.push_back(e);
                continue;
            }
            const Eigen::Index ri = rd.indexOf(e.designRow);
            const double eta = model.linearPredictor(e.designRow, r.beta);
            e.value = invLogit(eta);
            e.lower = e.upper = e.value;
            if (ri >= 0 && rowAtBoundary[static_cast<size_t>(ri)]) {
                e.atBoundary = true;
                r.reals.push_back(e);
                continue;
            }
            VectorXd x = VectorXd::Zero(K);
            for (size_t j = 0; j < used.size(); ++j) {
                x[static_cast<Eigen::Index>(j)] = model.design(e.designRow, used[j]);
                if (x[static_cast<Eigen::Index>(j)] != 0 && !estimable[j]) e.estimable = false;
            }
            if (e.estimable) {
                const double seEta = std::sqrt(std::max(x.dot(cov * x), 0.0));
                e.se = e.value * (1.0 - e.value) * seEta;
                e.lower = invLogit(eta - 1.96 * seEta);
                e.upper = invLogit(eta + 1.96 * seEta);
            }
            r.reals.push_back(e);
        }
    }
}

// Eigenvalues of a scaled information matrix (unit diagonal) at or below this count as zero. It
// is relative to the largest eigenvalue, but never to more than the matrix's size: a positive
// semi-definite matrix with unit diagonal has no larger eigenvalue, and a larger one comes from
// rounding in columns with next to no information (at or near a boundary), which must not turn
// every other column's eigenvalue into a zero.
double zeroEigenvalue(double largest, Eigen::Index n) {
    return 1e-7 * std::min(largest, static_cast<double>(std::max<Eigen::Index>(n, 1)));
}

// A column whose information (its diagonal entry) is at or below this times the largest on the
// diagonal holds nothing but rounding: its row and column are cleared before the matrix is
// scaled, so that the scaling does not blow its rounding up into entries that swamp the rest. It
// then reads as a zero eigenvalue of its own and is marked not estimable.
constexpr double kInformationFloor = 1e-12;

int clearVoidColumns(MatrixXd& h) {
    int cleared = 0;
    double largest = 0;
    for (Eigen::Index i = 0; i < h.rows(); ++i)
        if (std::isfinite(h(i, i))) largest = std::max(largest, h(i, i));
    for (Eigen::Index i = 0; i < h.rows(); ++i) {
        if (h(i, i) > kInformationFloor * largest) continue;
        h.row(i).setZero();
        h.col(i).setZero();
        ++cleared;
    }
    return cleared;
}

// The information over the columns not at a boundary, analysed: rank, marks, covariance.
struct Precision {
    MatrixXd cov;                   // K x K, zero on the columns left out
    std::vector<bool> estimable;    // per used column
    std::vector<bool> atBoundary;   // per used column: every row it acts on is at the boundary
    int estimableCount = 0;
    int voidCount = 0;  // columns with no information beyond rounding
};

Precision analyse(const RowDesign& rd, const MatrixXd& info, const std::vector<bool>& rowAtBoundary) {
    const Eigen::Index K = rd.X.cols();
    Precision out;
    out.cov = MatrixXd::Zero(K, K);
    out.estimable.assign(static_cast<size_t>(K), true);
    out.atBoundary.assign(static_cast<size_t>(K), false);
    std::vector<Eigen::Index> inside;
    for (Eigen::Index j = 0; j < K; ++j) {
        bool any = false, all = true;
        for (Eigen::Index i = 0; i < rd.X.rows(); ++i) {
            if (rd.X(i, j) == 0) continue;
            any = true;
            all = all && rowAtBoundary[static_cast<size_t>(i)];
        }
        out.atBoundary[static_cast<size_t>(j)] = any && all;
        if (!out.atBoundary[static_cast<size_t>(j)]) inside.push_back(j);
    }
    const Eigen::Index n = static_cast<Eigen::Index>(inside.size());
    if (n > 0 && info.rows() == K) {
        MatrixXd h(n, n);
        for (Eigen::Index a = 0; a < n; ++a)
            for (Eigen::Index b = 0; b < n; ++b) h(a, b) = info(inside[static_cast<size_t>(a)], inside[static_cast<size_t>(b)]);
        out.voidCount = clearVoidColumns(h);
        VectorXd d(n);
        for (Eigen::Index i = 0; i < n; ++i) {
            const double v = std::sqrt(std::abs(h(i, i)));
            d[i] = v > 0 && std::isfinite(v) ? v : 1.0;
        }
        const MatrixXd scale = d * d.transpose();
        Eigen::SelfAdjointEigenSolver<MatrixXd> es(h.cwiseQuotient(scale));
        const VectorXd& lambda = es.eigenvalues();
        const MatrixXd& vectors = es.eigenvectors();
        const double threshold = zeroEigenvalue(lambda.maxCoeff(), n);
        VectorXd inverse = VectorXd::Zero(n), zero = VectorXd::Zero(n);
        for (Eigen::Index e = 0; e < n; ++e) {
            if (threshold > 0 && lambda[e] > threshold) {
                inverse[e] = 1.0 / lambda[e];
                ++out.estimableCount;
            } else {
                zero[e] = 1.0;
            }
        }
        const MatrixXd c = (vectors * inverse.asDiagonal() * vectors.transpose()).cwiseQuotient(scale);
        const VectorXd zeroNorm2 = vectors.cwiseAbs2() * zero;
        for (Eigen::Index a = 0; a < n; ++a) {
            const Eigen::Index i = inside[static_cast<size_t>(a)];
            out.estimable[static_cast<size_t>(i)] = std::sqrt(zeroNorm2[a]) < 1e-3;
            for (Eigen::Index b = 0; b < n; ++b) out.cov(i, inside[static_cast<size_t>(b)]) = c(a, b);
        }
    } else if (n > 0) {
        std::fill(out.estimable.begin(), out.estimable.end(), false);
    }
    return out;
}

// From the information matrix at the estimate. A design row is at the boundary when it lies
// within kBoundaryTolerance of 0 or 1, or beyond kBoundaryLogit on the logit scale with a Wald
// interval for its linear predictor that reaches across 0 (the data cannot tell it from the
// boundary); every used column all of whose rows are at the boundary is too: those columns
// have no information to speak of and take no part in what follows. Over the others: the
// estimable count (eigenvalues of the scaled matrix above zeroEigenvalue()), the not-estimable
// marks (row norm of the zero eigenvalues' eigenvectors 1e-3 or more), the covariance
// (pseudo-inverse over the non-zero eigenvalues, unscaled), and the SEs of beta and of the
// reals. Gives the covariance of the used coefficients; rowAtBoundary gets the rows' marks.
MatrixXd addPrecision(const Model& model, const RowDesign& rd, const MatrixXd& info, FitResult& r,
                      std::vector<bool>* rowMarks = nullptr) {
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
    r.betaSE.assign(r.beta.size(), 0.0);
    r.estimable.assign(r.beta.size(), false);
    r.columnAtBoundary.assign(r.beta.size(), false);
    r.estimableCount = r.boundaryCount = r.notEstimableCount = 0;
    r.reals.clear();

    VectorXd beta(K);
    for (Eigen::Index j = 0; j < K; ++j) beta[j] = r.beta[static_cast<size_t>(used[static_cast<size_t>(j)])];
    const VectorXd eta = rd.X * beta;
    std::vector<bool> rowAtBoundary(rd.rows.size());
    for (size_t i = 0; i < rd.rows.size(); ++i)
        rowAtBoundary[i] = distanceToBoundary(eta[static_cast<Eigen::Index>(i)]) < kBoundaryTolerance;
    Precision pr = analyse(rd, info, rowAtBoundary);
    // The rule on the logit scale, relative to the SE: each round may free information that
    // another row relied on, so the analysis runs again until no row changes.
    for (int round = 0; round < 20; ++round) {
        bool changed = false;
        for (Eigen::Index i = 0; i < rd.X.rows(); ++i) {
            if (rowAtBoundary[static_cast<size_t>(i)] || std::abs(eta[i]) < kBoundaryLogit) continue;
            const VectorXd x = rd.X.row(i).transpose();
            bool estimable = true;
            for (Eigen::Index j = 0; j < K; ++j)
                if (x[j] != 0 && (!pr.estimable[static_cast<size_t>(j)] || pr.atBoundary[static_cast<size_t>(j)])) estimable = false;
            if (!estimable) continue;
            const double seEta = std::sqrt(std::max(x.dot(pr.cov * x), 0.0));
            if (1.959963984540054 * seEta >= std::abs(eta[i])) {
                rowAtBoundary[static_cast<size_t>(i)] = true;
                changed = true;
            }
        }
        if (!changed) break;
        pr = analyse(rd, info, rowAtBoundary);
    }
    r.estimableCount = pr.estimableCount;
    if (pr.voidCount > 0)
        r.notes.push_back(std::to_string(pr.voidCount) +
                          (pr.voidCount == 1 ? " column has" : " columns have") +
                          " no information beyond rounding at the estimate (for example PI of a year after which "
                          "no female can be a breeder) and " + (pr.voidCount == 1 ? "is" : "are") +
                          " marked not estimable; the other columns' standard errors leave " +
                          (pr.voidCount == 1 ? "it" : "them") + " out");
    for (size_t j = 0; j < used.size(); ++j) {
        const size_t col = static_cast<size_t>(used[j]);
        const Eigen::Index i = static_cast<Eigen::Index>(j);
        r.estimable[col] = pr.estimable[j];
        r.columnAtBoundary[col] = pr.atBoundary[j];
        if (pr.atBoundary[j]) ++r.boundaryCount;
        if (pr.estimable[j] && !pr.atBoundary[j]) r.betaSE[col] = std::sqrt(std::max(pr.cov(i, i), 0.0));
        if (!pr.estimable[j] && !pr.atBoundary[j]) ++r.notEstimableCount;
    }
    addReals(model, rd, pr.cov, pr.estimable, rowAtBoundary, r);
    if (rowMarks) *rowMarks = rowAtBoundary;
    // Standard data with a transition estimated at 0 or 1: the boundary columns leave the
    // covariance as if known, though where they sit is itself an outcome of the data, and the
    // known-non-breeder classification leans on them. In simulations with PSI-NC truly 0 the 95%
    // intervals of survival covered only 0.77 to 0.88 in this situation.
    const bool transitionAtBoundary = std::any_of(r.reals.begin(), r.reals.end(), [](const RealEstimate& e) {
        return !e.fixed && e.atBoundary && (e.param == PsiCC || e.param == PsiNC);
    });
    if (model.input().type == DataType::Standard && transitionAtBoundary)
        r.notes.push_back("PSI-CC or PSI-NC is estimated at 0 or 1 with standard data: the standard errors and "
                          "intervals of the other parameters treat it as known and may be too narrow (in "
                          "simulations with PSI-NC truly 0, 95% intervals of survival covered 0.77 to 0.88)");
    return pr.cov;
}

// Profile-likelihood intervals: ln L maximised with one design row's linear predictor held,
// and the two values where 2 (ln L max - ln L profile) reaches the 95% point of chi-square on
// 1 df. A side whose profile stays below it up to kProfileLimit ends at 0 or 1.
class Profiler {
public:
    // info: the information matrix (Hessian of -ln L) in the used coefficients at the estimate;
    // rowAtBoundary: the design rows estimated at a boundary, whose interval ends there.
    Profiler(const Model& model, const RowDesign& rd, const FitResult& fit, const MatrixXd& cov, const MatrixXd& info,
             const std::vector<bool>& rowAtBoundary, int nsig, long maxfn)
        : model_(model), rd_(rd), fit_(fit), cov_(cov), info_(info), rowAtBoundary_(rowAtBoundary), nsig_(nsig),
          maxfn_(maxfn) {
        const auto& used = model.usedColumns();
        betaHat_.resize(static_cast<Eigen::Index>(used.size()));
        for (size_t j = 0; j < used.size(); ++j) betaHat_[static_cast<Eigen::Index>(j)] = fit.beta[static_cast<size_t>(used[j])];
        higherLnL_ = fit.logLik + 0.5e-6 * std::max(1.0, std::abs(fit.logLik));
    }

    // The interval of row r on the probability scale; a side that could not be found is NaN,
    // its reason in problems().
    std::pair<double, double> interval(Eigen::Index r) {
        const double etaHat = rd_.X.row(r).dot(betaHat_);
        const VectorXd x = rd_.X.row(r).transpose();
        const VectorXd sx = cov_ * x;
        const double varEta = x.dot(sx);
        slope_ = varEta > 0 ? VectorXd(sx / varEta) : VectorXd();
        const double seEta = std::sqrt(std::max(varEta, 0.0));
        const bool boundary = rowAtBoundary_[static_cast<size_t>(r)];
        const double lower = boundary && etaHat < 0 ? 0.0 : bound(r, -1, etaHat, seEta);
        const double upper = boundary && etaHat > 0 ? 1.0 : bound(r, +1, etaHat, seEta);
        return {lower, upper};
    }

    long evaluations() const { return evaluations_; }
    // A profile fit reached a higher ln L than the estimate's (by more than rounding).
    bool foundHigher() const { return higherBeta_.size() > 0; }
    const VectorXd& higherBeta() const { return higherBeta_; }
    double higherLnL() const { return higherLnL_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    struct Sample {
        double eta = 0, root = 0;  // root: the signed root of the deviance, >= 0
        VectorXd beta;
        bool ok = true;  // the profile fit at eta converged
    };

    // ln L maximised over the coefficients with row r held at eta, from beta (the maximiser
    // on return); converged says whether that fit met its rules. Thorough: a full search
    // (quasi-Newton, Newton, the boundary check) instead of chord steps.
    double at(Eigen::Index r, double eta, VectorXd& beta, bool& converged, bool thorough) {
        const VectorXd x = rd_.X.row(r).transpose();
        Map map;
        const Eigen::Index own = rd_.ownColumn(r);
        if (own >= 0) {
            map.kind = Map::Kind::Held;
            map.held = own;
            map.a = beta;
            map.a[own] = eta / x[own];
        } else {
            map.kind = Map::Kind::Subspace;
            const MatrixXd column = x;
            Eigen::HouseholderQR<MatrixXd> qr(column);
            const MatrixXd q = qr.householderQ();
            map.B = q.rightCols(x.size() - 1);
            map.a = x * (eta / x.squaredNorm());
        }
        if (r != chordRow_) {
            chord_ = pseudoInverse(map.hessian(info_));
            chordRow_ = r;
        }
        Objective obj(model_, fit_.beta, maxfn_, std::move(map));
        SearchState s;
        s.p = obj.evaluate(obj.map().toFree(beta), false);
        const auto gradientMet = [&](const Point& p) { return maxAbs(p.g) < tolerance(p.f, nsig_); };
        // Next to the estimate the information matrix there serves for every step (chord
        // steps on gradients alone, far cheaper than a Hessian each) until the gain they
        // promise, g' H^-1 g / 2, is below kProfileGain: the deviance needs no more. Newton
        // finishes where they stall.
        const auto done = [&](const Point& p) { return gradientMet(p) || 0.5 * p.g.dot(chord_ * p.g) < kProfileGain; };
        bool searched = false;
        if (!thorough) {
            for (int step = 0; step < 30 && std::isfinite(s.p.f) && !obj.exhausted() && !done(s.p); ++step) {
                const VectorXd d = -chord_ * s.p.g;
                Point q;
                for (double alpha = 1.0; alpha > 0.3 && !obj.exhausted(); alpha *= 0.5) {  // a poor chord: Newton
                    q = obj.evaluate(s.p.x + alpha * d, false);
                    if (std::isfinite(q.f) && q.f <= s.p.f) break;
                }
                if (!(std::isfinite(q.f) && q.f <= s.p.f)) break;
                s.p = std::move(q);
            }
            if (std::isfinite(s.p.f) && done(s.p) && !gradientMet(s.p)) {
                // The chord's promise says nothing of the directions the estimate's information
                // lacks (parameters at 0 or 1): a parameter there that gains ln L inward must
                // be refitted, not held where the estimate had it.
                if (checkBoundary(obj, rd_, s.p, nsig_, r) != BoundaryMove::None) {
                    search(obj, s, rd_, nsig_, false, r);
                    searched = true;
                }
            } else if (std::isfinite(s.p.f) && !done(s.p)) {
                search(obj, s, rd_, nsig_, true, r);
                searched = true;
            }
        } else if (std::isfinite(s.p.f)) {
            search(obj, s, rd_, nsig_, false, r);
            searched = true;
        }
        evaluations_ += obj.evaluations();
        if (!std::isfinite(s.p.f)) {
            converged = false;
            return -kInf;
        }
        converged = searched ? s.stop == Stop::Converged || gradientMet(s.p) ||
                                   ((s.stop == Stop::Rounding || s.stop == Stop::Stalled) &&
                                    maxAbs(s.p.g) < kRoundingFactor * tolerance(s.p.f, nsig_))
                             : done(s.p);
        beta = s.p.beta;
        return -s.p.f;
    }

    // The profile point at eta, fitted from warm; where that fit does not converge, or ends
    // outside the region, fitted once more in full from alternative (a point inside), and the
    // higher of the two kept: a bound rests on the best profile fit found, never on a failed one.
    Sample sample(Eigen::Index r, double eta, VectorXd warm, const VectorXd& alternative) {
        bool converged = false;
        double lnL = at(r, eta, warm, converged, false);
        const auto rootOf = [&](double l) {
            const double deviance = 2.0 * (fit_.logLik - l);
            return std::isfinite(deviance) ? std::sqrt(std::max(deviance, 0.0)) : 1e3;
        };
        if (!converged || rootOf(lnL) >= kRoot) {
            VectorXd other = alternative;
            bool otherConverged = false;
            const double otherLnL = at(r, eta, other, otherConverged, true);
            if (std::isfinite(otherLnL) && (!std::isfinite(lnL) || otherLnL > lnL || (otherConverged && !converged))) {
                lnL = otherLnL;
                warm = std::move(other);
                converged = otherConverged;
            }
        }
        if (std::isfinite(lnL) && lnL > higherLnL_) {
            higherLnL_ = lnL;
            higherBeta_ = warm;
        }
        return {eta, rootOf(lnL), std::move(warm), converged && std::isfinite(lnL)};
    }

    double missing(Eigen::Index r, int dir, const std::string& why) {
        problems_.push_back(std::string("the profile interval's ") + (dir < 0 ? "lower" : "upper") + " bound of design row " +
                            std::to_string(rd_.rows[static_cast<size_t>(r)]) + " could not be found (" + why +
                            "); it is left out");
        return std::numeric_limits<double>::quiet_NaN();
    }

    double bound(Eigen::Index r, int dir, double etaHat, double seEta) {
        const double edge = dir > 0 ? 1.0 : 0.0;
        const double limit = dir * kProfileLimit;
        Sample prev{std::clamp(etaHat, -kProfileLimit, kProfileLimit), 0.0, betaHat_};
        const Sample start = prev;
        // A little past the Wald bound, so that a near-quadratic profile is bracketed at once.
        double step = seEta > 0 && std::isfinite(seEta) ? std::clamp(1.05 * kRoot * seEta, 0.01, 5.0) : 1.0;
        bool hasPrev2 = false;
        Sample prev2;
        for (int tries = 0; tries < 60; ++tries) {
            double eta = prev.eta + dir * step;
            const bool atLimit = dir * eta >= kProfileLimit;
            if (atLimit) eta = limit;
            if (eta == prev.eta) return edge;
            // Warm start: along the line through the last two profile points, or for the first
            // one along the covariance (exact for a quadratic ln L).
            VectorXd warm;
            if (hasPrev2) warm = prev.beta + (prev.beta - prev2.beta) * ((eta - prev.eta) / (prev.eta - prev2.eta));
            else if (slope_.size()) warm = start.beta + slope_ * (eta - etaHat);
            else warm = prev.beta;
            Sample cur = sample(r, eta, std::move(warm), prev.beta);
            if (!cur.ok) return missing(r, dir, "the profile fit at logit " + formatInCLocale("%.4g", eta) + " did not converge");
            if (cur.root >= kRoot) return refine(r, dir, prev, cur);
            if (atLimit) return edge;
            // The root of the deviance is close to linear in eta: aim a little past the target.
            const double rise = (cur.root - prev.root) / std::abs(cur.eta - prev.eta);
            const double next = rise > 1e-8 ? 1.1 * (kRoot - cur.root) / rise : 2.0 * step;
            step = std::clamp(next, 1e-3, 4.0 * step);
            prev2 = std::move(prev);
            prev = std::move(cur);
            hasPrev2 = true;
        }
        return missing(r, dir, "the profile did not leave the 95% region in 60 steps");
    }

    // Regula falsi (Illinois) between a point inside (root below the target) and one outside.
    // A bound is only ever a point whose profile fit was made and whose deviance is within
    // kDevianceTolerance of the target, or a point between two such fits less than 1e-7 apart
    // on the logit scale.
    double refine(Eigen::Index r, int dir, Sample in, Sample out) {
        double gIn = in.root - kRoot, gOut = out.root - kRoot;
        int lastSide = 0;
        for (int tries = 0; tries < 50; ++tries) {
            if (std::abs(out.eta - in.eta) < 1e-7)
                return invLogit(in.eta + (out.eta - in.eta) * (-gIn) / (gOut - gIn));
            double eta = out.eta - gOut * (out.eta - in.eta) / (gOut - gIn);
            const double lo = std::min(in.eta, out.eta), hi = std::max(in.eta, out.eta);
            if (!(eta > lo && eta < hi)) eta = 0.5 * (in.eta + out.eta);
            const double w = (eta - in.eta) / (out.eta - in.eta);
            Sample cur = sample(r, eta, in.beta + w * (out.beta - in.beta), in.beta);
            if (!cur.ok) return missing(r, dir, "the profile fit at logit " + formatInCLocale("%.4g", eta) + " did not converge");
            const double deviance = cur.root * cur.root;
            const double g = cur.root - kRoot;
            if (std::abs(deviance - kChiSquare95) < kDevianceTolerance) return invLogit(eta);
            if (g < 0) {
                in = std::move(cur);
                gIn = g;
                if (lastSide < 0) gOut *= 0.5;
                lastSide = -1;
            } else {
                out = std::move(cur);
                gOut = g;
                if (lastSide > 0) gIn *= 0.5;
                lastSide = 1;
            }
        }
        return missing(r, dir, "the search for the bound did not settle");
    }

    static constexpr double kChiSquare95 = 3.841458820694124;  // chi-square on 1 df, 95% point
    static constexpr double kRoot = 1.959963984540054;         // its square root
    static constexpr double kDevianceTolerance = 1e-3;
    static constexpr double kProfileGain = 1e-7;  // ln L of a profile point to about this
    // Linear predictors beyond this (invlogit(15) = 1 - 3.1e-7) count as the boundary.
    static constexpr double kProfileLimit = 15.0;

    // Pseudo-inverse of a Hessian of -ln L over its non-zero eigenvalues (zeroEigenvalue()),
    // after scaling by its diagonal: directions without curvature (boundary estimates, what
    // cannot be estimated) take no chord step.
    static MatrixXd pseudoInverse(MatrixXd h) {
        const Eigen::Index n = h.rows();
        if (n == 0) return h;
        clearVoidColumns(h);
        VectorXd d(n);
        for (Eigen::Index i = 0; i < n; ++i) {
            const double v = std::sqrt(std::abs(h(i, i)));
            d[i] = v > 0 && std::isfinite(v) ? v : 1.0;
        }
        const MatrixXd scale = d * d.transpose();
        Eigen::SelfAdjointEigenSolver<MatrixXd> es(h.cwiseQuotient(scale));
        const double threshold = zeroEigenvalue(es.eigenvalues().maxCoeff(), n);
        VectorXd inverse = VectorXd::Zero(n);
        for (Eigen::Index e = 0; e < n; ++e)
            if (threshold > 0 && es.eigenvalues()[e] > threshold) inverse[e] = 1.0 / es.eigenvalues()[e];
        return (es.eigenvectors() * inverse.asDiagonal() * es.eigenvectors().transpose()).cwiseQuotient(scale);
    }

    const Model& model_;
    const RowDesign& rd_;
    const FitResult& fit_;
    const MatrixXd& cov_;
    const MatrixXd& info_;
    const std::vector<bool>& rowAtBoundary_;
    MatrixXd chord_;
    Eigen::Index chordRow_ = -1;
    int nsig_;
    long maxfn_;
    VectorXd betaHat_, slope_;
    long evaluations_ = 0;
    double higherLnL_ = 0;
    VectorXd higherBeta_;
    std::vector<std::string> problems_;
};

// Profile intervals for every design row that is its own column and every boundary estimate,
// where the data can estimate them; entries that share a row share its interval.
void addProfiles(Profiler& profiler, const RowDesign& rd, FitResult& r) {
    std::vector<int> state(rd.rows.size(), 0);  // 0 not yet, 1 to profile, -1 not
    for (const RealEstimate& e : r.reals) {
        if (e.fixed) continue;
        const Eigen::Index i = rd.indexOf(e.designRow);
        if (i < 0) continue;
        const bool wanted = (e.estimable || e.atBoundary) && (e.atBoundary || rd.ownColumn(i) >= 0);
        int& s = state[static_cast<size_t>(i)];
        if (!wanted) s = -1;
        else if (s == 0) s = 1;
    }
    std::vector<std::pair<double, double>> bounds(rd.rows.size());
    for (size_t i = 0; i < rd.rows.size(); ++i)
        if (state[i] == 1) bounds[i] = profiler.interval(static_cast<Eigen::Index>(i));
    for (RealEstimate& e : r.reals) {
        if (e.fixed) continue;
        const Eigen::Index i = rd.indexOf(e.designRow);
        if (i < 0 || state[static_cast<size_t>(i)] != 1) continue;
        e.hasProfile = true;
        e.profileLower = bounds[static_cast<size_t>(i)].first;
        e.profileUpper = bounds[static_cast<size_t>(i)].second;
    }
    r.profileEvaluations += profiler.evaluations();
    for (const std::string& p : profiler.problems()) r.notes.push_back(p);
}

// Random starts: a small generator of our own (splitmix64), so that a seed gives the same
// starts on every platform.
class StartGenerator {
public:
    explicit StartGenerator(unsigned long long seed) : state_(seed) {}
    // Uniform on [0, 1).
    double uniform() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t state_;
};

// The verdict and the message of the search that ended at s, and the estimate in r.
void describe(const Model& model, const RowDesign& rd, const SearchState& s, const FitOptions& options,
              long bestEvaluations, FitResult& r) {
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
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
        if (!(any && all)) inner.push_back(j);
    }
    const bool stalled = s.stop == Stop::Rounding || s.stop == Stop::Stalled || s.stop == Stop::TooManySteps;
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
        r.verdict = Verdict::MaxEvaluations;
        r.message = "Not converged: MAXFN = " + std::to_string(options.maxfn) + " evaluations used up after " +
                    steps + "; " + gradient + criterion + inside;
    } else {
        r.verdict = Verdict::Failed;
        const char* why = s.stop == Stop::Rounding       ? "ln L and its gradient no longer change beyond rounding"
                          : s.stop == Stop::TooManySteps ? "the Newton steps ran out"
                          : s.stop == Stop::BoundaryUnresolved
                              ? "a parameter at 0 or 1 still gains ln L when moved inward, after every refit allowed"
                              : "no step along the Newton or gradient direction increases ln L";
        r.message = std::string("Not converged: ") + why + " after " + steps + "; " + gradient + criterion + inside;
    }
}

}  // namespace

FitResult fitModel(const EngineInput& in, const Model& model) {
    return fitModel(in, model, FitOptions{in.novar, in.maxfn, in.nsig});
}

FitResult fitModel(const EngineInput& in, const Model& model, const FitOptions& options) {
    FitResult r;
    const size_t M = static_cast<size_t>(model.columnCount());
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
    r.parameterCount = static_cast<int>(K);
    r.startsRequested = std::max(1, options.starts);
    r.beta.assign(M, 0.0);
    for (size_t j = 0; j < M && j < in.initialBeta.size(); ++j)
        r.beta[j] = std::isfinite(in.initialBeta[j]) ? in.initialBeta[j] : 0.0;
    r.used.assign(M, false);
    for (int j : used) r.used[static_cast<size_t>(j)] = true;

    if (K > kMaxParameters) {
        // The dense matrices of the fit grow with K squared and its Hessian with K times the
        // data: refuse plainly rather than exhaust the memory.
        r.verdict = Verdict::Failed;
        r.message = "Not fitted: the model has " + std::to_string(K) + " parameters, more than the " +
                    std::to_string(kMaxParameters) + " this fit can handle";
        r.logLik = model.logLikelihood(r.beta);
        r.betaSE.assign(M, 0.0);
        r.estimable.assign(M, false);
        r.columnAtBoundary.assign(M, false);
        const RowDesign rd(model);
        addReals(model, rd, MatrixXd(), std::vector<bool>(static_cast<size_t>(K), false),
                 std::vector<bool>(rd.rows.size(), false), r);
        return r;
    }

    const RowDesign rd(model);
    Objective obj(model, r.beta, options.maxfn);
    VectorXd x(K);
    for (Eigen::Index j = 0; j < K; ++j) x[j] = r.beta[static_cast<size_t>(used[static_cast<size_t>(j)])];
    SearchState s;
    // With a budget this small the start is also the estimate: its Hessian is taken at once,
    // as the information matrix needs it. (The one evaluation is made even under MAXFN=0.)
    const bool startHessian = options.maxfn <= 2;
    s.p = obj.evaluate(x, startHessian);
    if (!std::isfinite(s.p.f)) {
        r.notes.push_back("ln L is not finite at the starting values; the fit started from beta = 0");
        for (int j : used) r.beta[static_cast<size_t>(j)] = 0.0;
        s.p = obj.evaluate(VectorXd::Zero(K), startHessian);
    }
    if (!std::isfinite(s.p.f)) {
        r.verdict = Verdict::Failed;
        r.message = "Not fitted: ln L is not finite even at beta = 0";
        r.logLik = -kInf;
        r.evaluations = obj.evaluations();
        r.betaSE.assign(M, 0.0);
        r.estimable.assign(M, false);
        r.columnAtBoundary.assign(M, false);
        r.startsReachedBest = 0;
        return r;
    }

    search(obj, s, rd, options.nsig, false);
    if (s.p.h.size() == 0) s.p = obj.evaluate(s.p.x, true);  // the information matrix at the estimate
    long bestEvaluations = obj.evaluations();
    r.evaluations = obj.evaluations();

    const bool cheap = K <= kProfileAutoMaxParameters;
    // Only after a search that ended at a maximum of its own, within the budget.
    const bool ended = s.stop == Stop::Converged || s.stop == Stop::Rounding || s.stop == Stop::Stalled;
    if (options.boundaryStarts && cheap && ended && r.evaluations < options.maxfn) {
        int improved = 0;
        const int tried = boundaryStarts(model, rd, r.beta, options, s, r.evaluations, improved);
        if (tried > 0) {
            r.notes.push_back(std::to_string(tried) + (tried == 1 ? " boundary start" : " boundary starts") +
                              " (the estimates at 0 or 1 moved to 0.5 and refitted): " +
                              (improved == 0 ? std::string("none found a higher ln L")
                                             : std::to_string(improved) + " found a higher ln L, now the estimate"));
            if (improved > 0) bestEvaluations = 0;
        }
    }

    // More starts: each coefficient's inverse logit uniform on (0.1, 0.9). The best ln L is
    // kept; a start reaches it when its ln L is within kStartsTolerance x max(1, |ln L|).
    std::vector<double> lnLs{-s.p.f};
    if (r.startsRequested > 1) {
        StartGenerator random(options.seed);
        const auto converged = [&](const SearchState& t) { return maxAbs(t.p.g) < tolerance(t.p.f, options.nsig); };
        for (int k = 1; k < r.startsRequested; ++k) {
            VectorXd x0(K);
            for (Eigen::Index j = 0; j < K; ++j) x0[j] = logitOf(0.1 + 0.8 * random.uniform());
            Objective o(model, r.beta, options.maxfn);
            SearchState t;
            t.p = o.evaluate(x0, false);
            if (std::isfinite(t.p.f)) {
                search(o, t, rd, options.nsig, false);
                if (t.p.h.size() == 0) t.p = o.evaluate(t.p.x, true);
            }
            r.evaluations += o.evaluations();
            lnLs.push_back(-t.p.f);
            const double tol = kStartsTolerance * std::max(1.0, std::abs(s.p.f));
            const bool better = t.p.f < s.p.f - tol || (t.p.f <= s.p.f + tol && converged(t) && !converged(s));
            if (std::isfinite(t.p.f) && better) {
                s = std::move(t);
                bestEvaluations = o.evaluations();
            }
        }
        const double tol = kStartsTolerance * std::max(1.0, std::abs(s.p.f));
        r.startsReachedBest =
            static_cast<int>(std::count_if(lnLs.begin(), lnLs.end(), [&](double l) { return l >= -s.p.f - tol; }));
    }

    const std::vector<std::string> startNotes = r.notes;
    describe(model, rd, s, options, bestEvaluations, r);
    std::vector<bool> rowMarks;
    MatrixXd cov = addPrecision(model, rd, K > 0 ? MatrixXd(s.p.h) : MatrixXd(), r, &rowMarks);
    const bool profiles = options.profile == FitOptions::Profile::On ||
                          (options.profile == FitOptions::Profile::Auto && K <= kProfileAutoMaxParameters);
    if (!(profiles && r.verdict == Verdict::Converged && K > 0)) return r;
    // A profile fit that finds a higher ln L shows that the search stopped short of the maximum:
    // the fit starts again from that point, and the precision and the profiles follow the new
    // estimate. Where that does not reach higher, or the profiles keep finding higher points,
    // the fit is not called converged.
    std::vector<std::string> restartNotes;
    for (int restart = 0;; ++restart) {
        const MatrixXd info = s.p.h;
        Profiler profiler(model, rd, r, cov, info, rowMarks, options.nsig, options.maxfn);
        addProfiles(profiler, rd, r);
        if (!profiler.foundHigher()) return r;
        const double higher = profiler.higherLnL();
        const std::string by = formatInCLocale("%.6g", higher - r.logLik);
        bool reached = false;
        if (restart < kMaxProfileRestarts) {
            Objective o(model, r.beta, options.maxfn);
            SearchState t;
            t.p = o.evaluate(profiler.higherBeta(), false);
            if (std::isfinite(t.p.f)) {
                search(o, t, rd, options.nsig, false);
                if (t.p.h.size() == 0) t.p = o.evaluate(t.p.x, true);
            }
            r.evaluations += o.evaluations();
            const double oldLnL = r.logLik;
            if (std::isfinite(t.p.f) && -t.p.f >= higher - kStartsTolerance * std::max(1.0, std::abs(higher))) {
                reached = true;
                s = std::move(t);
                ++r.profileRestarts;
                restartNotes.push_back("a profile fit found a ln L higher by " + by +
                                       " than the search's end point; the fit started again from there (ln L " +
                                       formatInCLocale("%.6f", oldLnL) + " -> " + formatInCLocale("%.6f", -s.p.f) + ")");
                r.notes = startNotes;
                r.notes.insert(r.notes.end(), restartNotes.begin(), restartNotes.end());
                describe(model, rd, s, options, o.evaluations(), r);
                cov = addPrecision(model, rd, MatrixXd(s.p.h), r, &rowMarks);
                if (r.verdict != Verdict::Converged) return r;
            }
        }
        if (!reached) {
            // The Engine knows of a better point than the one it reports: the profile intervals,
            // measured from the lower ln L, are dropped, and the verdict says so.
            for (RealEstimate& e : r.reals) e.hasProfile = false;
            r.verdict = Verdict::MaximumInDoubt;
            r.message = "Maximum in doubt: a profile fit found a ln L higher by " + by +
                        " than this estimate, which a fit from there did not reach; the search itself ended so: " +
                        r.message;
            r.notes.push_back("a profile fit found a higher ln L than the estimate (by " + by +
                              "): the fit has not reached the maximum; try more starts (starts=N)");
            return r;
        }
    }
}

}  // namespace kv::fit
