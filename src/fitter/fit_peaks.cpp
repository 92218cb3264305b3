// Likelihoods with more than one maximum: the signs that call for a search, the state-swapped
// point, the search itself, and what is reported of the maxima it finds.
//
// With standard data the state of a female seen without a calf is decided by PI, and the states'
// survivals by what follows the release. Where few females change state (PSI-NC or PSI-CC at 0 or
// 1, PI of some years at 0 or 1), the data tell the states apart mainly through these rows, and a
// second maximum with their roles swapped can lie within a fraction of a ln L unit of the first:
// PI -> 1 - PI, SRV-C <-> SRV-N (and the capture rows of the two states with them). A search
// started near one maximum ends there and calls it converged.
#include "fitter/fit_internal.h"
#include "fitter/splitmix.h"

#include <optional>

namespace kv::fit::detail {

namespace {

// A state-deciding real this close to 0 or 1 is a sign.
constexpr double kSignDistance = 1e-3;
// Two end points are two maxima when ln L on the straight line between them falls this far below
// the lower of the two; otherwise they are one top (or a ridge of equal ln L).
constexpr double kSeparatingDip = 0.01;

// The PIM rows and entries whose design rows the swap pairs, as (row, partner): each takes the
// partner's linear predictor.
constexpr std::pair<int, int> kSwapped[] = {{SrvC, SrvN}, {SrvN, SrvC}, {P1C, P1N}, {P1N, P1C},
                                            {P2C, P2N},   {P2N, P2C},   {PsiCC, PsiNC}, {PsiNC, PsiCC}};

double lnLAt(const Model& model, const std::vector<double>& beta0, const std::vector<int>& used, const VectorXd& b) {
    std::vector<double> beta = beta0;
    for (size_t j = 0; j < used.size(); ++j) beta[static_cast<size_t>(used[j])] = b[static_cast<Eigen::Index>(j)];
    return model.logLikelihood(beta);
}

// The first free entry of PIM row p within kSignDistance of 0 or 1 at these linear predictors,
// as (entry, at 1), or nothing.
std::optional<std::pair<size_t, bool>> entryAtBoundary(const Model& model, const RowDesign& rd, const VectorXd& eta,
                                                       int p) {
    const auto& row = model.input().pim[static_cast<size_t>(p)];
    for (size_t t = 0; t < row.size(); ++t) {
        const Eigen::Index i = rd.indexOf(row[t]);
        if (i >= 0 && distanceToBoundary(eta[i]) < kSignDistance) return std::pair{t, eta[i] > 0};
    }
    return std::nullopt;
}

}  // namespace

std::string peakSigns(const Model& model, const RowDesign& rd, const VectorXd& beta) {
    const EngineInput& in = model.input();
    if (in.type != DataType::Standard) return {};
    const VectorXd eta = rd.X * beta;
    std::string found;
    for (int p : {PsiCC, PsiNC, PiOrAlpha}) {
        const auto at = entryAtBoundary(model, rd, eta, p);
        if (!at) continue;  // one entry per row names it
        found += (found.empty() ? "" : ", ") + std::string(paramName(p, in.type)) + " " + std::to_string(at->first + 1) +
                 (at->second ? " at 1" : " at 0");
    }
    return found;
}

VectorXd statesSwapped(const Model& model, const RowDesign& rd, const VectorXd& beta) {
    const EngineInput& in = model.input();
    const VectorXd eta = rd.X * beta;
    std::vector<Eigen::Index> rows;
    std::vector<double> targets;
    const auto etaOf = [&](int p, size_t t) -> std::optional<double> {
        const auto& row = in.pim[static_cast<size_t>(p)];
        if (t >= row.size()) return std::nullopt;
        const Eigen::Index i = rd.indexOf(row[t]);
        if (i < 0) return std::nullopt;
        return eta[i];
    };
    for (int p = 0; p < kParamCount; ++p) {
        const auto& row = in.pim[static_cast<size_t>(p)];
        for (size_t t = 0; t < row.size(); ++t) {
            const Eigen::Index i = rd.indexOf(row[t]);
            if (i < 0) continue;
            std::optional<double> target = eta[i];
            if (p == PiOrAlpha) target = -eta[i];
            for (const auto& [from, partner] : kSwapped)
                if (from == p) {
                    // A partner fixed at 0 has no linear predictor: the entry keeps its own.
                    const std::optional<double> other = etaOf(partner, t);
                    if (other) target = other;
                }
            rows.push_back(i);
            targets.push_back(std::clamp(*target, -kBoundaryEta, kBoundaryEta));
        }
    }
    // Entries that share a design row, or rows that share columns, cannot all take their targets:
    // the least-squares coefficients come nearest.
    MatrixXd A(static_cast<Eigen::Index>(rows.size()), rd.X.cols());
    VectorXd b(static_cast<Eigen::Index>(rows.size()));
    for (size_t k = 0; k < rows.size(); ++k) {
        A.row(static_cast<Eigen::Index>(k)) = rd.X.row(rows[k]);
        b[static_cast<Eigen::Index>(k)] = targets[k];
    }
    if (A.rows() == 0) return beta;
    return Eigen::CompleteOrthogonalDecomposition<MatrixXd>(A).solve(b);
}

double separatingDip(const Model& model, const std::vector<double>& beta0, const VectorXd& a, double lnLA,
                     const VectorXd& b, double lnLB) {
    const std::vector<int>& used = model.usedColumns();
    double lowest = kInf;
    for (double w : {0.25, 0.5, 0.75}) {
        const double l = lnLAt(model, beta0, used, a + w * (b - a));
        lowest = std::min(lowest, std::isfinite(l) ? l : -kInf);
    }
    return std::min(lnLA, lnLB) - lowest;
}

namespace {

double largestRealDifference(const RowDesign& rd, const VectorXd& a, const VectorXd& b) {
    const VectorXd ea = rd.X * a, eb = rd.X * b;
    double largest = 0;
    for (Eigen::Index i = 0; i < ea.size(); ++i) largest = std::max(largest, std::abs(invLogit(ea[i]) - invLogit(eb[i])));
    return largest;
}

// Where a transition row (PSI-CC or PSI-NC) is at 0 or 1, few females change state and the data
// tell the states apart mainly through the rows at 0 or 1: marks the Wald intervals of the reals
// that the state-swapped point moves by more than kMaterialDifference, and names them once per
// design row ("SRV-C 1, PI 3"). A PI at 0 or 1 alone (a year with few females) is no such sign:
// there the intervals hold.
std::string markStatesSwap(const Model& model, const RowDesign& rd, const VectorXd& best, FitResult& r) {
    const VectorXd eta = rd.X * best;
    if (!entryAtBoundary(model, rd, eta, PsiCC) && !entryAtBoundary(model, rd, eta, PsiNC)) return {};
    const std::vector<int>& used = model.usedColumns();
    const VectorXd swapped = statesSwapped(model, rd, best);
    std::vector<double> beta = r.beta;
    for (size_t j = 0; j < used.size(); ++j) beta[static_cast<size_t>(used[j])] = swapped[static_cast<Eigen::Index>(j)];
    std::string named;
    std::vector<int> rows;
    for (RealEstimate& real : r.reals) {
        if (real.fixed || !real.estimable || real.atBoundary) continue;
        if (!(std::abs(model.realValue(real.param, real.entry, beta) - real.value) > kMaterialDifference)) continue;
        real.waldUnreliable = true;
        if (std::find(rows.begin(), rows.end(), real.designRow) != rows.end()) continue;
        rows.push_back(real.designRow);
        named += (named.empty() ? "" : ", ") + std::string(paramName(real.param, model.input().type)) + " " +
                 std::to_string(real.entry + 1);
    }
    return named;
}

}  // namespace

std::vector<PeakEnd> searchOtherMaxima(const Model& model, const RowDesign& rd, const FitOptions& options,
                                       SearchState& s, long& bestEvaluations, FitResult& r) {
    const Eigen::Index K = s.p.beta.size();
    std::vector<VectorXd> starts{statesSwapped(model, rd, s.p.beta)};
    SplitMix64 random(options.seed ^ 0x9e3779b97f4a7c15ULL);  // the same starts for a seed everywhere
    for (int k = 0; k < kPeakSearchStarts; ++k) {
        VectorXd x0(K);
        for (Eigen::Index j = 0; j < K; ++j) x0[j] = logitOf(0.1 + 0.8 * random.uniform());
        starts.push_back(std::move(x0));
    }
    std::vector<PeakEnd> ends;
    const double startLnL = -s.p.f;
    for (const VectorXd& x0 : starts) {
        Objective o(model, r.beta, options.maxfn);
        SearchState t;
        t.p = o.evaluate(x0, false);
        if (std::isfinite(t.p.f)) {
            search(o, t, rd, options.nsig, false);
            if (t.p.h.size() == 0 && !o.exhausted()) t.p = o.evaluate(t.p.x, true);
        }
        r.evaluations += o.evaluations();
        r.peakSearchEvaluations += o.evaluations();
        ++r.peakSearchStarts;
        const bool atMaximum = std::isfinite(t.p.f) && (t.stop == Stop::Converged || t.stop == Stop::Rounding ||
                                                         t.stop == Stop::Stalled) &&
                               maxAbs(t.p.g) < kRoundingFactor * tolerance(t.p.f, options.nsig);
        if (!atMaximum) continue;
        if (t.p.f < s.p.f - kStartsTolerance * std::max(1.0, std::abs(s.p.f))) {
            ends.push_back({-s.p.f, s.p.beta});  // the end point it replaces may be the other maximum
            s = std::move(t);
            bestEvaluations = o.evaluations();
        } else {
            ends.push_back({-t.p.f, t.p.beta});
        }
    }
    if (-s.p.f > startLnL + kStartsTolerance * std::max(1.0, std::abs(startLnL)))
        r.notes.push_back("the search for other maxima found a ln L higher by " + formatInCLocale("%.6g", -s.p.f - startLnL) +
                          " than the fit's end point; that maximum is now the estimate");
    return ends;
}

void reportMaxima(const Model& model, const RowDesign& rd, const std::vector<PeakEnd>& ends, Profiler* profiler,
                  FitResult& r) {
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
    VectorXd best(K);
    for (Eigen::Index j = 0; j < K; ++j) best[j] = r.beta[static_cast<size_t>(used[static_cast<size_t>(j)])];
    std::vector<PeakEnd> kept;
    for (const PeakEnd& e : ends) {
        if (!(e.logLik >= r.logLik - kOtherMaximumLnL)) continue;
        if (largestRealDifference(rd, best, e.beta) <= kMaterialDifference) continue;
        if (separatingDip(model, r.beta, best, r.logLik, e.beta, e.logLik) < kSeparatingDip) continue;
        bool seen = false;
        for (const PeakEnd& k : kept)
            seen = seen || largestRealDifference(rd, k.beta, e.beta) <= kMaterialDifference ||
                   separatingDip(model, r.beta, k.beta, k.logLik, e.beta, e.logLik) < kSeparatingDip;
        if (!seen) kept.push_back(e);
    }
    std::sort(kept.begin(), kept.end(), [](const PeakEnd& a, const PeakEnd& b) { return a.logLik > b.logLik; });
    const EngineInput& in = model.input();
    std::vector<std::string> maximaNotes;
    for (const PeakEnd& e : kept) {
        OtherMaximum m;
        m.logLik = e.logLik;
        m.dip = separatingDip(model, r.beta, best, r.logLik, e.beta, e.logLik);
        m.beta = r.beta;
        for (Eigen::Index j = 0; j < K; ++j) m.beta[static_cast<size_t>(used[static_cast<size_t>(j)])] = e.beta[j];
        std::string moved;
        std::vector<int> named;  // design rows already in the note: entries that share one, once
        for (size_t i = 0; i < r.reals.size(); ++i) {
            RealEstimate& real = r.reals[i];
            if (real.fixed) continue;
            const double there = model.realValue(real.param, real.entry, m.beta);
            if (!(std::abs(there - real.value) > kMaterialDifference)) continue;
            m.differing.push_back(i);
            m.values.push_back(there);
            real.waldUnreliable = true;
            real.movedAtOtherMaximum = true;
            if (std::find(named.begin(), named.end(), real.designRow) != named.end()) continue;
            named.push_back(real.designRow);
            moved += (moved.empty() ? "" : ", ") + std::string(paramName(real.param, in.type)) + " " +
                     std::to_string(real.entry + 1) + " " + formatInCLocale("%.4f", real.value) + " -> " +
                     formatInCLocale("%.4f", there);
        }
        const double deviance = 2.0 * (r.logLik - e.logLik);
        maximaNotes.push_back("another maximum of ln L lies " + formatInCLocale("%.4g", r.logLik - e.logLik) +
                          " below the estimate (ln L " + formatInCLocale("%.6f", e.logLik) +
                          "); on the straight line between them ln L falls by " + formatInCLocale("%.4g", m.dip) +
                          "; it moves " + moved + ". The Wald intervals of these parameters rest on one maximum and "
                          "are unreliable; " +
                          (deviance < kChiSquare95 ? std::string("the other maximum lies inside the profile's 95% region, "
                                                                 "which their profile intervals take in")
                                                   : std::string("the other maximum lies outside the profile's 95% region")));
        // The profile's 95% region is the set of values whose profile deviance is below the 95%
        // point over the whole space: where the other maximum lies inside it, the part around it
        // joins the interval, as one interval where the two meet and as pieces where they do not.
        if (profiler && deviance < kChiSquare95) {
            std::vector<bool> done(rd.rows.size(), false);
            for (size_t i : m.differing) {
                RealEstimate& real = r.reals[i];
                if (!real.hasProfile) continue;
                const Eigen::Index row = rd.indexOf(real.designRow);
                if (row < 0) continue;
                if (!done[static_cast<size_t>(row)]) {
                    done[static_cast<size_t>(row)] = true;
                    const auto around = profiler->intervalAround(row, e.beta, e.logLik);
                    if (std::isnan(around.first) || std::isnan(around.second)) continue;
                    for (RealEstimate& other : r.reals) {
                        if (other.fixed || other.designRow != real.designRow || !other.hasProfile) continue;
                        if (std::isnan(other.profileLower) || std::isnan(other.profileUpper)) continue;
                        auto pieces = other.profilePieces;
                        if (pieces.empty()) pieces.push_back({other.profileLower, other.profileUpper});
                        pieces.push_back(around);
                        std::sort(pieces.begin(), pieces.end());
                        std::vector<std::pair<double, double>> merged;
                        for (const auto& piece : pieces) {
                            if (!merged.empty() && !(piece.first > merged.back().second))
                                merged.back().second = std::max(merged.back().second, piece.second);
                            else
                                merged.push_back(piece);
                        }
                        other.profileLower = merged.front().first;
                        other.profileUpper = merged.back().second;
                        if (merged.size() > 1) other.profilePieces = merged;
                        else other.profilePieces.clear();
                    }
                }
            }
        }
        r.maxima.push_back(std::move(m));
    }
    if (profiler) r.profileEvaluations += profiler->evaluations();

    r.notes.push_back("signs of a likelihood with more than one maximum (standard data, " + r.peakSearchReason +
                      "): the fit was started again from the point with the states swapped and from " +
                      std::to_string(kPeakSearchStarts) + " spread starts (" + std::to_string(r.peakSearchEvaluations) +
                      " evaluations); " +
                      (r.maxima.empty() ? std::string("no other maximum within ") + formatInCLocale("%g", kOtherMaximumLnL) +
                                              " ln L units whose reals differ by more than " +
                                              formatInCLocale("%g", kMaterialDifference)
                                        : std::to_string(r.maxima.size()) +
                                              (r.maxima.size() == 1 ? " other maximum" : " other maxima") + " within " +
                                              formatInCLocale("%g", kOtherMaximumLnL) + " ln L units"));
    const std::string swapped = model.input().novar ? std::string() : markStatesSwap(model, rd, best, r);
    if (!swapped.empty())
        r.notes.push_back("with the states' roles swapped (PI -> 1 - PI, the breeders' rows <-> the non-breeders') " +
                          swapped +
                          " would take other values: the data tell the states apart mainly through the rows at 0 or 1, "
                          "which the Wald intervals treat as known, so these Wald intervals are unreliable (marked "
                          "\"unreliable\") and their profile intervals follow only the maxima the search found");
    r.notes.insert(r.notes.end(), maximaNotes.begin(), maximaNotes.end());
}

}  // namespace kv::fit::detail
