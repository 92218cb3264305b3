#include "fitter/fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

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
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

// -ln L over the used coefficients, counting every evaluation.
class Objective {
public:
    Objective(const Model& model, std::vector<double> beta, long maxfn)
        : model_(model), beta_(std::move(beta)), maxfn_(maxfn) {}

    struct Point {
        VectorXd x;
        double f = kInf;  // -ln L
        VectorXd g;       // gradient of -ln L (empty when f is not finite)
        MatrixXd h;       // Hessian of -ln L, when computed
    };

    Point evaluate(const VectorXd& x, bool withHessian) {
        ++evaluations_;
        const auto& used = model_.usedColumns();
        for (size_t j = 0; j < used.size(); ++j) beta_[static_cast<size_t>(used[j])] = x[static_cast<Eigen::Index>(j)];
        const LogLikDerivatives d = model_.derivatives(beta_, withHessian);
        Point p;
        p.x = x;
        if (!std::isfinite(d.value)) return p;
        const Eigen::Index K = x.size();
        p.f = -d.value;
        p.g.resize(K);
        for (Eigen::Index j = 0; j < K; ++j) p.g[j] = -d.gradient[static_cast<size_t>(j)];
        if (withHessian) {
            p.h.resize(K, K);
            for (Eigen::Index i = 0; i < K; ++i)
                for (Eigen::Index j = 0; j < K; ++j) p.h(i, j) = -d.hessian[static_cast<size_t>(i * K + j)];
        }
        return p;
    }

    long evaluations() const { return evaluations_; }
    // One evaluation is kept back for the information matrix at the end.
    bool exhausted() const { return evaluations_ >= maxfn_ - 1; }

private:
    const Model& model_;
    std::vector<double> beta_;
    long maxfn_;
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

enum class Stop { Converged, Exhausted, Stalled, Rounding, TooManySteps, Running };

struct SearchState {
    Point p;
    int quasiNewtonIterations = 0;
    int newtonSteps = 0;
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
void newton(Objective& obj, SearchState& s, int nsig) {
    if (s.p.h.size() == 0) {
        if (obj.exhausted()) {
            s.stop = Stop::Exhausted;
            return;
        }
        s.p = obj.evaluate(s.p.x, true);
    }
    int stalls = 0;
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
        if (moved && alpha == 1.0) q = extend(obj, s.p, std::move(q), d);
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
        if (stalls >= 5 && !(maxAbs(s.p.g) < tolerance(s.p.f, nsig))) {
            s.stop = Stop::Rounding;
            return;
        }
    }
    s.stop = Stop::TooManySteps;
}

// Every PIM entry's real value at r.beta, with its SE and 95% interval where it is estimable
// (its design row touches no column that is not).
void addReals(const Model& model, const MatrixXd& cov, const std::vector<bool>& estimable, FitResult& r) {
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
            VectorXd x = VectorXd::Zero(K);
            for (size_t j = 0; j < used.size(); ++j) {
                x[static_cast<Eigen::Index>(j)] = model.design(e.designRow, used[j]);
                if (x[static_cast<Eigen::Index>(j)] != 0 && !estimable[j]) e.estimable = false;
            }
            const double eta = model.linearPredictor(e.designRow, r.beta);
            e.value = invLogit(eta);
            e.lower = e.upper = e.value;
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

// From the information matrix at the estimate: the estimable count (eigenvalues of the scaled
// matrix above 1e-7 times the largest), the not-estimable marks (row norm of the zero
// eigenvalues' eigenvectors 1e-3 or more), the covariance (pseudo-inverse over the non-zero
// eigenvalues, unscaled), and the SEs of beta and of the reals.
void addPrecision(const Model& model, const MatrixXd& info, FitResult& r) {
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
    r.betaSE.assign(r.beta.size(), 0.0);
    r.estimable.assign(r.beta.size(), false);
    MatrixXd cov = MatrixXd::Zero(K, K);
    std::vector<bool> estimable(static_cast<size_t>(K), true);
    if (K > 0) {
        VectorXd d(K);
        for (Eigen::Index i = 0; i < K; ++i) {
            const double v = std::sqrt(std::abs(info(i, i)));
            d[i] = v > 0 && std::isfinite(v) ? v : 1.0;
        }
        const MatrixXd scale = d * d.transpose();
        Eigen::SelfAdjointEigenSolver<MatrixXd> es(info.cwiseQuotient(scale));
        const VectorXd& lambda = es.eigenvalues();
        const MatrixXd& vectors = es.eigenvectors();
        const double largest = lambda.maxCoeff();
        VectorXd inverse = VectorXd::Zero(K), zero = VectorXd::Zero(K);
        for (Eigen::Index e = 0; e < K; ++e) {
            if (largest > 0 && lambda[e] > 1e-7 * largest) {
                inverse[e] = 1.0 / lambda[e];
                ++r.estimableCount;
            } else {
                zero[e] = 1.0;
            }
        }
        cov = (vectors * inverse.asDiagonal() * vectors.transpose()).cwiseQuotient(scale);
        const VectorXd zeroNorm2 = vectors.cwiseAbs2() * zero;
        for (Eigen::Index i = 0; i < K; ++i) estimable[static_cast<size_t>(i)] = std::sqrt(zeroNorm2[i]) < 1e-3;
    }
    for (size_t j = 0; j < used.size(); ++j) {
        const size_t col = static_cast<size_t>(used[j]);
        const Eigen::Index i = static_cast<Eigen::Index>(j);
        r.estimable[col] = estimable[j];
        if (estimable[j]) r.betaSE[col] = std::sqrt(std::max(cov(i, i), 0.0));
    }
    addReals(model, cov, estimable, r);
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
        addReals(model, MatrixXd(), std::vector<bool>(static_cast<size_t>(K), false), r);
        return r;
    }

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
        return r;
    }

    quasiNewton(obj, s, options.nsig);
    if (s.stop == Stop::Running) newton(obj, s, options.nsig);
    if (s.p.h.size() == 0) s.p = obj.evaluate(s.p.x, true);  // the information matrix at the estimate

    for (Eigen::Index j = 0; j < K; ++j) r.beta[static_cast<size_t>(used[static_cast<size_t>(j)])] = s.p.x[j];
    r.logLik = -s.p.f;
    r.iterations = s.quasiNewtonIterations + s.newtonSteps;
    r.evaluations = obj.evaluations();
    r.maxGradient = maxAbs(s.p.g);
    const double tol = tolerance(s.p.f, options.nsig);
    const std::string gradient = "largest gradient component " + sci(r.maxGradient);
    const std::string criterion = " (criterion " + sci(tol) + " = 10^-" + std::to_string(options.nsig) +
                                  " x max(1, |ln L|))";
    const std::string steps = std::to_string(s.quasiNewtonIterations) + " quasi-Newton iterations and " +
                              std::to_string(s.newtonSteps) + " Newton steps";
    if (r.maxGradient < tol) {
        r.verdict = Verdict::Converged;
        r.message = "Converged after " + steps + ": " + gradient + " is below the criterion" + criterion;
    } else if (s.stop == Stop::Exhausted || obj.evaluations() >= options.maxfn) {
        r.verdict = Verdict::MaxEvaluations;
        r.message = "Not converged: MAXFN = " + std::to_string(options.maxfn) + " evaluations used up after " +
                    steps + "; " + gradient + criterion;
    } else {
        r.verdict = Verdict::Failed;
        const char* why = s.stop == Stop::Rounding       ? "ln L and its gradient no longer change beyond rounding"
                          : s.stop == Stop::TooManySteps ? "the Newton steps ran out"
                                                         : "no step along the Newton or gradient direction increases ln L";
        r.message = std::string("Not converged: ") + why + " after " + steps + "; " + gradient + criterion;
    }
    addPrecision(model, K > 0 ? MatrixXd(s.p.h) : MatrixXd(), r);
    return r;
}

}  // namespace kv::fit
