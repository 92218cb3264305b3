#include "fitter/fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/numbers.h"
#include "fitter/fit_internal.h"

// The fit itself: the search from the input's start, the boundary starts, more starts, the
// verdict, the precision and the profile intervals, each in its own file (fit_internal.h).
namespace kv::fit {

using namespace detail;

namespace {

// The result before any search: the starting beta (a start that is not finite taken as 0) and
// the columns the model uses.
FitResult startingResult(const EngineInput& in, const Model& model, const FitOptions& options) {
    FitResult r;
    const size_t M = static_cast<size_t>(model.columnCount());
    r.parameterCount = static_cast<int>(model.usedColumns().size());
    r.startsRequested = std::max(1, options.starts);
    r.beta.assign(M, 0.0);
    for (size_t j = 0; j < M && j < in.initialBeta.size(); ++j)
        r.beta[j] = std::isfinite(in.initialBeta[j]) ? in.initialBeta[j] : 0.0;
    r.used.assign(M, false);
    for (int j : model.usedColumns()) r.used[static_cast<size_t>(j)] = true;
    return r;
}

// No column has a standard error, none is estimable: a fit that did not reach the precision.
void markWithoutPrecision(FitResult& r) {
    const size_t M = r.beta.size();
    r.betaSE.assign(M, 0.0);
    r.estimable.assign(M, false);
    r.columnAtBoundary.assign(M, false);
}

// The dense matrices of the fit grow with K squared and its Hessian with K times the data: a
// model with more parameters than kMaxParameters is refused plainly rather than exhaust the
// memory. The result holds ln L and the reals at the start.
FitResult refusedTooLarge(const Model& model, FitResult r) {
    r.verdict = Verdict::Failed;
    r.message = "Not fitted: the model has " + std::to_string(r.parameterCount) + " parameters, more than the " +
                std::to_string(kMaxParameters) + " this fit can handle";
    r.logLik = model.logLikelihood(r.beta);
    markWithoutPrecision(r);
    const RowDesign rd(model);
    addReals(model, rd, MatrixXd(), std::vector<bool>(static_cast<size_t>(r.parameterCount), false),
             std::vector<bool>(rd.rows.size(), false), r);
    return r;
}

// The search's first point: the input's start, else beta = 0 where ln L is not finite there.
// False, with the result failed, where it is not finite even at 0.
bool evaluateStart(Objective& obj, const Model& model, const FitOptions& options, SearchState& s, FitResult& r) {
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
    VectorXd x(K);
    for (Eigen::Index j = 0; j < K; ++j) x[j] = r.beta[static_cast<size_t>(used[static_cast<size_t>(j)])];
    // With a budget this small the start is also the estimate: its Hessian is taken at once,
    // as the information matrix needs it. (The one evaluation is made even under MAXFN=0.)
    const bool startHessian = options.maxfn <= 2;
    s.p = obj.evaluate(x, startHessian);
    if (!std::isfinite(s.p.f)) {
        r.notes.push_back("ln L is not finite at the starting values; the fit started from beta = 0");
        for (int j : used) r.beta[static_cast<size_t>(j)] = 0.0;
        s.p = obj.evaluate(VectorXd::Zero(K), startHessian);
    }
    if (std::isfinite(s.p.f)) return true;
    r.verdict = Verdict::Failed;
    r.message = "Not fitted: ln L is not finite even at beta = 0";
    r.logLik = -kInf;
    r.evaluations = obj.evaluations();
    markWithoutPrecision(r);
    r.startsReachedBest = 0;
    return false;
}

// The search ended at a maximum of its own (not at the budget or a failure).
bool endedAtMaximum(const SearchState& s) {
    return s.stop == Stop::Converged || s.stop == Stop::Rounding || s.stop == Stop::Stalled;
}

// Boundary starts, after a search that ended at a maximum of its own within the budget, for a
// model small enough; a note says what they found.
void tryBoundaryStarts(const Model& model, const RowDesign& rd, const FitOptions& options, SearchState& s,
                       long& bestEvaluations, FitResult& r) {
    const bool cheap = r.parameterCount <= kProfileAutoMaxParameters;
    if (!options.boundaryStarts || !cheap || !endedAtMaximum(s) || r.evaluations >= options.maxfn) return;
    int improved = 0;
    const int tried = boundaryStarts(model, rd, r.beta, options, s, r.evaluations, improved);
    if (tried == 0) return;
    r.notes.push_back(std::to_string(tried) + (tried == 1 ? " boundary start" : " boundary starts") +
                      " (the estimates at 0 or 1 moved to 0.5 and refitted): " +
                      (improved == 0 ? std::string("none found a higher ln L")
                                     : std::to_string(improved) + " found a higher ln L, now the estimate"));
    if (improved > 0) bestEvaluations = 0;
}

// Where the likelihood shows signs of more than one maximum (the reason kept in the result),
// the search for the others; the ends it reached.
std::vector<PeakEnd> searchOtherMaximaWhereSigns(const Model& model, const RowDesign& rd, const FitOptions& options,
                                                 SearchState& s, long bestEvaluations, FitResult& r) {
    const bool cheap = r.parameterCount <= kProfileAutoMaxParameters;
    if (!options.peakSearch || !cheap || r.parameterCount == 0 || !std::isfinite(s.p.f) || !endedAtMaximum(s) ||
        r.evaluations >= options.maxfn)
        return {};
    r.peakSearchReason = peakSigns(model, rd, s.p.beta);
    if (r.peakSearchReason.empty()) return {};
    return searchOtherMaxima(model, rd, options, s, bestEvaluations, r);
}

// The covariance at the estimate, the marks of its design rows, and whether profile intervals
// were computed for an estimate that stayed converged.
struct Precision {
    MatrixXd cov;
    std::vector<bool> rowMarks;
    bool profiled = false;
};

// The verdict, the covariance and standard errors, and the profile intervals where they are
// computed (on asking, or unasked up to kProfileAutoMaxParameters parameters).
Precision addVerdictAndPrecision(const EngineInput& in, const Model& model, const RowDesign& rd,
                                 const FitOptions& options, SearchState& s, long bestEvaluations, FitResult& r) {
    const int K = r.parameterCount;
    const std::vector<std::string> startNotes = r.notes;
    describe(model, rd, s, options, bestEvaluations, r);
    Precision p;
    p.cov = addPrecision(model, rd, K > 0 ? MatrixXd(s.p.h) : MatrixXd(), r, &p.rowMarks);
    const bool profiles = options.profile == FitOptions::Profile::On ||
                          (options.profile == FitOptions::Profile::Auto && K <= kProfileAutoMaxParameters);
    if (profiles && r.verdict == Verdict::Converged && K > 0)
        profileAndRestart(model, rd, options, startNotes, s, p.cov, p.rowMarks, r);
    else if (options.profile == FitOptions::Profile::Auto && K > kProfileAutoMaxParameters && !in.novar)
        r.notes.push_back("no profile intervals: the model has " + std::to_string(K) + " parameters, more than the " +
                          std::to_string(kProfileAutoMaxParameters) + " up to which they are computed unasked "
                          "(profile=on computes them)");
    p.profiled = profiles && r.verdict == Verdict::Converged && K > 0 && !in.novar;
    return p;
}

// The other maxima the search reached (with the profiles' view of them where profiles were
// computed), and the note on the search before the notes of each.
void reportOtherMaxima(const Model& model, const RowDesign& rd, const FitOptions& options,
                       const std::vector<PeakEnd>& ends, const SearchState& s, const Precision& p, FitResult& r) {
    const MatrixXd info = p.profiled ? MatrixXd(s.p.h) : MatrixXd();
    Profiler profiler(model, rd, r, p.cov, info, p.rowMarks, options.nsig, options.maxfn);
    reportMaxima(model, rd, ends, p.profiled ? &profiler : nullptr, r);
}

}  // namespace

FitResult fitModel(const EngineInput& in, const Model& model) {
    return fitModel(in, model, FitOptions{in.novar, in.maxfn, in.nsig});
}

FitResult fitModel(const EngineInput& in, const Model& model, const FitOptions& options) {
    FitResult r = startingResult(in, model, options);
    if (r.parameterCount > kMaxParameters) return refusedTooLarge(model, std::move(r));
    const RowDesign rd(model);

    Objective obj(model, r.beta, options.maxfn);
    SearchState s;
    if (!evaluateStart(obj, model, options, s, r)) return r;
    search(obj, s, rd, options.nsig, false);
    if (s.p.h.size() == 0) s.p = obj.evaluate(s.p.x, true);  // the information matrix at the estimate
    long bestEvaluations = obj.evaluations();
    r.evaluations = obj.evaluations();

    tryBoundaryStarts(model, rd, options, s, bestEvaluations, r);
    randomStarts(model, rd, options, s, bestEvaluations, r);
    const std::vector<PeakEnd> ends = searchOtherMaximaWhereSigns(model, rd, options, s, bestEvaluations, r);

    const Precision p = addVerdictAndPrecision(in, model, rd, options, s, bestEvaluations, r);
    if (!r.peakSearchReason.empty()) reportOtherMaxima(model, rd, options, ends, s, p, r);
    return r;
}

// The profile intervals at the estimate. A profile fit that finds a higher ln L shows that the
// search stopped short of the maximum: the fit starts again from that point, and the precision and
// the profiles follow the new estimate. Where that does not reach higher, or the profiles keep
// finding higher points, the fit is not called converged.
void detail::profileAndRestart(const Model& model, const RowDesign& rd, const FitOptions& options,
                               const std::vector<std::string>& startNotes, SearchState& s, MatrixXd& cov,
                               std::vector<bool>& rowMarks, FitResult& r) {
    std::vector<std::string> restartNotes;
    for (int restart = 0;; ++restart) {
        const MatrixXd info = s.p.h;
        Profiler profiler(model, rd, r, cov, info, rowMarks, options.nsig, options.maxfn);
        addProfiles(profiler, rd, r);
        if (!profiler.foundHigher()) return;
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
                if (r.verdict != Verdict::Converged) return;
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
            return;
        }
    }
}

}  // namespace kv::fit
