/*
 * Measures how well fitted cell probabilities reproduce the observed counts, by the deviance G
 * over single cells and Pearson's chi-square over pooled ones. The overload taking a Model derives
 * probabilities and structural zeros from the fit and hands them to the other, which runs lineGof
 * on each cohort with a positive total and adds up the results. Fitted parameters are taken off
 * the summed degrees of freedom only at the end, not line by line. The tail probabilities then
 * come from the incomplete gamma function, computed by whichever of two expansions converges
 * quickly.
 */
#include "fitter/gof.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::fit {

namespace {

constexpr double kGroupMinimum = 2.0;  // a Pearson group closes once it expects this many
constexpr double kEpsilon = 1e-15;
constexpr double kTiny = 1e-300;
constexpr int kMaxTerms = 100000;

// exp(-x) x^a / Gamma(a), the common factor of both expansions, by logarithms.
double gammaPrefactor(double a, double x) { return std::exp(-x + a * std::log(x) - std::lgamma(a)); }

// P(a, x) by its power series; converges quickly for x < a + 1.
double lowerBySeries(double a, double x) {
    // Each term is the one before times x / (a + n). For a = 1, x = 1 the sum 1 + 1/2 + 1/6 + ...
    // tends to e - 1, and the prefactor 1/e makes it 0.632.
    double term = 1.0 / a;
    double sum = term;
    for (int n = 1; n < kMaxTerms; ++n) {
        term *= x / (a + n);
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * kEpsilon) break;
    }
    return sum * gammaPrefactor(a, x);
}

// Q(a, x) by its continued fraction (modified Lentz); converges quickly for x >= a + 1.
double upperByContinuedFraction(double a, double x) {
    // h is the product of the steps c * d, which tend to 1. For a = 1, x = 2 it starts at 1/2, the
    // first step is exactly 1, and the prefactor 2e^-2 gives e^-2 = 0.135.
    double b = x + 1.0 - a;
    double c = 1.0 / kTiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i < kMaxTerms; ++i) {
        double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        // Keeps the reciprocal below, and the division by c in the next round, finite.
        if (std::fabs(d) < kTiny) d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < kEpsilon) break;
    }
    return gammaPrefactor(a, x) * h;
}

GofLine lineGof(int index, const CohortLine& line, const std::vector<double>& p, const std::vector<bool>& zero) {
    GofLine out;
    out.cohort = index;
    std::size_t n = line.cells.size();
    out.cells.resize(n);
    int counted = 0;
    for (std::size_t k = 0; k < n; ++k) {
        GofCell& c = out.cells[k];
        c.observed = line.cells[k];
        c.expected = line.total * (k < p.size() ? p[k] : 0.0);
        c.structuralZero = k < zero.size() && zero[k];
        if (c.structuralZero) continue;
        ++counted;
        if (c.observed > 0) {
            // An empty cell adds nothing to G but still counts for df. Observed 12 against
            // expected 10 adds 24 ln 1.2 = 4.38; a count where none is expected makes G infinite.
            out.g += c.expected > 0 ? 2.0 * c.observed * std::log(c.observed / c.expected)
                                    : std::numeric_limits<double>::infinity();
        }
    }
    // The cells share a fixed total, so one follows from the others.
    out.df = std::max(0, counted - 1);

    // Pool in order, the implied cell last; a short last group joins the one before it.
    std::vector<double> groupO, groupE;
    double o = 0, e = 0;
    bool open = false;
    for (GofCell& c : out.cells) {
        if (c.structuralZero) continue;
        // The number of closed groups is the index of the one being filled. Expected 1.5, 1, 3,
        // 0.5 close groups of 2.5 and 3; the last cell gets index 2 and is moved to 1 below,
        // making that group 3.5.
        c.group = static_cast<int>(groupO.size());
        o += c.observed;
        e += c.expected;
        open = true;
        if (e >= kGroupMinimum) {
            groupO.push_back(o);
            groupE.push_back(e);
            o = e = 0;
            open = false;
        }
    }
    if (open) {
        if (groupO.empty()) {
            groupO.push_back(o);
            groupE.push_back(e);
        } else {
            int last = static_cast<int>(groupO.size()) - 1;
            groupO.back() += o;
            groupE.back() += e;
            for (GofCell& c : out.cells) {
                if (c.group > last) c.group = last;
            }
        }
    }
    out.groups = static_cast<int>(groupO.size());
    // A single group has no degree of freedom, so it adds no chi-square either.
    if (out.groups > 1) {
        for (std::size_t g = 0; g < groupO.size(); ++g) {
            double diff = groupO[g] - groupE[g];
            out.chiSquare += groupE[g] > 0 ? diff * diff / groupE[g] : std::numeric_limits<double>::infinity();
        }
    }
    return out;
}

}  // namespace

double regularizedGammaQ(double a, double x) {
    if (!(a > 0) || std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    if (x <= 0) return 1.0;
    if (std::isinf(x)) return 0.0;
    // Below a + 1 the series gives P, hence the complement; clamping removes rounding outside 0 to
    // 1.
    if (x < a + 1.0) return std::clamp(1.0 - lowerBySeries(a, x), 0.0, 1.0);
    return std::clamp(upperByContinuedFraction(a, x), 0.0, 1.0);
}

// With df = 2 and x = 5.99 this is Q(1, 2.995) = e^-2.995, about 0.05.
double chiSquareUpperTail(double x, double df) { return regularizedGammaQ(df / 2.0, x / 2.0); }

GofResult goodnessOfFit(const EngineInput& in, const std::vector<std::vector<double>>& probabilities,
                        const std::vector<std::vector<bool>>& structuralZeros, int parameterCount,
                        int boundaryCount) {
    static const std::vector<double> kNoProbabilities;
    static const std::vector<bool> kNoZeros;
    GofResult out;
    out.parameterCount = parameterCount;
    out.boundaryCount = boundaryCount;
    long df = 0, pooled = 0;
    for (std::size_t i = 0; i < in.cohorts.size(); ++i) {
        const CohortLine& line = in.cohorts[i];
        // Also skips a NaN total. Skipped cohorts get no entry in lines, so a line is matched to
        // its input by its cohort index, not its position.
        if (!(line.total > 0)) continue;
        const auto& p = i < probabilities.size() ? probabilities[i] : kNoProbabilities;
        const auto& z = i < structuralZeros.size() ? structuralZeros[i] : kNoZeros;
        GofLine l = lineGof(static_cast<int>(i), line, p, z);
        out.g += l.g;
        out.chiSquare += l.chiSquare;
        df += l.df;
        pooled += std::max(0, l.groups - 1);
        out.lines.push_back(std::move(l));
    }
    // Parameters at a boundary cost no degree of freedom: 30 df with 8 parameters, 2 of them at a
    // boundary, leaves 24.
    const long fitted = parameterCount - boundaryCount;
    out.df = static_cast<int>(std::max(0L, df - fitted));
    out.pooledDf = static_cast<int>(std::max(0L, pooled - fitted));
    // With no degrees of freedom left, the tail probabilities and cHat keep their initial values.
    if (out.df > 0) out.pG = chiSquareUpperTail(out.g, out.df);
    if (out.pooledDf > 0) {
        out.pChiSquare = chiSquareUpperTail(out.chiSquare, out.pooledDf);
        out.cHat = out.chiSquare / out.pooledDf;
    }
    return out;
}

GofResult goodnessOfFit(const EngineInput& in, const Model& model, const FitResult& fit) {
    std::vector<double> beta = fit.beta;
    beta.resize(static_cast<std::size_t>(model.columnCount()), 0.0);
    int k = fit.parameterCount > 0 ? fit.parameterCount : static_cast<int>(model.usedColumns().size());
    return goodnessOfFit(in, model.cellProbabilities(beta), model.structuralZeros(), k, fit.boundaryCount);
}

}  // namespace kv::fit
