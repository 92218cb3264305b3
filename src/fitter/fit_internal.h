#pragma once
// What the pieces of the fit share: the objective and its parameter maps, the search state, the
// design rows, the boundary constants, and the functions one piece calls in another
// (fit_optimiser, fit_boundary, fit_precision, fit_profile, fit_starts; fit.cpp ties them
// together). Not part of the Engine's interface: only the fit's own files include it.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/normal_quantile.h"
#include "common/numbers.h"
#include "fitter/fit.h"
#include "fitter/tape.h"

namespace kv::fit::detail {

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

inline std::string sci(double v) {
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
        Point p;
        p.x = x;
        p.beta = map_.toBeta(x);
        fill(p, withHessian);
        return p;
    }

    // The Hessian at a point this objective evaluated without it: the second derivatives of the
    // same evaluation, not counted again (the model keeps what the evaluation recorded).
    void addHessian(Point& p) {
        if (p.h.size() > 0 || !std::isfinite(p.f)) return;
        fill(p, true);
    }

    const Map& map() const { return map_; }
    long evaluations() const { return evaluations_; }
    // One evaluation is kept back for the information matrix at the end.
    bool exhausted() const { return evaluations_ >= maxfn_ - 1; }

private:
    void fill(Point& p, bool withHessian) {
        const auto& used = model_.usedColumns();
        for (size_t j = 0; j < used.size(); ++j) beta_[static_cast<size_t>(used[j])] = p.beta[static_cast<Eigen::Index>(j)];
        LogLikDerivatives d = model_.derivatives(beta_, withHessian);
        if (!std::isfinite(d.value)) return;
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
    }

    const Model& model_;
    std::vector<double> beta_;
    long maxfn_;
    Map map_;
    long evaluations_ = 0;
};

using Point = Objective::Point;

inline double tolerance(double f, int nsig) { return std::pow(10.0, -nsig) * std::max(1.0, std::abs(f)); }
inline double maxAbs(const VectorXd& v) { return v.size() ? v.cwiseAbs().maxCoeff() : 0.0; }

enum class Stop { Converged, Exhausted, Stalled, Rounding, TooManySteps, BoundaryUnresolved, Running };

struct SearchState {
    Point p;
    int quasiNewtonIterations = 0;
    int newtonSteps = 0;
    int movedInside = 0;  // times a parameter at 0 or 1 was moved back inside and refitted
    Stop stop = Stop::Running;
    // The caller needs the Hessian at the point the search ends (a profile fit does not).
    bool wantHessian = true;
};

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
inline double distanceToBoundary(double eta) { return invLogit(-std::abs(eta)); }
inline double logitOf(double p) { return std::log(p / (1.0 - p)); }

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

// fit_optimiser.cpp
void search(Objective& obj, SearchState& s, const RowDesign& rd, int nsig, bool warm, Eigen::Index keepRow = -1);
bool limitedByRounding(const Point& p, int nsig, const std::vector<Eigen::Index>& columns);

// fit_boundary.cpp
BoundaryMove checkBoundary(Objective& obj, const RowDesign& rd, Point& p, int nsig, Eigen::Index keepRow);
int boundaryStarts(const Model& model, const RowDesign& rd, const std::vector<double>& beta0, const FitOptions& options,
                   SearchState& s, long& evaluations, int& improved);

// fit_precision.cpp
void addReals(const Model& model, const RowDesign& rd, const MatrixXd& cov, const std::vector<bool>& estimable,
              const std::vector<bool>& rowAtBoundary, FitResult& r);
double zeroEigenvalue(double largest, Eigen::Index n);
// The pseudo-inverse of a scaled information matrix (unit diagonal) over its eigenvalues above
// zeroEigenvalue(), its rank, and for every column the squared norm of its row in the
// eigenvectors of the zero eigenvalues (0 where the rank is full).
struct ScaledInverse {
    MatrixXd inverse;
    int rank = 0;
    VectorXd nullNorm2;
};
ScaledInverse invertScaled(const MatrixXd& s);
int clearVoidColumns(MatrixXd& h);
MatrixXd addPrecision(const Model& model, const RowDesign& rd, const MatrixXd& info, FitResult& r,
                      std::vector<bool>* rowMarks = nullptr);

// fit_profile.cpp
// Profile-likelihood intervals: ln L maximised with one design row's linear predictor held,
// and the two values where 2 (ln L max - ln L profile) reaches the 95% point of chi-square on
// 1 df. A side whose profile stays below it up to kProfileLimit ends at 0 or 1.
class Profiler {
public:
    // info: the information matrix (Hessian of -ln L) in the used coefficients at the estimate;
    // rowAtBoundary: the design rows estimated at a boundary, whose interval ends there.
    Profiler(const Model& model, const RowDesign& rd, const FitResult& fit, const MatrixXd& cov, const MatrixXd& info,
             const std::vector<bool>& rowAtBoundary, int nsig, long maxfn);

    // The interval of row r on the probability scale; a side that could not be found is NaN,
    // its reason in problems().
    std::pair<double, double> interval(Eigen::Index r);
    // The part of row r's 95% region around another maximum at beta (the used coefficients) with
    // ln L lnL, measured against the estimate's ln L: the values on either side of it whose
    // profile deviance stays below the 95% point.
    std::pair<double, double> intervalAround(Eigen::Index r, const VectorXd& beta, double lnL);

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

    double at(Eigen::Index r, double eta, VectorXd& beta, bool& converged, bool thorough);
    Sample sample(Eigen::Index r, double eta, VectorXd warm, const VectorXd& alternative);
    double missing(Eigen::Index r, int dir, const std::string& why);
    // From start (a profile point: the estimate, or another maximum) outward in direction dir.
    double bound(Eigen::Index r, int dir, const Sample& start, double seEta);
    double refine(Eigen::Index r, int dir, Sample in, Sample out);

    static constexpr double kRoot = kNormal975;  // the square root of kChiSquare95
    static constexpr double kDevianceTolerance = 1e-3;
    static constexpr double kProfileGain = 1e-7;  // ln L of a profile point to about this
    // Linear predictors beyond this (invlogit(15) = 1 - 3.1e-7) count as the boundary.
    static constexpr double kProfileLimit = 15.0;

    static MatrixXd pseudoInverse(MatrixXd h);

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

void addProfiles(Profiler& profiler, const RowDesign& rd, FitResult& r);

// fit.cpp
void profileAndRestart(const Model& model, const RowDesign& rd, const FitOptions& options,
                       const std::vector<std::string>& startNotes, SearchState& s, MatrixXd& cov,
                       std::vector<bool>& rowMarks, FitResult& r);

// fit_peaks.cpp
// The end point of a search: its ln L and used coefficients.
struct PeakEnd {
    double logLik = 0;
    VectorXd beta;
};
// The state-deciding reals (PSI-CC, PSI-NC, PI) at or near 0 or 1 with standard data, as
// "PSI-NC 1 at 0, PI 3 at 0"; "" where there are none (or the data are not standard).
std::string peakSigns(const Model& model, const RowDesign& rd, const VectorXd& beta);
// The used coefficients whose reals come nearest to the states swapped: PI -> 1 - PI, and SRV-C,
// P1-C, P2-C, PSI-CC each with its non-breeder partner's value, and the other way round.
VectorXd statesSwapped(const Model& model, const RowDesign& rd, const VectorXd& beta);
// How far ln L falls, at a quarter, half and three quarters of the way from a to b, below the
// lower of lnLA and lnLB (beta0: the coefficients of the unused columns).
double separatingDip(const Model& model, const std::vector<double>& beta0, const VectorXd& a, double lnLA,
                     const VectorXd& b, double lnLB);
// Fits from the state-swapped point of s and from kPeakSearchStarts spread starts; the best end
// point replaces s where it is higher. Gives every end point at a maximum (the one replaced
// included).
std::vector<PeakEnd> searchOtherMaxima(const Model& model, const RowDesign& rd, const FitOptions& options,
                                       SearchState& s, long& bestEvaluations, FitResult& r);
// The end points within kOtherMaximumLnL of the estimate whose reals differ materially and that
// a dip in ln L separates from it and from each other: r.maxima, a note each, the Wald marks,
// and (with a profiler) the profile intervals widened to the 95% region around each. Also the
// notes on the search, and the Wald marks of the reals the state-swapped point moves.
void reportMaxima(const Model& model, const RowDesign& rd, const std::vector<PeakEnd>& ends, Profiler* profiler,
                  FitResult& r);

// fit_starts.cpp
void randomStarts(const Model& model, const RowDesign& rd, const FitOptions& options, SearchState& s,
                  long& bestEvaluations, FitResult& r);
void describe(const Model& model, const RowDesign& rd, const SearchState& s, const FitOptions& options,
              long bestEvaluations, FitResult& r);

}  // namespace kv::fit::detail
