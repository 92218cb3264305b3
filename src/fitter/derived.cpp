/*
 * Works out quantities that combine several fitted probabilities, gives them standard errors and
 * intervals, and formats them for the listing. layout decides which quantities there are and in
 * what order. valueAt and itemValue hold the formulas once and run either on plain doubles or on
 * Dual, which carries the gradient along. derivedQuantities uses Dual with the fit's covariance,
 * while derivedValues gives bare numbers for one beta. bootstrapDerived joins many such vectors to
 * the estimates by index, so both must come from the same layout. The listing functions turn the
 * estimates into lines through row.
 */
#include "fitter/derived.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/normal_quantile.h"
#include "common/numbers.h"
#include "common/results_schema.h"
#include "fitter/fit.h"
#include "fitter/model.h"

namespace kv::fit {

namespace {

using Eigen::VectorXd;

constexpr double kZ95 = kNormal975;
// Stands for a number that could not be given; tableNumber prints it as "n/a".
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A value with its exact gradient in the used coefficients (forward mode): the quantities are
// short formulas of a few real parameters, so one pass per quantity is cheap.
struct Dual {
    // The operators below apply the rules of differentiation to v and g together. Both operands
    // need gradients of the same length, which is why constants carry a zero vector and not an
    // empty one.
    double v = 0;
    VectorXd g;
};

Dual constant(double v, Eigen::Index n) { return {v, VectorXd::Zero(n)}; }
Dual operator+(const Dual& a, const Dual& b) { return {a.v + b.v, a.g + b.g}; }
Dual operator-(const Dual& a, const Dual& b) { return {a.v - b.v, a.g - b.g}; }
Dual operator*(const Dual& a, const Dual& b) { return {a.v * b.v, b.v * a.g + a.v * b.g}; }
// The quotient rule, written with the quotient itself: (a' - (a/b) b') / b.
Dual operator/(const Dual& a, const Dual& b) { return {a.v / b.v, (a.g - (a.v / b.v) * b.g) / b.v}; }
// A plain number has no gradient, so adding it leaves g alone and subtracting from it only turns
// the sign.
Dual operator+(double a, const Dual& b) { return {a + b.v, b.g}; }
Dual operator-(double a, const Dual& b) { return {a - b.v, -b.g}; }
Dual operator/(const Dual& a, double b) { return {a.v / b, a.g / b}; }
Dual sqrt(const Dual& a) {
    const double r = std::sqrt(a.v);
    // At a.v = 0 this divides by 0. The gradient is then not finite, and derivedQuantities gives
    // no standard error.
    return {r, a.g / (2 * r)};
}
Dual log(const Dual& a) { return {std::log(a.v), a.g / a.v}; }
Dual exp(const Dual& a) {
    const double r = std::exp(a.v);
    return {r, r * a.g};
}

// Lets itemValue test the size of a number without knowing whether S is double or Dual.
double valueOf(double x) { return x; }
double valueOf(const Dual& x) { return x.v; }

// One quantity of the layout: at one interval or year, once for all of them, or their mean.
struct Item {
    DerivedKind kind;
    bool mean = false;
    int entry = 0;               // from 1; 0 when once or a mean
    std::vector<int> positions;  // the PIM entries (0-based) it is made of
};

// These are made of detection probabilities, which belong to years; the others belong to the
// intervals between years.
bool byYear(DerivedKind k) {
    return k == DerivedKind::DetectionBreeder || k == DerivedKind::DetectionNonBreeder || k == DerivedKind::CalfSeen;
}

// Every PIM row the quantity may read at one position.
std::vector<int> rowsOf(DerivedKind k) {
    // For the breeding proportion this includes both survivals, though they matter only where they
    // are different parameters. layout uses this wider list, and inputsAt the narrower one.
    switch (k) {
    case DerivedKind::CalvingInterval: return {PsiCC, PsiNC};
    case DerivedKind::BreedingProportion: return {PsiCC, PsiNC, SrvC, SrvN};
    case DerivedKind::DetectionBreeder: return {P1C, P2C};
    case DerivedKind::DetectionNonBreeder: return {P1N, P2N};
    case DerivedKind::CalfSeen: return {P1C, P2C, Dlt1C, Dlt2C};
    case DerivedKind::SurvivalBreeder: return {SrvC};
    case DerivedKind::SurvivalNonBreeder: return {SrvN};
    }
    return {};
}

// The breeding proportion at interval t takes the eigenvector of T_t where the two survivals
// are different real parameters.
bool unequalSurvival(const EngineInput& in, int t) {
    // Compares PIM indexes, not estimates: two separate parameters that happen to be estimated
    // equal still count as different.
    return in.pim[SrvC][static_cast<size_t>(t)] != in.pim[SrvN][static_cast<size_t>(t)];
}

// The rows whose values the quantity depends on at position t.
std::vector<int> inputsAt(const EngineInput& in, DerivedKind k, int t) {
    // With a shared survival the formula does not contain it, so a survival at the boundary or
    // fixed at 0 must not be reported as an input there.
    if (k == DerivedKind::BreedingProportion && !unequalSurvival(in, t)) return {PsiCC, PsiNC};
    return rowsOf(k);
}

int positionCount(const EngineInput& in, DerivedKind k) {
    // One row stands for its whole group: P1C for the yearly rows and PsiCC for the interval rows.
    // The loops below read the other rows of the group up to this same count.
    return byYear(k) ? pimEntryCount(P1C, in.years, in.type) : pimEntryCount(PsiCC, in.years, in.type);
}

std::vector<Item> layout(const EngineInput& in) {
    std::vector<Item> items;
    const DerivedKind perEntry[] = {DerivedKind::CalvingInterval, DerivedKind::BreedingProportion,
                                    DerivedKind::DetectionBreeder, DerivedKind::DetectionNonBreeder,
                                    DerivedKind::CalfSeen};
    auto all = [](int n) {
        std::vector<int> v(static_cast<size_t>(n));
        for (int t = 0; t < n; ++t) v[static_cast<size_t>(t)] = t;
        return v;
    };
    for (DerivedKind k : perEntry) {
        const int n = positionCount(in, k);
        if (n <= 0) continue;
        // A quantity counts as constant when every row it may read has the same PIM index at all
        // entries. Rows 1 1 1 and 2 2 2 pass, while 1 1 1 and 2 2 3 do not. A single entry is
        // listed under its own number, not as "all".
        bool constant = n >= 2;
        for (int p : rowsOf(k))
            for (int t = 1; t < n && constant; ++t)
                constant = in.pim[static_cast<size_t>(p)][static_cast<size_t>(t)] == in.pim[static_cast<size_t>(p)][0];
        if (constant) {
            // Position 0 stands for all of them, and entry 0 is printed as "all".
            items.push_back({k, false, 0, {0}});
        } else {
            for (int t = 0; t < n; ++t) items.push_back({k, false, t + 1, {t}});
        }
        // The mean follows its entries even when they are constant.
        items.push_back({k, true, 0, all(n)});
    }
    // The survivals are parameters already, so only their means are added here.
    for (DerivedKind k : {DerivedKind::SurvivalBreeder, DerivedKind::SurvivalNonBreeder}) {
        const int n = positionCount(in, k);
        if (n > 0) items.push_back({k, true, 0, all(n)});
    }
    return items;
}

// The quantity at position t, from real(p, t), the value of PIM row p at entry t.
template <class S, class Real>
S valueAt(const EngineInput& in, DerivedKind k, int t, const Real& real) {
    using std::sqrt;
    switch (k) {
    // With PSI-CC 0.1 and PSI-NC 0.3 this is 1 + 0.9 / 0.3 = 4 years.
    case DerivedKind::CalvingInterval: return 1.0 + (1.0 - real(PsiCC, t)) / real(PsiNC, t);
    case DerivedKind::BreedingProportion: {
        const S cc = real(PsiCC, t), nc = real(PsiNC, t);
        // With one survival for both states it is a common factor of the matrix and cancels. With
        // 0.1 and 0.3 the share is 0.3 / 1.2 = 0.25.
        if (!unequalSurvival(in, t)) return nc / (1.0 - cc + nc);
        // T = [[a, b], [c, d]]; its dominant eigenvalue lambda and left eigenvector (v_B, v_N)
        // with v_N / v_B = (lambda - a) / c: the breeder share is c / (c + lambda - a).
        const S sb = real(SrvC, t), sn = real(SrvN, t);
        // Setting both survivals to 0.9 with the same 0.1 and 0.3 shows that the two formulas
        // agree: a = 0.09, b = 0.81, c = 0.27, d = 0.63, the root is 0.54 and lambda 0.9, so the
        // share is 0.27 / (0.27 + 0.81) = 0.25.
        const S a = sb * cc, b = sb * (1.0 - cc), c = sn * nc, d = sn * (1.0 - nc);
        const S half = (a - d) / 2.0;
        const S lambda = (a + d) / 2.0 + sqrt(half * half + b * c);
        return c / (c + lambda - a);
    }
    // One minus the chance of being missed on both occasions: 0.5 and 0.4 give 1 - 0.5 x 0.6 =
    // 0.7.
    case DerivedKind::DetectionBreeder: return 1.0 - (1.0 - real(P1C, t)) * (1.0 - real(P2C, t));
    case DerivedKind::DetectionNonBreeder: return 1.0 - (1.0 - real(P1N, t)) * (1.0 - real(P2N, t));
    case DerivedKind::CalfSeen: {
        const S p1 = real(P1C, t), p2 = real(P2C, t);
        // On each occasion she must be seen and her calf must be seen with her. With p 0.5 and 0.4
        // and Dlt 0.8 and 0.5, calf is 1 - 0.6 x 0.8 = 0.52. Divided by the 0.7 for being seen at
        // all, that gives about 0.74.
        const S calf = 1.0 - (1.0 - p1 * real(Dlt1C, t)) * (1.0 - p2 * real(Dlt2C, t));
        return calf / (1.0 - (1.0 - p1) * (1.0 - p2));
    }
    case DerivedKind::SurvivalBreeder: return real(SrvC, t);
    case DerivedKind::SurvivalNonBreeder: return real(SrvN, t);
    }
    return real(PsiCC, t);
}

bool geometric(DerivedKind k) { return k == DerivedKind::SurvivalBreeder || k == DerivedKind::SurvivalNonBreeder; }

// The caller passes zero because only it knows the gradient length a Dual needs. The using lines
// bring in the functions for double; those for Dual are found through the type of the argument.
template <class S, class Real>
S itemValue(const EngineInput& in, const Item& item, const Real& real, const S& zero) {
    if (!item.mean) return valueAt<S>(in, item.kind, item.positions.front(), real);
    using std::exp;
    using std::log;
    const double n = static_cast<double>(item.positions.size());
    S sum = zero;
    if (geometric(item.kind)) {
        // A survival of 0 makes the geometric mean 0 (and its log -inf): no gradient then.
        for (int t : item.positions) {
            const S s = valueAt<S>(in, item.kind, t, real);
            if (!(valueOf(s) > 0)) return zero;
            sum = sum + log(s);
        }
        // The geometric mean as the exponential of the mean log: 0.9 and 0.8 give about 0.849.
        return exp(sum / n);
    }
    for (int t : item.positions) sum = sum + valueAt<S>(in, item.kind, t, real);
    return sum / n;
}

// Offsets of each PIM row's first entry in FitResult::reals (which lists them row by row).
std::array<size_t, kParamCount> realOffsets(const EngineInput& in) {
    // Rows with 3 and 2 entries start at 0 and 3, and the next row at 5. Entry t of row p is then
    // at off[p] + t.
    std::array<size_t, kParamCount> off{};
    size_t at = 0;
    for (int p = 0; p < kParamCount; ++p) {
        off[static_cast<size_t>(p)] = at;
        at += in.pim[static_cast<size_t>(p)].size();
    }
    return off;
}

std::string fixedText(double v, int decimals) {
    std::string s = formatInCLocale(("%." + std::to_string(decimals) + "f").c_str(), v);
    // Drops the sign of a number that rounds to zero, so that "-0.000000" is not printed.
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string padLeft(const std::string& s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }
std::string padRight(const std::string& s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }

// A number in 12 characters, as the listing's tables have them.
std::string tableNumber(double v) {
    std::string s;
    if (!std::isfinite(v)) {
        s = std::isnan(v) ? "n/a" : (v > 0 ? "inf" : "-inf");
    } else {
        s = fixedText(v, 6);
        // Falls back to an exponent where six decimals would be too wide or would lose the digits:
        // 12345.678901 becomes 1.2346e+04, and 0.00005 becomes 5.0000e-05.
        if (s.size() > 11 || (v != 0 && std::fabs(v) < 1e-4)) s = formatInCLocale("%.4e", v);
    }
    return " " + padLeft(s, 11);
}

std::string entryText(const DerivedEstimate& d) {
    if (d.mean) return "mean";
    if (d.entry == 0) return "all";
    return std::to_string(d.entry);
}

std::string row(const DerivedEstimate& d) {
    // The widths (3 blanks, 27, 5, then 12 for each number) must match the header lines in the two
    // listing functions.
    std::string line = "   " + padRight(derivedName(d), 27) + padLeft(entryText(d), 5) + tableNumber(d.value);
    if (d.hasSE) {
        line += tableNumber(d.se) + tableNumber(d.lower) + tableNumber(d.upper);
    } else if (!d.reason.empty()) {
        line += "   " + d.reason;
    }
    if (d.eigenvector) line += "   (eigenvector)";
    if (!d.fixedInputs.empty()) line += "   " + d.fixedInputs;
    return line;
}

// The percentile q of sorted values, linear between order statistics.
double percentile(const std::vector<double>& sorted, double q) {
    // The values must be sorted and not empty. With 5 values, q = 0.025 gives h = 0.1, a tenth of
    // the way from the first to the second: 10 and 20 give 11.
    const double h = (static_cast<double>(sorted.size()) - 1) * q;
    const size_t lo = static_cast<size_t>(std::floor(h));
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    if (sorted[lo] == sorted[hi]) return sorted[lo];  // also two infinities
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

}  // namespace

// The names come from the results schema, and a mean has a name of its own.
std::string derivedName(const DerivedEstimate& d) {
    namespace q = results_schema::quantity;
    struct Names {
        const char* each;
        const char* mean;
    };
    Names names{"", ""};
    switch (d.kind) {
    case DerivedKind::CalvingInterval: names = {q::kCalvingInterval, q::kMeanCalvingInterval}; break;
    case DerivedKind::BreedingProportion: names = {q::kBreedingProportion, q::kMeanBreedingProportion}; break;
    case DerivedKind::DetectionBreeder: names = {q::kDetectionBreeder, q::kMeanDetectionBreeder}; break;
    case DerivedKind::DetectionNonBreeder: names = {q::kDetectionNonBreeder, q::kMeanDetectionNonBreeder}; break;
    case DerivedKind::CalfSeen: names = {q::kCalfSeen, q::kMeanCalfSeen}; break;
    case DerivedKind::SurvivalBreeder: names = {q::kSurvivalBreeder, q::kMeanSurvivalBreeder}; break;
    case DerivedKind::SurvivalNonBreeder: names = {q::kSurvivalNonBreeder, q::kMeanSurvivalNonBreeder}; break;
    }
    return d.mean ? names.mean : names.each;
}

std::vector<double> derivedValues(const Model& model, const std::vector<double>& beta) {
    const EngineInput& in = model.input();
    auto real = [&](int p, int t) {
        const int row = in.pim[static_cast<size_t>(p)][static_cast<size_t>(t)];
        // PIM index 0 means a parameter fixed at 0, which has no row in the design.
        return row == 0 ? 0.0 : invLogit(model.linearPredictor(row, beta));
    };
    std::vector<double> out;
    // One number per layout item, in layout order and without names. Whoever reads the vector has
    // to rely on that order.
    for (const Item& item : layout(in)) out.push_back(itemValue<double>(in, item, real, 0.0));
    return out;
}

std::vector<DerivedEstimate> derivedQuantities(const Model& model, const FitResult& fit) {
    std::vector<DerivedEstimate> out;
    if (fit.verdict != Verdict::Converged) return out;
    const EngineInput& in = model.input();
    const auto& used = model.usedColumns();
    const Eigen::Index K = static_cast<Eigen::Index>(used.size());
    // A covariance of any other size is treated as absent. The map is then empty, and the product
    // further down is not reached.
    const bool haveCovariance = fit.covariance.size() == static_cast<size_t>(K * K);
    const Eigen::Map<const Eigen::MatrixXd> cov(haveCovariance ? fit.covariance.data() : nullptr,
                                                haveCovariance ? K : 0, haveCovariance ? K : 0);
    const auto offsets = realOffsets(in);
    auto real = [&](int p, int t) {
        const int row = in.pim[static_cast<size_t>(p)][static_cast<size_t>(t)];
        if (row == 0) return constant(0.0, K);
        const double theta = invLogit(model.linearPredictor(row, fit.beta));
        Dual d{theta, VectorXd(K)};
        // The chain rule through the logit link: the derivative of theta is theta (1 - theta)
        // times the design entry. At theta = 0.8 and an entry of 1 it is 0.16.
        for (Eigen::Index j = 0; j < K; ++j) d.g[j] = theta * (1 - theta) * model.design(row, used[static_cast<size_t>(j)]);
        return d;
    };
    // The first input without a standard error, as "PSI-NC 3 at boundary".
    auto withoutSE = [&](const Item& item) -> std::string {
        for (int t : item.positions) {
            for (int p : inputsAt(in, item.kind, t)) {
                const size_t at = offsets[static_cast<size_t>(p)] + static_cast<size_t>(t);
                if (at >= fit.reals.size()) return "no standard error";
                const RealEstimate& r = fit.reals[at];
                // A fixed input is a constant and adds no variance, so it does not stand in the
                // way of a standard error.
                if (r.fixed) continue;
                const std::string which = std::string(paramName(p, in.type)) + " " + std::to_string(t + 1);
                if (r.atBoundary) return which + " at boundary";
                if (!r.estimable) return which + " not estimable";
            }
        }
        return "";
    };
    auto fixedInputs = [&](const Item& item) {
        std::vector<int> rows;
        // Each row is named once, however many of its entries are fixed, as in "SRV-C, SRV-N fixed
        // at 0".
        for (int t : item.positions)
            for (int p : inputsAt(in, item.kind, t))
                if (in.pim[static_cast<size_t>(p)][static_cast<size_t>(t)] == 0 &&
                    std::find(rows.begin(), rows.end(), p) == rows.end())
                    rows.push_back(p);
        std::string text;
        for (int p : rows) text += (text.empty() ? "" : ", ") + std::string(paramName(p, in.type));
        return text.empty() ? text : text + " fixed at 0";
    };
    // The calving interval is 1 + (1 - PSI-CC) / PSI-NC: where PSI-NC is fixed at 0, or estimated
    // at 0 (at the boundary: the data cannot tell it from 0), it has no finite value, whatever
    // digits the estimate holds. Gives the first such input, as "PSI-NC 3 at 0".
    auto psiNCAtZero = [&](const Item& item) -> std::string {
        if (item.kind != DerivedKind::CalvingInterval) return "";
        for (int t : item.positions) {
            const std::string which = "PSI-NC " + std::to_string(t + 1);
            if (in.pim[PsiNC][static_cast<size_t>(t)] == 0) return which + " fixed at 0";
            const size_t at = offsets[PsiNC] + static_cast<size_t>(t);
            // A boundary estimate can lie at 0 or at 1; the comparison with 0.5 tells which.
            if (at < fit.reals.size() && fit.reals[at].atBoundary && fit.reals[at].value < 0.5) return which + " at 0";
        }
        return "";
    };
    for (const Item& item : layout(in)) {
        DerivedEstimate d;
        d.fixedInputs = fixedInputs(item);
        d.kind = item.kind;
        d.mean = item.mean;
        d.entry = item.entry;
        d.byYear = byYear(item.kind);
        if (item.kind == DerivedKind::BreedingProportion)
            d.eigenvector = std::any_of(item.positions.begin(), item.positions.end(),
                                        [&](int t) { return unequalSurvival(in, t); });
        // Value and gradient come out of the same pass, so the standard error belongs to exactly
        // the formula that is printed.
        const Dual q = itemValue<Dual>(in, item, real, constant(0.0, K));
        d.value = q.v;
        d.se = d.lower = d.upper = kNaN;
        d.reason = withoutSE(item);
        // Comes after withoutSE because its reason takes precedence. One such interval is enough
        // to leave the mean without a value as well.
        if (const std::string zero = psiNCAtZero(item); !zero.empty()) {
            d.value = kNaN;
            d.reason = zero + ": no finite calving interval";
            out.push_back(d);
            continue;
        }
        // The value itself is kept and listed, only without error or bounds. Under NOVAR no reason
        // is added here, as the listing says it once at the end.
        if (in.novar || !d.reason.empty() || !std::isfinite(q.v)) {
            if (!in.novar && d.reason.empty()) d.reason = "not finite";
            out.push_back(d);
            continue;
        }
        // A gradient can fail while the value is finite, as with a square root at 0.
        if (!haveCovariance || !q.g.allFinite()) {
            d.reason = "no standard error";
            out.push_back(d);
            continue;
        }
        // The delta method: variance = g' C g. Rounding can take it slightly below 0, so it is cut
        // off there before the root.
        d.se = std::sqrt(std::max(q.g.dot(cov * q.g), 0.0));
        d.hasSE = true;
        if (d.se == 0) {
            d.lower = d.upper = d.value;  // every input fixed: a constant of the model
        } else if (item.kind == DerivedKind::CalvingInterval) {
            // On the scale of log(CI - 1): both bounds stay above 1.
            const double excess = d.value - 1;
            if (excess > 0) {
                // The standard error on the log scale is se / excess. For an interval of 4 with se
                // 0.6, excess is 3 and s is 0.2, which gives bounds of about 3.03 and 5.44. With
                // an excess of 0 there is no log, and the bounds stay NaN.
                const double s = d.se / excess;
                d.lower = 1 + excess * std::exp(-kZ95 * s);
                d.upper = 1 + excess * std::exp(kZ95 * s);
            }
        } else if (d.value > 0 && d.value < 1) {
            // A proportion: on the logit scale.
            const double eta = std::log(d.value / (1 - d.value));
            // Dividing by v (1 - v) carries the error to the logit scale, and invLogit keeps the
            // bounds between 0 and 1. A value of 0.5 with se 0.05 has s = 0.2 and bounds of about
            // 0.40 and 0.60.
            const double s = d.se / (d.value * (1 - d.value));
            d.lower = invLogit(eta - kZ95 * s);
            d.upper = invLogit(eta + kZ95 * s);
        }
        out.push_back(d);
    }
    return out;
}

std::vector<DerivedEstimate> bootstrapDerived(const std::vector<DerivedEstimate>& delta,
                                              const std::vector<std::vector<double>>& replicates) {
    std::vector<DerivedEstimate> out;
    std::vector<double> values;
    for (size_t i = 0; i < delta.size(); ++i) {
        // The estimate stays that of the original fit; only the error, the bounds and the reason
        // are replaced.
        DerivedEstimate d = delta[i];
        d.bootstrap = true;
        d.hasSE = false;
        d.se = d.lower = d.upper = kNaN;
        d.reason.clear();
        values.clear();
        // Entry i of each replicate belongs to delta[i]. NaN and missing entries are left out,
        // since NaN would also break the sort, while infinite values stay in.
        for (const std::vector<double>& r : replicates)
            if (i < r.size() && !std::isnan(r[i])) values.push_back(r[i]);
        if (values.size() < 2) {
            d.reason = "fewer than 2 replicates";
            out.push_back(d);
            continue;
        }
        std::sort(values.begin(), values.end());
        d.lower = percentile(values, 0.025);
        d.upper = percentile(values, 0.975);
        // The values are sorted, so the two ends show whether any is infinite. If one is, mean and
        // deviation have no meaning and se stays NaN.
        const bool finite = std::isfinite(values.front()) && std::isfinite(values.back());
        if (finite) {
            double sum = 0, sum2 = 0;
            for (double v : values) sum += v;
            const double mean = sum / static_cast<double>(values.size());
            for (double v : values) sum2 += (v - mean) * (v - mean);
            d.se = std::sqrt(sum2 / static_cast<double>(values.size() - 1));
        }
        // Set even when se is NaN, because row prints the bounds only with this flag.
        d.hasSE = true;
        out.push_back(d);
    }
    return out;
}

std::vector<std::string> derivedListingLines(const EngineInput& in, const FitResult& fit) {
    std::vector<std::string> lines;
    lines.push_back("  Derived quantities:");
    // derivedQuantities gives an empty list for two reasons, and the verdict tells them apart.
    if (fit.derived.empty()) {
        lines.push_back(fit.verdict == Verdict::Converged ? "    none: the model has no interval or year"
                                                          : "    not computed: the fit did not converge");
        lines.emplace_back();
        return lines;
    }
    lines.push_back("    calving_interval = 1 + (1 - PSI-CC) / PSI-NC, years between calves of a surviving breeder;");
    lines.push_back("    breeding_proportion = stationary share of breeders among living females at the interval's");
    lines.push_back("      rates, PSI-NC / (1 - PSI-CC + PSI-NC); where SRV-C and SRV-N differ, the breeder share of");
    lines.push_back("      the dominant left eigenvector of the transition matrix of the living (\"eigenvector\");");
    lines.push_back("    detection_breeder = 1 - (1 - P1-C)(1 - P2-C), detection_nonbreeder likewise with P1-N, P2-N;");
    lines.push_back("    calf_seen = P(seen with calf | breeder) / P(seen | breeder);");
    lines.push_back("    mean_: arithmetic mean over the intervals or years; geometric for survival.");
    lines.push_back("    Entry: interval (calving_interval, breeding_proportion) or year; \"all\" where the inputs are");
    lines.push_back("    the same parameters at every one. Inputs fixed at 0 (index 0) are constants of the model:");
    lines.push_back("    they add no variance, and the quantity's line names them.");
    if (in.type == DataType::NoKnownNonBreeders)
        lines.push_back("    ALPHA (the share of breeders among females seen) is not a share among living females and is "
                        "not used.");
    if (!in.novar) {
        lines.push_back("    SE by the delta method from the covariance of beta; 95% intervals on the scale of");
        lines.push_back("    log(calving_interval - 1) and on the logit scale for the proportions.");
    }
    // Under NOVAR the header stops at the estimate, as row then prints no further numbers.
    lines.push_back(in.novar ? "   quantity                   entry    estimate"
                             : "   quantity                   entry    estimate          SE   95% lower   95% upper");
    for (const DerivedEstimate& d : fit.derived) lines.push_back(row(d));
    if (in.novar) lines.push_back("    NOVAR: no standard errors or intervals.");
    lines.emplace_back();
    return lines;
}

std::vector<std::string> bootstrapDerivedListingLines(const std::vector<DerivedEstimate>& derived, long replicates) {
    std::vector<std::string> lines;
    // Without estimates not even the heading is printed.
    if (derived.empty()) return lines;
    lines.emplace_back();
    lines.push_back("Derived quantities, bootstrap: 2.5% and 97.5% percentiles of the " + std::to_string(replicates) +
                    " converged replicates; SE = their standard deviation");
    lines.push_back("   quantity                   entry    estimate          SE   95% lower   95% upper");
    for (const DerivedEstimate& d : derived) lines.push_back(row(d));
    return lines;
}

}  // namespace kv::fit
