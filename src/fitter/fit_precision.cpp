// The precision of the estimate: the information matrix, its rank and the not-estimable marks,
// the covariance, and the SEs and Wald intervals of beta and of the real parameters.
#include "fitter/fit_internal.h"

namespace kv::fit::detail {

namespace {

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
        const ScaledInverse inv = invertScaled(h.cwiseQuotient(scale));
        out.estimableCount = inv.rank;
        const MatrixXd c = inv.inverse.cwiseQuotient(scale);
        for (Eigen::Index a = 0; a < n; ++a) {
            const Eigen::Index i = inside[static_cast<size_t>(a)];
            out.estimable[static_cast<size_t>(i)] = std::sqrt(inv.nullNorm2[a]) < 1e-3;
            for (Eigen::Index b = 0; b < n; ++b) out.cov(i, inside[static_cast<size_t>(b)]) = c(a, b);
        }
    } else if (n > 0) {
        std::fill(out.estimable.begin(), out.estimable.end(), false);
    }
    return out;
}

}  // namespace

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
                e.lower = invLogit(eta - kNormal975 * seEta);
                e.upper = invLogit(eta + kNormal975 * seEta);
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

// A scaled matrix whose 1-norm condition number is below this has every eigenvalue far above
// zeroEigenvalue(): the 2-norm condition number of a symmetric matrix is at most its 1-norm one,
// and zeroEigenvalue() sits at 1e-7 of the largest eigenvalue.
constexpr double kWellConditioned = 1e6;

// One decomposition: a Cholesky factorisation where the matrix is positive definite and well
// conditioned, which gives the inverse with full rank at a fraction of the cost; otherwise the
// eigen-decomposition with vectors, which tells the zero eigenvalues and their directions.
ScaledInverse invertScaled(const MatrixXd& s) {
    const Eigen::Index n = s.rows();
    ScaledInverse out;
    out.nullNorm2 = VectorXd::Zero(n);
    if (n == 0) return out;
    Eigen::LLT<MatrixXd> llt(s);
    // The factorisation's estimate of the reciprocal condition number is never below the true
    // one: where it already says "ill conditioned", the inverse is not worth computing.
    if (llt.info() == Eigen::Success && llt.rcond() > 1.0 / kWellConditioned) {
        MatrixXd inv = llt.solve(MatrixXd::Identity(n, n));
        const double norm = s.cwiseAbs().colwise().sum().maxCoeff();
        const double normInv = inv.cwiseAbs().colwise().sum().maxCoeff();
        if (std::isfinite(norm * normInv) && norm * normInv < kWellConditioned) {
            out.inverse = 0.5 * (inv + inv.transpose());
            out.rank = static_cast<int>(n);
            return out;
        }
    }
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(s);
    const VectorXd& lambda = es.eigenvalues();
    const MatrixXd& vectors = es.eigenvectors();
    const double threshold = zeroEigenvalue(lambda.maxCoeff(), n);
    VectorXd inverse = VectorXd::Zero(n), zero = VectorXd::Zero(n);
    for (Eigen::Index e = 0; e < n; ++e) {
        if (threshold > 0 && lambda[e] > threshold) {
            inverse[e] = 1.0 / lambda[e];
            ++out.rank;
        } else {
            zero[e] = 1.0;
        }
    }
    out.inverse = vectors * inverse.asDiagonal() * vectors.transpose();
    out.nullNorm2 = vectors.cwiseAbs2() * zero;
    return out;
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
                      std::vector<bool>* rowMarks) {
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
            if (kNormal975 * seEta >= std::abs(eta[i])) {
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
    r.covariance.assign(pr.cov.data(), pr.cov.data() + pr.cov.size());
    if (rowMarks) *rowMarks = rowAtBoundary;
    // Standard data with a transition estimated at 0 or 1: the boundary columns leave the
    // covariance as if known, though where they sit is itself an outcome of the data, and the
    // known-non-breeder classification leans on them. Such data may also have a second maximum
    // with the states' roles swapped, which the search for other maxima looks for.
    const bool transitionAtBoundary = std::any_of(r.reals.begin(), r.reals.end(), [](const RealEstimate& e) {
        return !e.fixed && e.atBoundary && (e.param == PsiCC || e.param == PsiNC);
    });
    if (model.input().type == DataType::Standard && transitionAtBoundary)
        r.notes.push_back("PSI-CC or PSI-NC is estimated at 0 or 1 with standard data: the standard errors and "
                          "intervals of the other parameters treat it as known and may be too narrow; such data can "
                          "also have a second maximum of ln L with the states' roles swapped (PI -> 1 - PI, SRV-C <-> "
                          "SRV-N), which moves the survivals and PI and which the fit searches for");
    return pr.cov;
}


}  // namespace kv::fit::detail
