// Profile-likelihood intervals of the real parameters (the Profiler declared in fit_internal.h).
#include "fitter/fit_internal.h"

#include <cstdio>

namespace kv::fit::detail {

Profiler::Profiler(const Model& model, const RowDesign& rd, const FitResult& fit, const MatrixXd& cov, const MatrixXd& info,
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
std::pair<double, double> Profiler::interval(Eigen::Index r) {
    const double etaHat = rd_.X.row(r).dot(betaHat_);
    const VectorXd x = rd_.X.row(r).transpose();
    const VectorXd sx = cov_ * x;
    const double varEta = x.dot(sx);
    slope_ = varEta > 0 ? VectorXd(sx / varEta) : VectorXd();
    const double seEta = std::sqrt(std::max(varEta, 0.0));
    const bool boundary = rowAtBoundary_[static_cast<size_t>(r)];
    const Sample start{std::clamp(etaHat, -kProfileLimit, kProfileLimit), 0.0, betaHat_};
    const double lower = boundary && etaHat < 0 ? 0.0 : bound(r, -1, start, seEta);
    const double upper = boundary && etaHat > 0 ? 1.0 : bound(r, +1, start, seEta);
    return {lower, upper};
}

std::pair<double, double> Profiler::intervalAround(Eigen::Index r, const VectorXd& beta, double lnL) {
    const VectorXd x = rd_.X.row(r).transpose();
    const double eta = x.dot(beta);
    const double seEta = std::sqrt(std::max(x.dot(cov_ * x), 0.0));
    slope_ = VectorXd();  // the covariance at the estimate says nothing of the shape here
    const double deviance = 2.0 * (fit_.logLik - lnL);
    const Sample start{std::clamp(eta, -kProfileLimit, kProfileLimit), std::sqrt(std::max(deviance, 0.0)), beta};
    const bool boundary = distanceToBoundary(eta) < kBoundaryTolerance;
    const double lower = boundary && eta < 0 ? 0.0 : bound(r, -1, start, seEta);
    const double upper = boundary && eta > 0 ? 1.0 : bound(r, +1, start, seEta);
    return {lower, upper};
}

// ln L maximised over the coefficients with row r held at eta, from beta (the maximiser
// on return); converged says whether that fit met its rules. Thorough: a full search
// (quasi-Newton, Newton, the boundary check) instead of chord steps.
double Profiler::at(Eigen::Index r, double eta, VectorXd& beta, bool& converged, bool thorough) {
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
    s.wantHessian = false;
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
Profiler::Sample Profiler::sample(Eigen::Index r, double eta, VectorXd warm, const VectorXd& alternative) {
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

double Profiler::missing(Eigen::Index r, int dir, const std::string& why) {
    problems_.push_back(std::string("the profile interval's ") + (dir < 0 ? "lower" : "upper") + " bound of design row " +
                        std::to_string(rd_.rows[static_cast<size_t>(r)]) + " could not be found (" + why +
                        "); it is left out");
    return std::numeric_limits<double>::quiet_NaN();
}

double Profiler::bound(Eigen::Index r, int dir, const Sample& start, double seEta) {
    const double edge = dir > 0 ? 1.0 : 0.0;
    const double limit = dir * kProfileLimit;
    Sample prev = start;
    const double etaHat = start.eta;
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
        // A point whose deviance is already within the tolerance of the target is the bound.
        if (std::abs(cur.root * cur.root - kChiSquare95) < kDevianceTolerance) return invLogit(cur.eta);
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
double Profiler::refine(Eigen::Index r, int dir, Sample in, Sample out) {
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

// Pseudo-inverse of a Hessian of -ln L over its non-zero eigenvalues (zeroEigenvalue()),
// after scaling by its diagonal: directions without curvature (boundary estimates, what
// cannot be estimated) take no chord step.
MatrixXd Profiler::pseudoInverse(MatrixXd h) {
    const Eigen::Index n = h.rows();
    if (n == 0) return h;
    clearVoidColumns(h);
    VectorXd d(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double v = std::sqrt(std::abs(h(i, i)));
        d[i] = v > 0 && std::isfinite(v) ? v : 1.0;
    }
    const MatrixXd scale = d * d.transpose();
    return invertScaled(h.cwiseQuotient(scale)).inverse.cwiseQuotient(scale);
}

// Profile intervals for every design row the data can estimate and every boundary estimate;
// entries that share a row share its interval. A row that is its own column holds that
// coefficient; a row of several columns (a covariate, a trend, a state effect) holds its linear
// predictor x'beta, the others free in the subspace that keeps it: either way ln L is maximised
// with the real itself held.
void addProfiles(Profiler& profiler, const RowDesign& rd, FitResult& r) {
    std::vector<int> state(rd.rows.size(), 0);  // 0 not yet, 1 to profile, -1 not
    int notEstimable = 0;
    for (const RealEstimate& e : r.reals) {
        if (e.fixed) continue;
        const Eigen::Index i = rd.indexOf(e.designRow);
        if (i < 0) continue;
        const bool wanted = e.estimable || e.atBoundary;
        notEstimable += !wanted;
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
    if (notEstimable > 0)
        r.notes.push_back(std::to_string(notEstimable) + (notEstimable == 1 ? " real parameter has" : " real parameters have") +
                          " no profile interval: " + (notEstimable == 1 ? "it is" : "they are") +
                          " not estimable, so the profile is flat along a direction the data do not fix");
}

}  // namespace kv::fit::detail
