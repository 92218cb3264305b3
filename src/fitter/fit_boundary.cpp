// Parameters at 0 or 1: the boundary check at the end of a search and the boundary starts.
#include "fitter/fit_internal.h"

namespace kv::fit::detail {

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


}  // namespace kv::fit::detail
