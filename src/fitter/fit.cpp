#include "fitter/fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "common/numbers.h"
#include "fitter/fit_internal.h"

namespace kv::fit {

using namespace detail;

namespace {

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
