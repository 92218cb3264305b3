#include "fitter/model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fitter/tape.h"

namespace kv::fit {

namespace {

using std::log;

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

template <class T>
using Reals = std::array<std::vector<T>, kParamCount>;

// Every real parameter with its complement 1 - theta. From beta the complement is computed as
// invlogit(-eta), so that a survival or capture probability close to 1 keeps the digits of
// 1 - theta that the deaths and misses depend on.
template <class T>
struct Params {
    Reals<T> v;  // theta
    Reals<T> c;  // 1 - theta
};

template <class T>
Params<T> paramsFromTable(const RealTable& reals) {
    Params<T> p;
    for (size_t k = 0; k < reals.size(); ++k)
        for (double x : reals[k]) {
            p.v[k].push_back(T(x));
            p.c[k].push_back(T(1 - x));
        }
    return p;
}

// What a year's two occasions give, for a breeder and a non-breeder.
template <class T>
struct YearTerms {
    T a1, a2, b1, b2, z1, z2;  // calf seen, captured without calf seen, not captured (breeder)
    T q1, q2, nq1, nq2;        // non-breeder captured, not captured
    T cB, nB, zeroB, seenB;    // breeder: seen with calf, seen without, not seen, seen at all
    T nN, zeroN;               // non-breeder: seen (never with a calf), not seen
};

// One interval's survival and transitions of the living.
template <class T>
struct IntervalTerms {
    T bb, bn, nb, nn;  // from (B, N) to (B, N), survivors only
    T deadB, deadN;    // 1 - S_B, 1 - S_N
};

template <class T>
struct Terms {
    std::vector<YearTerms<T>> year;          // index j - 1
    std::vector<IntervalTerms<T>> interval;  // index t - 1
    // Never seen after year j, for a female alive in year j as a breeder / a non-breeder: died
    // unseen in some later interval, or alive and unseen to the end. Index j - 1.
    std::vector<T> neverB, neverN;
};

template <class T>
YearTerms<T> yearTermsAt(const Params<T>& par, size_t e) {
    const Reals<T>& r = par.v;
    const Reals<T>& c = par.c;
    YearTerms<T> y;
    const T p1 = r[P1C][e], p2 = r[P2C][e], d1 = r[Dlt1C][e], d2 = r[Dlt2C][e];
    y.a1 = p1 * d1;
    y.a2 = p2 * d2;
    y.b1 = p1 * c[Dlt1C][e];
    y.b2 = p2 * c[Dlt2C][e];
    y.z1 = c[P1C][e];
    y.z2 = c[P2C][e];
    y.q1 = r[P1N][e];
    y.q2 = r[P2N][e];
    y.nq1 = c[P1N][e];
    y.nq2 = c[P2N][e];
    // Sums of non-negative terms, so that no probability is a difference that cancels.
    y.cB = y.a1 + (y.b1 + y.z1) * y.a2;
    y.nB = y.b1 * (y.b2 + y.z2) + y.z1 * y.b2;
    y.zeroB = y.z1 * y.z2;
    y.seenB = y.cB + y.nB;
    y.nN = y.q1 + y.nq1 * y.q2;
    y.zeroN = y.nq1 * y.nq2;
    return y;
}

template <class T>
IntervalTerms<T> intervalTermsAt(const Params<T>& par, size_t e) {
    const Reals<T>& r = par.v;
    const Reals<T>& c = par.c;
    IntervalTerms<T> s;
    const T sb = r[SrvC][e], sn = r[SrvN][e], cc = r[PsiCC][e], nc = r[PsiNC][e];
    s.bb = sb * cc;
    s.bn = sb * c[PsiCC][e];
    s.nb = sn * nc;
    s.nn = sn * c[PsiNC][e];
    s.deadB = c[SrvC][e];
    s.deadN = c[SrvN][e];
    return s;
}

// never(j) = dead_j + T_j (P(0 | year j + 1) never(j + 1)), a sum of non-negative terms, not 1
// minus the probabilities of being seen; for j from `from` down to `downTo` (1-based).
template <class T>
void fillNever(Terms<T>& terms, int from, int downTo) {
    for (int j = from; j >= std::max(downTo, 1); --j) {
        const IntervalTerms<T>& s = terms.interval[static_cast<size_t>(j - 1)];
        const YearTerms<T>& next = terms.year[static_cast<size_t>(j)];
        const T unseenB = next.zeroB * terms.neverB[static_cast<size_t>(j)];
        const T unseenN = next.zeroN * terms.neverN[static_cast<size_t>(j)];
        terms.neverB[static_cast<size_t>(j - 1)] = s.deadB + s.bb * unseenB + s.bn * unseenN;
        terms.neverN[static_cast<size_t>(j - 1)] = s.deadN + s.nb * unseenB + s.nn * unseenN;
    }
}

template <class T>
Terms<T> makeTerms(const Params<T>& par, int years) {
    Terms<T> terms;
    terms.year.resize(static_cast<size_t>(years));
    for (int j = 1; j <= years; ++j) terms.year[static_cast<size_t>(j - 1)] = yearTermsAt(par, static_cast<size_t>(j - 1));
    terms.interval.resize(static_cast<size_t>(std::max(years - 1, 0)));
    for (int t = 1; t < years; ++t)
        terms.interval[static_cast<size_t>(t - 1)] = intervalTermsAt(par, static_cast<size_t>(t - 1));
    terms.neverB.assign(static_cast<size_t>(years), T(1));
    terms.neverN.assign(static_cast<size_t>(years), T(1));
    fillNever(terms, years - 1, 1);
    return terms;
}

// The number of cells a line has, the implied last one included; 0 for a line whose year,
// state or kind does not fit the data.
int expectedCells(const CohortLine& c, int years, DataType type) {
    switch (c.kind) {
        case LineKind::Recapture:
            if (c.year < 1 || c.year >= years || c.state < 1 || c.state > 3) return 0;
            return 2 * (years - c.year) + 1;
        case LineKind::WithinBreeder:
            return type == DataType::Standard && c.year >= 1 && c.year <= years ? 5 : 0;
        case LineKind::WithinNonBreeder:
            return type == DataType::Standard && c.year >= 1 && c.year <= years ? 3 : 0;
        case LineKind::WithinAll:
            return type == DataType::NoKnownNonBreeders && c.year >= 1 && c.year <= years ? 8 : 0;
    }
    return 0;
}

// Whether a real parameter is exactly 0 (on a variable, the outcome is kept on the tape; a
// variable real lies in [0, 1], where 0 is "not positive").
inline bool isZero(double x) { return x == 0; }
inline bool isZero(const TapeVar& x) { return x.t ? !positive(x) : x.v == 0; }

// The last year in which a recapture line has a counted cell (its release year when none).
int lastCountedYear(const CohortLine& c) {
    for (size_t k = c.cells.size() - 1; k-- > 0;)
        if (c.cells[k] > 0) return c.year + 1 + static_cast<int>(k / 2);
    return c.year;
}

// The probability of every cell of line c into out (the implied last cell included). Returns
// false, with out all zeros, when a denominator is zero or the line does not fit the data.
// With `needed`, cells with no count may be left 0, which is all that ln L asks for.
template <class T>
bool lineProbabilities(const CohortLine& c, const Terms<T>& terms, const Params<T>& par, int years,
                       DataType type, std::vector<T>& out, bool needed = false) {
    const Reals<T>& r = par.v;
    const int count = expectedCells(c, years, type);
    out.assign(static_cast<size_t>(count), T(0));
    if (count == 0 || static_cast<int>(c.cells.size()) != count) return false;
    const YearTerms<T>& y = terms.year[static_cast<size_t>(c.year - 1)];
    switch (c.kind) {
        case LineKind::Recapture: {
            const int i = c.year;
            T uB = T(0), uN = T(0);
            if (c.state == 1) {
                uB = T(1);
            } else if (c.state == 2) {
                uN = T(1);
            } else if (type == DataType::Standard) {
                uB = r[PiOrAlpha][static_cast<size_t>(i - 1)];
                uN = par.c[PiOrAlpha][static_cast<size_t>(i - 1)];
            } else {
                // Seen without a calf: a breeder whose calf was missed, or a non-breeder.
                const T alpha = r[PiOrAlpha][static_cast<size_t>(i - 1)];
                if (isZero(alpha)) {
                    uN = T(1);
                } else {
                    if (!positive(y.seenB)) return false;
                    const T wB = alpha * y.nB / y.seenB;
                    const T wN = par.c[PiOrAlpha][static_cast<size_t>(i - 1)];
                    const T sum = wB + wN;
                    if (!positive(sum)) return false;
                    uB = wB / sum;
                    uN = wN / sum;
                }
            }
            // Never seen again: v . never(i). The cells of later years follow the release
            // forward, as far as `needed` asks.
            out.back() = uB * terms.neverB[static_cast<size_t>(i - 1)] + uN * terms.neverN[static_cast<size_t>(i - 1)];
            const int last = needed ? lastCountedYear(c) : years;
            size_t k = 0;
            for (int j = i + 1; j <= last; ++j) {
                const IntervalTerms<T>& s = terms.interval[static_cast<size_t>(j - 2)];
                const YearTerms<T>& yj = terms.year[static_cast<size_t>(j - 1)];
                const T wB = uB * s.bb + uN * s.nb;
                const T wN = uB * s.bn + uN * s.nn;
                if (!needed || c.cells[k] > 0) out[k] = wB * yj.cB;
                if (!needed || c.cells[k + 1] > 0) out[k + 1] = wB * yj.nB + wN * yj.nN;
                k += 2;
                uB = wB * yj.zeroB;
                uN = wN * yj.zeroN;
            }
            return true;
        }
        case LineKind::WithinBreeder: {
            if (!positive(y.cB)) return false;
            const T patterns[5] = {y.a1 * y.a2, y.a1 * y.b2, y.b1 * y.a2, y.a1 * y.z2, y.z1 * y.a2};
            for (size_t k = 0; k < 5; ++k) out[k] = patterns[k] / y.cB;
            return true;
        }
        case LineKind::WithinNonBreeder: {
            if (!positive(y.nN)) return false;
            const T patterns[3] = {y.q1 * y.q2, y.q1 * y.nq2, y.nq1 * y.q2};
            for (size_t k = 0; k < 3; ++k) out[k] = patterns[k] / y.nN;
            return true;
        }
        case LineKind::WithinAll: {
            const T alpha = r[PiOrAlpha][static_cast<size_t>(c.year - 1)];
            if (!isZero(alpha)) {
                if (!positive(y.seenB)) return false;
                const T patterns[8] = {y.a1 * y.a2, y.a1 * y.b2, y.b1 * y.a2, y.a1 * y.z2,
                                       y.z1 * y.a2, y.b1 * y.b2, y.b1 * y.z2, y.z1 * y.b2};
                const T scale = alpha / y.seenB;
                for (size_t k = 0; k < 8; ++k) out[k] = patterns[k] * scale;
            }
            if (!positive(y.nN)) {
                out.assign(out.size(), T(0));
                return false;
            }
            const T patterns[3] = {y.q1 * y.q2, y.q1 * y.nq2, y.nq1 * y.q2};
            const T scale = par.c[PiOrAlpha][static_cast<size_t>(c.year - 1)] / y.nN;
            for (size_t k = 0; k < 3; ++k) out[5 + k] += patterns[k] * scale;
            return true;
        }
    }
    return false;
}

// ---- HISTORY lines ----

// Each year's occasion pairs: the probability of each pair for a breeder and for a non-breeder,
// the product of its two occasions (breeder: C a_k, N b_k, 0 z_k; non-breeder: C 0, N q_k,
// 0 1 - q_k).
template <class T>
struct PairTerms {
    std::array<T, kPairOutcomeCount> b, n;
};

template <class T>
void fillPairTerms(PairTerms<T>& pair, const YearTerms<T>& y) {
    {
        auto breeder = [&y](char o, int k) { return o == 'C' ? (k == 0 ? y.a1 : y.a2) : o == 'N' ? (k == 0 ? y.b1 : y.b2) : (k == 0 ? y.z1 : y.z2); };
        auto nonBreeder = [&y](char o, int k) { return o == 'C' ? T(0) : o == 'N' ? (k == 0 ? y.q1 : y.q2) : (k == 0 ? y.nq1 : y.nq2); };
        for (int c = 0; c < kPairOutcomeCount; ++c) {
            pair.b[static_cast<size_t>(c)] = breeder(occasionOf(c, 0), 0) * breeder(occasionOf(c, 1), 1);
            pair.n[static_cast<size_t>(c)] = nonBreeder(occasionOf(c, 0), 0) * nonBreeder(occasionOf(c, 1), 1);
        }
        pair.b[O00] = y.zeroB;
        pair.n[O00] = y.zeroN;
    }
}

template <class T>
std::vector<PairTerms<T>> makePairTerms(const Terms<T>& terms) {
    std::vector<PairTerms<T>> pairs(terms.year.size());
    for (size_t e = 0; e < terms.year.size(); ++e) fillPairTerms(pairs[e], terms.year[e]);
    return pairs;
}

// One history's probability, p * exp(logScale); `defined` is false where a denominator of the
// conditioning on the first sighting is 0.
template <class T>
struct HistoryValue {
    bool defined = true;
    T p = T(1);
    T logScale = T(0);
};

// The forward vector is rescaled every so many years, so that a long history cannot underflow.
constexpr int kRescaleYears = 16;

// The hidden Markov model of one history, conditioned on its first sighting in year f. The
// state then: standard data, a breeder when her calf was seen, else a breeder with probability
// PI of year f (a female first seen in year Y without a calf adds nothing: PI has Y - 1 entries);
// no-known-non-breeders data, a breeder with probability ALPHA of year f among the females seen.
// Her year-f pattern counts given that (within its class C or N for standard data, among all
// sightings for the other); the forward algorithm follows every later year's pattern to her last
// sighting, and "never seen after it" closes the history.
template <class T>
HistoryValue<T> fullHistory(const HistoryLine& h, const Terms<T>& terms, const std::vector<PairTerms<T>>& pairs,
                            const Params<T>& par, int years, DataType type) {
    HistoryValue<T> out;
    int f = 0;
    while (f < years && h.years[static_cast<size_t>(f)] == O00) ++f;
    int l = years - 1;
    while (l > f && h.years[static_cast<size_t>(l)] == O00) --l;
    if (f >= years) {
        out.defined = false;
        return out;
    }
    const size_t fe = static_cast<size_t>(f);
    const int code = h.years[fe];
    const YearTerms<T>& y = terms.year[fe];
    const PairTerms<T>& e = pairs[fe];
    T aB = T(0), aN = T(0);
    if (type == DataType::Standard) {
        if (pairHasCalf(code)) {
            if (!positive(y.cB)) out.defined = false;
            else aB = e.b[static_cast<size_t>(code)] / y.cB;
        } else {
            if (f + 1 == years) return out;
            const T pi = par.v[PiOrAlpha][fe];
            if (!isZero(pi)) {
                if (!positive(y.nB)) out.defined = false;
                else aB = pi * e.b[static_cast<size_t>(code)] / y.nB;
            }
            if (!positive(y.nN)) out.defined = false;
            else aN = par.c[PiOrAlpha][fe] * e.n[static_cast<size_t>(code)] / y.nN;
        }
    } else {
        const T alpha = par.v[PiOrAlpha][fe];
        if (!isZero(alpha)) {
            if (!positive(y.seenB)) out.defined = false;
            else aB = alpha * e.b[static_cast<size_t>(code)] / y.seenB;
        }
        if (!pairHasCalf(code)) {
            if (!positive(y.nN)) out.defined = false;
            else aN = par.c[PiOrAlpha][fe] * e.n[static_cast<size_t>(code)] / y.nN;
        }
    }
    if (!out.defined) return out;
    for (int j = f + 1; j <= l; ++j) {
        const IntervalTerms<T>& s = terms.interval[static_cast<size_t>(j - 1)];
        const PairTerms<T>& ej = pairs[static_cast<size_t>(j)];
        const size_t c = h.years[static_cast<size_t>(j)];
        const T wB = aB * s.bb + aN * s.nb;
        const T wN = aB * s.bn + aN * s.nn;
        aB = wB * ej.b[c];
        aN = wN * ej.n[c];
        if ((j - f) % kRescaleYears == 0 && j < l) {
            const T sum = aB + aN;
            if (!positive(sum)) {
                out.p = T(0);
                return out;
            }
            aB = aB / sum;
            aN = aN / sum;
            out.logScale += log(sum);
        }
    }
    out.p = aB * terms.neverB[static_cast<size_t>(l)] + aN * terms.neverN[static_cast<size_t>(l)];
    return out;
}

// The history under the three restrictions that make it the cohort lines' likelihood: every
// sighting in a year before Y is a new release in its cohort state (1 with a calf; 2 for a
// known non-breeder, standard data; 3 otherwise, a breeder with probability PI of that year, or
// the split ALPHA implies) whose next sighting counts by its class (C or N) only; the year's
// pattern counts as the within-year block counts it (not at all for state 3 of standard data).
template <class T>
HistoryValue<T> restrictedHistory(const HistoryLine& h, const Terms<T>& terms, const std::vector<PairTerms<T>>& pairs,
                                  const Params<T>& par, int years, DataType type) {
    HistoryValue<T> out;
    const Reals<T>& r = par.v;
    int prevYear = -2;
    bool prevCalf = false;
    auto undefined = [&out] {
        out.defined = false;
        return out;
    };
    auto factor = [&out](const T& x) {
        if (!positive(x)) {
            out.p = T(0);
            return false;
        }
        out.logScale += log(x);
        return true;
    };
    for (int i = 0; i < years; ++i) {
        const size_t ie = static_cast<size_t>(i);
        const int code = h.years[ie];
        if (code == O00) continue;
        const bool calf = pairHasCalf(code);
        const int state = calf ? 1 : type == DataType::Standard && prevCalf && prevYear == i - 1 ? 2 : 3;
        prevYear = i;
        prevCalf = calf;
        const YearTerms<T>& y = terms.year[ie];
        const PairTerms<T>& e = pairs[ie];
        const size_t c = static_cast<size_t>(code);
        if (type == DataType::Standard) {
            if (state == 1) {
                if (!positive(y.cB)) return undefined();
                if (!factor(e.b[c] / y.cB)) return out;
            } else if (state == 2) {
                if (!positive(y.nN)) return undefined();
                if (!factor(e.n[c] / y.nN)) return out;
            }
        } else {
            const T alpha = r[PiOrAlpha][ie];
            T within = T(0);
            if (!isZero(alpha)) {
                if (!positive(y.seenB)) return undefined();
                within = alpha * e.b[c] / y.seenB;
            }
            if (!positive(y.nN)) return undefined();
            if (!calf) within = within + par.c[PiOrAlpha][ie] * e.n[c] / y.nN;
            if (!factor(within)) return out;
        }
        if (i + 1 >= years) continue;
        T uB = T(0), uN = T(0);
        if (state == 1) {
            uB = T(1);
        } else if (state == 2) {
            uN = T(1);
        } else if (type == DataType::Standard) {
            uB = r[PiOrAlpha][ie];
            uN = par.c[PiOrAlpha][ie];
        } else {
            const T alpha = r[PiOrAlpha][ie];
            if (isZero(alpha)) {
                uN = T(1);
            } else {
                if (!positive(y.seenB)) return undefined();
                const T wB = alpha * y.nB / y.seenB;
                const T wN = par.c[PiOrAlpha][ie];
                const T sum = wB + wN;
                if (!positive(sum)) return undefined();
                uB = wB / sum;
                uN = wN / sum;
            }
        }
        int next = i + 1;
        while (next < years && h.years[static_cast<size_t>(next)] == O00) ++next;
        if (next >= years) {
            if (!factor(uB * terms.neverB[ie] + uN * terms.neverN[ie])) return out;
            continue;
        }
        for (int j = i + 1; j <= next; ++j) {
            const IntervalTerms<T>& s = terms.interval[static_cast<size_t>(j - 1)];
            const YearTerms<T>& yj = terms.year[static_cast<size_t>(j)];
            const T wB = uB * s.bb + uN * s.nb;
            const T wN = uB * s.bn + uN * s.nn;
            if (j == next) {
                const T seen = pairHasCalf(h.years[static_cast<size_t>(j)]) ? wB * yj.cB : wB * yj.nB + wN * yj.nN;
                if (!factor(seen)) return out;
            }
            uB = wB * yj.zeroB;
            uN = wN * yj.zeroN;
        }
    }
    return out;
}

template <class T>
HistoryValue<T> historyValue(const EngineInput& in, const HistoryLine& h, const Terms<T>& terms,
                             const std::vector<PairTerms<T>>& pairs, const Params<T>& par) {
    if (static_cast<int>(h.years.size()) != in.years) return HistoryValue<T>{false, T(0), T(0)};
    return in.historyForm == HistoryForm::Full ? fullHistory(h, terms, pairs, par, in.years, in.type)
                                               : restrictedHistory(h, terms, pairs, par, in.years, in.type);
}

inline double complementOf(double, double eta) { return invLogit(-eta); }
inline bool sameValue(double a, double b) { return a == b; }
inline bool sameValue(const TapeVar& a, const TapeVar& b) { return a.i == b.i && a.t == b.t && a.v == b.v; }

// What a HISTORY line with individual covariates changes: the PIM entries whose design rows
// name a covariate, from the line's first sighting on, get their own reals; the year and
// interval terms (and "never seen again") that use them are formed anew for the line, every
// other term is the common one.
template <class T>
struct LineEffects {
    const CovariateLayout* layout = nullptr;
    std::vector<T> baseEta;  // by design row (1-based): the cells that name no covariate
    std::vector<T> beta;     // by design column
};

template <class T>
void lineTerms(const EngineInput& in, const HistoryLine& h, const LineEffects<T>& fx, const Params<T>& common,
               const Terms<T>& commonTerms, const std::vector<PairTerms<T>>& commonPairs, Params<T>& par,
               Terms<T>& terms, std::vector<PairTerms<T>>& pairs) {
    const CovariateLayout& lay = *fx.layout;
    const size_t Y = static_cast<size_t>(in.years);
    size_t f = 0;
    while (f < Y && h.years[f] == O00) ++f;
    par = common;
    // Entries come by PIM row, then year: a run of entries of one design row whose covariate
    // values do not change takes one real (a fixed covariate on a constant row: one per line).
    int prevRow = 0;
    size_t prevT = 0;
    T prevTheta = T(0), prevComp = T(1);
    for (const CovariateLayout::Entry& en : lay.entries) {
        const size_t t = static_cast<size_t>(en.t);
        if (t < f) continue;
        // In the full form PI or ALPHA enters only at the first sighting.
        if (en.p == PiOrAlpha && in.historyForm == HistoryForm::Full && t != f) continue;
        const auto& cells = lay.cellsOfRow[static_cast<size_t>(en.row)];
        bool same = en.row == prevRow;
        for (size_t k = 0; same && k < cells.size(); ++k) {
            const size_t base = static_cast<size_t>(cells[k].covariate) * Y;
            same = h.covariates[base + t] == h.covariates[base + prevT];
        }
        if (!same) {
            T eta = fx.baseEta[static_cast<size_t>(en.row)];
            for (const CovariateCell& cell : cells) {
                const double x = cell.multiplier * h.covariates[static_cast<size_t>(cell.covariate) * Y + t];
                if (x != 0) eta += T(x) * fx.beta[static_cast<size_t>(cell.col)];
            }
            prevTheta = invLogit(eta);
            prevComp = complementOf(prevTheta, eta);
            prevRow = en.row;
        }
        prevT = t;
        par.v[static_cast<size_t>(en.p)][t] = prevTheta;
        par.c[static_cast<size_t>(en.p)][t] = prevComp;
    }
    terms = commonTerms;
    pairs = commonPairs;
    // A year or interval whose reals are those of the one before (the same values, or the same
    // tape nodes) takes its terms.
    auto sameReals = [&par](int from, int to, size_t e) {
        for (int p = from; p < to; ++p)
            if (!sameValue(par.v[static_cast<size_t>(p)][e], par.v[static_cast<size_t>(p)][e - 1]) ||
                !sameValue(par.c[static_cast<size_t>(p)][e], par.c[static_cast<size_t>(p)][e - 1]))
                return false;
        return true;
    };
    int top = -1;  // the highest 1-based j whose never(j) changes
    bool yearDone = false, intervalDone = false;
    for (size_t e = f; e < Y; ++e) {
        if (lay.yearAffected[e]) {
            if (yearDone && sameReals(P1C, kParamCount, e)) {
                terms.year[e] = terms.year[e - 1];
                pairs[e] = pairs[e - 1];
            } else {
                terms.year[e] = yearTermsAt(par, e);
                fillPairTerms(pairs[e], terms.year[e]);
            }
            yearDone = true;
            top = std::max(top, static_cast<int>(e));
        } else {
            yearDone = false;
        }
        if (e + 1 < Y && lay.intervalAffected[e]) {
            terms.interval[e] = intervalDone && sameReals(PsiCC, PiOrAlpha, e) ? terms.interval[e - 1]
                                                                                : intervalTermsAt(par, e);
            intervalDone = true;
            top = std::max(top, static_cast<int>(e) + 1);
        } else {
            intervalDone = false;
        }
    }
    // The full form needs "never seen again" only after the last sighting; the restricted form
    // after every sighting.
    size_t l = Y - 1;
    while (l > f && h.years[l] == O00) --l;
    const int downTo = static_cast<int>(in.historyForm == HistoryForm::Full ? l : f) + 1;
    if (top >= downTo) fillNever(terms, std::min(top, in.years - 1), downTo);
}

// ln L = sum over HISTORY lines with n > 0 of n ln P(history).
template <class T>
T historyLogLikelihood(const EngineInput& in, const Params<T>& par, const LineEffects<T>* fx) {
    const Terms<T> terms = makeTerms(par, in.years);
    const std::vector<PairTerms<T>> pairs = makePairTerms(terms);
    const bool perLine = fx && fx->layout && !fx->layout->entries.empty();
    Params<T> linePar;
    Terms<T> lineT;
    std::vector<PairTerms<T>> lineP;
    T sum = T(0);
    for (const HistoryLine& h : in.histories) {
        if (!(h.count > 0)) continue;
        HistoryValue<T> v;
        if (perLine && h.covariates.size() == in.covariateNames.size() * h.years.size() &&
            static_cast<int>(h.years.size()) == in.years) {
            lineTerms(in, h, *fx, par, terms, pairs, linePar, lineT, lineP);
            v = historyValue(in, h, lineT, lineP, linePar);
        } else {
            v = historyValue(in, h, terms, pairs, par);
        }
        if (!v.defined || !positive(v.p)) return T(kMinusInf);
        sum += T(h.count) * (log(v.p) + v.logScale);
    }
    return sum;
}

// ln L = sum over lines with R > 0 and cells with n > 0 of n ln P.
template <class T>
T logLikelihoodOf(const EngineInput& in, const Params<T>& r, const LineEffects<T>* fx = nullptr) {
    if (in.hasHistories()) return historyLogLikelihood(in, r, fx);
    const Terms<T> terms = makeTerms(r, in.years);
    T sum = T(0);
    std::vector<T> p;
    for (const CohortLine& c : in.cohorts) {
        if (!(c.total > 0)) continue;
        if (!lineProbabilities(c, terms, r, in.years, in.type, p, true)) return T(kMinusInf);
        for (size_t k = 0; k < p.size(); ++k) {
            const double n = c.cells[k];
            if (!(n > 0)) continue;
            if (!positive(p[k])) return T(kMinusInf);
            sum += T(n) * log(p[k]);
        }
    }
    return sum;
}

// The reals and their complements at beta, from the linear predictor of each used design row.
Params<double> paramsFromBeta(const Model& model, const std::vector<double>& beta) {
    const auto& pim = model.input().pim;
    std::vector<double> eta(static_cast<size_t>(model.rowCount()) + 1, 0.0);
    for (int k : model.usedRows()) eta[static_cast<size_t>(k)] = model.linearPredictor(k, beta);
    Params<double> par;
    for (size_t p = 0; p < pim.size(); ++p)
        for (int k : pim[p]) {
            par.v[p].push_back(k == 0 ? 0.0 : invLogit(eta[static_cast<size_t>(k)]));
            par.c[p].push_back(k == 0 ? 1.0 : invLogit(-eta[static_cast<size_t>(k)]));
        }
    return par;
}

// The coefficients and the part of each covariate row's linear predictor that names no
// covariate, at beta: what each line's own reals are made from.
LineEffects<double> lineEffectsAt(const Model& m, const std::vector<double>& beta) {
    const CovariateLayout& lay = m.covariateLayout();
    LineEffects<double> fx;
    fx.layout = &lay;
    fx.beta.assign(static_cast<size_t>(m.columnCount()), 0.0);
    for (size_t j = 0; j < fx.beta.size() && j < beta.size(); ++j) fx.beta[j] = beta[j];
    fx.baseEta.assign(static_cast<size_t>(m.rowCount()) + 1, 0.0);
    for (int k : m.usedRows())
        if (!lay.cellsOfRow[static_cast<size_t>(k)].empty())
            for (int j = 0; j < m.columnCount(); ++j)
                fx.baseEta[static_cast<size_t>(k)] += m.fixedDesign(k, j) * fx.beta[static_cast<size_t>(j)];
    return fx;
}

}  // namespace

Model::Model(const EngineInput& in) : in_(in) {
    rows_ = std::max(in.designRows, 0);
    cols_ = std::max(in.designCols, 0);
    design_.assign(static_cast<size_t>(rows_) * static_cast<size_t>(cols_), 0.0);
    std::copy_n(in.design.begin(), std::min(in.design.size(), design_.size()), design_.begin());
    // Entries are kept to the count the data type gives, so that a short row cannot be read
    // past its end; an index beyond the design is taken as fixed (the parser reports it).
    for (int p = 0; p < kParamCount; ++p) {
        std::vector<int>& row = in_.pim[static_cast<size_t>(p)];
        row.resize(static_cast<size_t>(std::max(pimEntryCount(p, in.years, in.type), 0)), 0);
        for (int& k : row)
            if (k < 0 || k > rows_) k = 0;
    }
    std::vector<bool> rowUsed(static_cast<size_t>(rows_) + 1, false);
    for (const auto& row : in_.pim)
        for (int k : row)
            if (k > 0) rowUsed[static_cast<size_t>(k)] = true;
    for (int k = 1; k <= rows_; ++k)
        if (rowUsed[static_cast<size_t>(k)]) usedRows_.push_back(k);
    // Individual covariates: the cells of each row that name one, and the entries that use those rows.
    fixedDesign_ = design_;
    covariates_.cellsOfRow.assign(static_cast<size_t>(rows_) + 1, {});
    std::vector<bool> covariateColumn(static_cast<size_t>(cols_), false);
    if (in_.hasHistories() && in_.hasCovariates()) {
        for (const CovariateCell& cell : in_.covariateCells) {
            if (cell.row < 1 || cell.row > rows_ || cell.col < 0 || cell.col >= cols_ || cell.covariate < 0 ||
                cell.covariate >= static_cast<int>(in_.covariateNames.size()))
                continue;
            covariates_.cellsOfRow[static_cast<size_t>(cell.row)].push_back(cell);
            fixedDesign_[static_cast<size_t>(cell.row - 1) * cols_ + cell.col] = 0;
            if (rowUsed[static_cast<size_t>(cell.row)]) covariateColumn[static_cast<size_t>(cell.col)] = true;
        }
        const size_t Y = static_cast<size_t>(std::max(in_.years, 0));
        covariates_.yearAffected.assign(Y, false);
        covariates_.intervalAffected.assign(Y, false);
        for (int p = 0; p < kParamCount; ++p) {
            const auto& row = in_.pim[static_cast<size_t>(p)];
            for (size_t t = 0; t < row.size() && t < Y; ++t) {
                const int k = row[t];
                if (k == 0 || covariates_.cellsOfRow[static_cast<size_t>(k)].empty()) continue;
                covariates_.entries.push_back({p, static_cast<int>(t), k});
                if (p < PiOrAlpha) covariates_.intervalAffected[t] = true;
                else if (p > PiOrAlpha) covariates_.yearAffected[t] = true;
            }
        }
    }
    for (int j = 0; j < cols_; ++j) {
        const bool used = covariateColumn[static_cast<size_t>(j)] ||
                          std::any_of(usedRows_.begin(), usedRows_.end(), [&](int k) { return design(k, j) != 0; });
        if (used) usedColumns_.push_back(j);
    }
}

double Model::linearPredictor(int row, const std::vector<double>& beta) const {
    if (row < 1 || row > rows_) return 0;
    double eta = 0;
    for (int j = 0; j < cols_ && j < static_cast<int>(beta.size()); ++j) {
        const double x = design(row, j);
        if (x != 0) eta += x * beta[static_cast<size_t>(j)];
    }
    return eta;
}

double Model::realValue(int p, int t, const std::vector<double>& beta) const {
    if (p < 0 || p >= kParamCount) return 0;
    const auto& row = in_.pim[static_cast<size_t>(p)];
    if (t < 0 || t >= static_cast<int>(row.size())) return 0;
    const int k = row[static_cast<size_t>(t)];
    return k == 0 ? 0.0 : invLogit(linearPredictor(k, beta));
}

RealTable Model::reals(const std::vector<double>& beta) const { return paramsFromBeta(*this, beta).v; }

RealTable Model::realsAtZero() const {
    RealTable r;
    for (int p = 0; p < kParamCount; ++p)
        for (int k : in_.pim[static_cast<size_t>(p)]) r[static_cast<size_t>(p)].push_back(k == 0 ? 0.0 : 0.5);
    return r;
}

namespace {

std::vector<std::vector<double>> probabilitiesOf(const EngineInput& in, const Params<double>& par) {
    const Terms<double> terms = makeTerms(par, in.years);
    std::vector<std::vector<double>> out;
    out.reserve(in.cohorts.size());
    for (const CohortLine& c : in.cohorts) {
        std::vector<double> p;
        if (!lineProbabilities(c, terms, par, in.years, in.type, p)) p.assign(c.cells.size(), 0.0);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

std::vector<std::vector<double>> Model::cellProbabilities(const RealTable& reals) const {
    return probabilitiesOf(in_, paramsFromTable<double>(reals));
}

std::vector<std::vector<double>> Model::cellProbabilities(const std::vector<double>& beta) const {
    return probabilitiesOf(in_, paramsFromBeta(*this, beta));
}

std::vector<std::vector<bool>> Model::structuralZeros() const {
    const auto probabilities = cellProbabilities(realsAtZero());
    std::vector<std::vector<bool>> zeros;
    zeros.reserve(probabilities.size());
    for (const auto& line : probabilities) {
        std::vector<bool> z(line.size());
        for (size_t k = 0; k < line.size(); ++k) z[k] = !(line[k] > 0);
        zeros.push_back(std::move(z));
    }
    return zeros;
}

double Model::logLikelihood(const RealTable& reals) const {
    return logLikelihoodOf(in_, paramsFromTable<double>(reals));
}

double Model::logLikelihood(const std::vector<double>& beta) const {
    if (covariates_.entries.empty()) return logLikelihoodOf(in_, paramsFromBeta(*this, beta));
    const LineEffects<double> fx = lineEffectsAt(*this, beta);
    return logLikelihoodOf(in_, paramsFromBeta(*this, beta), &fx);
}

std::vector<double> Model::historyProbabilities(const RealTable& reals) const {
    const Params<double> par = paramsFromTable<double>(reals);
    const Terms<double> terms = makeTerms(par, in_.years);
    const std::vector<PairTerms<double>> pairs = makePairTerms(terms);
    std::vector<double> out;
    out.reserve(in_.histories.size());
    for (const HistoryLine& h : in_.histories) {
        const HistoryValue<double> v = historyValue(in_, h, terms, pairs, par);
        out.push_back(v.defined ? v.p * std::exp(v.logScale) : std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}

std::string Model::historyUndefinedReason(int line, const RealTable& reals) const {
    if (line < 0 || line >= static_cast<int>(in_.histories.size())) return {};
    const HistoryLine& h = in_.histories[static_cast<size_t>(line)];
    if (static_cast<int>(h.years.size()) != in_.years)
        return "the line has " + std::to_string(h.years.size()) + " years where " + std::to_string(in_.years) +
               " are expected";
    const Params<double> par = paramsFromTable<double>(reals);
    const Terms<double> terms = makeTerms(par, in_.years);
    const std::vector<PairTerms<double>> pairs = makePairTerms(terms);
    if (historyValue(in_, h, terms, pairs, par).defined) return {};
    // The year whose denominator is 0: the first sighting's in the full form; in the restricted
    // form any sighting's.
    for (int j = 1; j <= in_.years; ++j) {
        const int code = h.years[static_cast<size_t>(j - 1)];
        if (code == O00) continue;
        const YearTerms<double>& y = terms.year[static_cast<size_t>(j - 1)];
        const std::string year = std::to_string(j);
        if (pairHasCalf(code) && !(y.cB > 0))
            return "a breeder can never be seen with her calf in year " + year +
                   " (on each occasion the capture or the calf-detection probability is fixed at 0)";
        if (!(y.seenB > 0))
            return "a breeder can never be seen in year " + year + " (P1-C and P2-C of year " + year +
                   " are fixed at 0), so the chance that a female seen then is a breeder has a zero denominator";
        if (!pairHasCalf(code) && !(y.nN > 0))
            return "a non-breeder can never be seen in year " + year + " (P1-N and P2-N of year " + year +
                   " are fixed at 0), so the chance that a female seen then without a calf is a breeder has a "
                   "zero denominator";
        if (in_.historyForm == HistoryForm::Full) break;
    }
    return "the probability of this history has a zero denominator";
}

std::string Model::undefinedReason(int line, const RealTable& reals) const {
    if (line < 0 || line >= static_cast<int>(in_.cohorts.size())) return {};
    const CohortLine& c = in_.cohorts[static_cast<size_t>(line)];
    const int count = expectedCells(c, in_.years, in_.type);
    if (count == 0) return "the line does not belong to data of this kind and number of years";
    if (static_cast<int>(c.cells.size()) != count)
        return "the line has " + std::to_string(c.cells.size()) + " cells where " + std::to_string(count) +
               " are expected";
    const Params<double> par = paramsFromTable<double>(reals);
    const Terms<double> terms = makeTerms(par, in_.years);
    std::vector<double> p;
    if (lineProbabilities(c, terms, par, in_.years, in_.type, p)) return {};
    const YearTerms<double>& y = terms.year[static_cast<size_t>(c.year - 1)];
    const std::string year = std::to_string(c.year);
    if (!(y.seenB > 0) && (c.kind == LineKind::Recapture || c.kind == LineKind::WithinAll))
        return "a breeder can never be seen in year " + year + " (P1-C and P2-C of year " + year +
               " are fixed at 0), so the chance that a female seen then is a breeder has a zero denominator";
    if (!(y.cB > 0) && c.kind == LineKind::WithinBreeder)
        return "a breeder can never be seen with her calf in year " + year +
               " (on each occasion the capture or the calf-detection probability is fixed at 0), so the "
               "probabilities of this line have a zero denominator";
    if (!(y.nN > 0))
        return "a non-breeder can never be seen in year " + year + " (P1-N and P2-N of year " + year +
               " are fixed at 0), so the probabilities of this line have a zero denominator";
    return "the probabilities of this line have a zero denominator";
}

// Records ln L at x (the used coefficients) on the scratch tape: the used coefficients are its
// first K nodes. The tape is kept for replays only where ln L is a finite function of them.
double Model::record(const std::vector<double>& x) const {
    Tape& tape = scratch_.tape;
    tape.clear();
    scratch_.recorded = false;
    std::vector<TapeVar> b(static_cast<size_t>(cols_));
    for (size_t j = 0; j < usedColumns_.size(); ++j)
        b[static_cast<size_t>(usedColumns_[j])] = TapeVar(x[j], tape.variable(x[j]), &tape);
    // One value and one complement per used design row; entries that share a row share them.
    std::vector<TapeVar> theta(static_cast<size_t>(rows_) + 1, TapeVar(0.0));
    std::vector<TapeVar> comp(static_cast<size_t>(rows_) + 1, TapeVar(1.0));
    for (int k : usedRows_) {
        TapeVar eta(0.0);
        for (int col : usedColumns_) {
            const double d = design(k, col);
            if (d != 0) eta += TapeVar(d) * b[static_cast<size_t>(col)];
        }
        theta[static_cast<size_t>(k)] = invLogit(eta);
        comp[static_cast<size_t>(k)] = complementOf(theta[static_cast<size_t>(k)], eta);
    }
    Params<TapeVar> par;
    for (int p = 0; p < kParamCount; ++p)
        for (int k : in_.pim[static_cast<size_t>(p)]) {
            par.v[static_cast<size_t>(p)].push_back(theta[static_cast<size_t>(k)]);
            par.c[static_cast<size_t>(p)].push_back(comp[static_cast<size_t>(k)]);
        }

    LineEffects<TapeVar> fx;
    if (!covariates_.entries.empty()) {
        fx.layout = &covariates_;
        fx.beta.assign(b.begin(), b.end());
        fx.baseEta.assign(static_cast<size_t>(rows_) + 1, TapeVar(0.0));
        for (int k : usedRows_) {
            if (covariates_.cellsOfRow[static_cast<size_t>(k)].empty()) continue;
            TapeVar eta(0.0);
            for (int col : usedColumns_) {
                const double d = fixedDesign(k, col);
                if (d != 0) eta += TapeVar(d) * b[static_cast<size_t>(col)];
            }
            fx.baseEta[static_cast<size_t>(k)] = eta;
        }
    }
    const TapeVar L = logLikelihoodOf(in_, par, covariates_.entries.empty() ? nullptr : &fx);
    scratch_.thetaNodes.assign(usedRows_.size(), -1);
    for (size_t r = 0; r < usedRows_.size(); ++r) scratch_.thetaNodes[r] = theta[static_cast<size_t>(usedRows_[r])].i;
    scratch_.out = L.i;
    scratch_.recorded = L.isVariable() && std::isfinite(L.v);
    return L.v;
}

LogLikDerivatives Model::derivatives(const std::vector<double>& beta, bool withHessian) const {
    LogLikDerivatives out;
    const size_t K = usedColumns_.size();
    Tape& tape = scratch_.tape;
    std::vector<double>& x = scratch_.x;
    x.resize(K);
    for (size_t j = 0; j < K; ++j) {
        const int col = usedColumns_[j];
        x[j] = col < static_cast<int>(beta.size()) ? beta[static_cast<size_t>(col)] : 0.0;
    }
    // The tape and its adjoints are kept from the last call: asked again at the same point (for
    // the Hessian of an accepted step), only the Hessian is new. At another point the tape is
    // replayed, and recorded anew where the replay fails.
    std::vector<double>& adj = scratch_.adj;
    if (!(scratch_.recorded && scratch_.current && scratch_.at == x)) {
        scratch_.current = false;
        if (scratch_.recorded && tape.replay(x.data(), K)) out.value = tape.value(scratch_.out);
        else out.value = record(x);
        if (!scratch_.recorded || !std::isfinite(out.value)) {
            if (!std::isfinite(out.value)) return out;
            out.gradient.assign(K, 0.0);
            out.rowGradient.assign(usedRows_.size(), 0.0);
            if (withHessian) out.hessian.assign(K * K, 0.0);
            return out;
        }
        tape.adjoints(scratch_.out, adj);
        scratch_.at = x;
        scratch_.current = true;
    } else {
        out.value = tape.value(scratch_.out);
    }
    out.gradient.assign(K, 0.0);
    out.rowGradient.assign(usedRows_.size(), 0.0);
    if (withHessian) out.hessian.assign(K * K, 0.0);
    for (size_t j = 0; j < K; ++j) out.gradient[j] = adj[j];
    // The adjoint of a row's theta node sums every path through theta and its complement.
    for (size_t r = 0; r < usedRows_.size(); ++r) {
        const int t = scratch_.thetaNodes[r];
        if (t >= 0) out.rowGradient[r] = adj[static_cast<size_t>(t)];
    }
    if (!withHessian) return out;

    // The used coefficients are the tape's first K nodes; their columns of the Hessian are
    // found kLanes at a time.
    constexpr int kLanes = 8;
    for (size_t j0 = 0; j0 < K; j0 += kLanes) {
        const int count = static_cast<int>(std::min<size_t>(kLanes, K - j0));
        tape.hessianTimesUnits<kLanes>(scratch_.out, adj, static_cast<int>(K), static_cast<int>(j0), count, scratch_.dot,
                                       scratch_.adjDot);
        for (int l = 0; l < count; ++l)
            for (size_t i = 0; i < K; ++i)
                out.hessian[i * K + j0 + static_cast<size_t>(l)] = scratch_.adjDot[i * kLanes + static_cast<size_t>(l)];
    }
    for (size_t i = 0; i < K; ++i)
        for (size_t j = i + 1; j < K; ++j) {
            const double m = 0.5 * (out.hessian[i * K + j] + out.hessian[j * K + i]);
            out.hessian[i * K + j] = out.hessian[j * K + i] = m;
        }
    return out;
}

HistoryRates Model::historyRates(int line, const std::vector<double>& beta) const {
    HistoryRates out;
    if (line < 0 || line >= static_cast<int>(in_.histories.size())) {
        out.defined = false;
        return out;
    }
    const HistoryLine& h = in_.histories[static_cast<size_t>(line)];
    const int years = in_.years;
    if (static_cast<int>(h.years.size()) != years) {
        out.defined = false;
        return out;
    }
    Params<double> par = paramsFromBeta(*this, beta);
    Terms<double> terms = makeTerms(par, years);
    std::vector<PairTerms<double>> pairs = makePairTerms(terms);
    // A line with individual covariates: its own reals and the terms they change, as its
    // likelihood makes them.
    if (!covariates_.entries.empty() && h.covariates.size() == in_.covariateNames.size() * h.years.size()) {
        const LineEffects<double> fx = lineEffectsAt(*this, beta);
        Params<double> linePar;
        Terms<double> lineT;
        std::vector<PairTerms<double>> lineP;
        lineTerms(in_, h, fx, par, terms, pairs, linePar, lineT, lineP);
        par = std::move(linePar);
        terms = std::move(lineT);
        pairs = std::move(lineP);
    }
    out.emission.resize(static_cast<size_t>(years));
    for (int j = 0; j < years; ++j) {
        const size_t c = h.years[static_cast<size_t>(j)];
        out.emission[static_cast<size_t>(j)] = {pairs[static_cast<size_t>(j)].b[c], pairs[static_cast<size_t>(j)].n[c]};
    }
    out.moves.resize(static_cast<size_t>(std::max(years - 1, 0)));
    for (int t = 0; t + 1 < years; ++t) {
        const IntervalTerms<double>& s = terms.interval[static_cast<size_t>(t)];
        out.moves[static_cast<size_t>(t)] = {s.bb, s.bn, s.nb, s.nn, s.deadB, s.deadN};
    }
    int f = 0;
    while (f < years && h.years[static_cast<size_t>(f)] == O00) ++f;
    if (f >= years) {
        out.defined = false;
        return out;
    }
    int l = years - 1;
    while (l > f && h.years[static_cast<size_t>(l)] == O00) --l;
    out.first = f;
    out.last = l;
    // The state at the first sighting, as the full-history likelihood conditions it.
    const size_t fe = static_cast<size_t>(f);
    const int code = h.years[fe];
    const YearTerms<double>& y = terms.year[fe];
    const auto& e = out.emission[fe];
    const double split = par.v[PiOrAlpha].size() > fe ? par.v[PiOrAlpha][fe] : 0.0;
    const double rest = par.c[PiOrAlpha].size() > fe ? par.c[PiOrAlpha][fe] : 1.0;
    if (in_.type == DataType::Standard) {
        if (pairHasCalf(code)) {
            if (y.cB > 0) out.start = {e[0] / y.cB, 0.0};
            else out.defined = false;
        } else if (f + 1 == years) {
            out.startKnown = false;
        } else {
            if (split != 0) {
                if (y.nB > 0) out.start[0] = split * e[0] / y.nB;
                else out.defined = false;
            }
            if (y.nN > 0) out.start[1] = rest * e[1] / y.nN;
            else out.defined = false;
        }
    } else {
        if (split != 0) {
            if (y.seenB > 0) out.start[0] = split * e[0] / y.seenB;
            else out.defined = false;
        }
        if (!pairHasCalf(code)) {
            if (y.nN > 0) out.start[1] = rest * e[1] / y.nN;
            else out.defined = false;
        }
    }
    return out;
}

}  // namespace kv::fit
