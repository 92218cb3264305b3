// The derived quantities: their values against independent arithmetic, the layout (by entry or
// once), the delta-method SE against finite differences, inputs without a standard error, the
// interval scales, the bootstrap percentiles and the listing section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "enginefiles/listing.h"
#include "fitter/derived.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/listing_writer.h"
#include "fitter/model.h"
#include "model_fixtures.h"
#include "simulated_input.h"

namespace kv::fit {
namespace {

// A converged fit at beta with the given covariance (identity when empty): its reals as the fit
// lists them, every one free and estimable.
FitResult pointFit(const Model& model, const std::vector<double>& beta, std::vector<double> cov = {}) {
    FitResult f;
    // The verdict has to be set by hand because no optimizer runs here, and derivedQuantities is
    // expected to give an empty list for a fit stopped at MaxEvaluations.
    f.verdict = Verdict::Converged;
    f.beta = beta;
    // K counts the columns the model uses, which can be fewer than beta has. The covariance is K
    // by K, stored by rows in the order of usedColumns, so a caller's matrix must have that size
    // and order.
    const size_t K = model.usedColumns().size();
    if (cov.empty()) {
        cov.assign(K * K, 0.0);
        for (size_t j = 0; j < K; ++j) cov[j * K + j] = 1.0;
    }
    f.covariance = std::move(cov);
    const EngineInput& in = model.input();
    for (int p = 0; p < kParamCount; ++p)
        for (size_t t = 0; t < in.pim[static_cast<size_t>(p)].size(); ++t) {
            RealEstimate r;
            r.param = p;
            r.entry = static_cast<int>(t);
            r.designRow = in.pim[static_cast<size_t>(p)][t];
            // Design rows are numbered from 1, and a PIM entry of 0 means the real is fixed at 0.
            // Such an entry has no linear predictor, so its value is set without calling the
            // model.
            r.fixed = r.designRow == 0;
            r.value = r.fixed ? 0.0 : invLogit(model.linearPredictor(r.designRow, beta));
            f.reals.push_back(r);
        }
    return f;
}

// Real parameter values for the hand-made inputs: every entry different.
double rate(int p, int t) { return 0.2 + 0.05 * p + 0.1 * t; }

// Y years, every entry its own identity column, reals at rate(p, t).
struct Handmade {
    EngineInput in;
    std::vector<double> beta;
};
// Builds the input twice. The first, with one column, only supplies PIMs of the right lengths for
// numberEveryEntry to number, and that call returns the column count K. The second is made with K
// columns and takes over the numbered PIMs. The lambda finishes before its result is assigned, so
// it can still read the old h.in.
Handmade handmade(int years, DataType type) {
    Handmade h;
    h.in = testing::makeInput(years, type, 1);
    const int K = testing::numberEveryEntry(h.in);
    h.in = [&] {
        EngineInput in = testing::makeInput(years, type, K);
        in.pim = h.in.pim;
        return in;
    }();
    h.beta.assign(static_cast<size_t>(K), 0.0);
    for (int p = 0; p < kParamCount; ++p)
        for (size_t t = 0; t < h.in.pim[static_cast<size_t>(p)].size(); ++t) {
            const int row = h.in.pim[static_cast<size_t>(p)][t];
            // With an identity design, row r reads beta[r - 1], so storing the logit there makes
            // the real equal to rate(p, t). For p = 2 and t = 1 that is 0.4, stored as about
            // -0.405. Rows of 0 are skipped, since they have no column and would index before the
            // start.
            if (row > 0) h.beta[static_cast<size_t>(row - 1)] = testing::logit(rate(p, static_cast<int>(t)));
        }
    return h;
}

// The breeder share of the stationary distribution of T by power iteration, apart from the
// closed form the Engine uses.
double powerIterationShare(double sb, double sn, double cc, double nc) {
    double vb = 0.5, vn = 0.5;
    for (int k = 0; k < 2000; ++k) {
        // Both new shares are computed from the old vb and vn before either is overwritten. With
        // both survivals 0.9, cc 0.2 and nc 0.5, the first pass gives b = 0.315 and n = 0.585, a
        // share of 0.35, on the way to 0.5 / 1.3 = 0.385.
        const double b = vb * sb * cc + vn * sn * nc, n = vb * sb * (1 - cc) + vn * sn * (1 - nc);
        // Dividing by b + n keeps the shares summing to 1. Without it, survival below 1 would
        // shrink both towards zero over 2000 passes and the final share would be lost.
        vb = b / (b + n);
        vn = n / (b + n);
    }
    return vb;
}

// The value a quantity must have at position t (0-based), from the reals at beta (an identity
// design).
double expected(const EngineInput& in, const std::vector<double>& beta, const std::string& name, int t) {
    auto r = [&](int p) {
        const int row = in.pim[static_cast<size_t>(p)][static_cast<size_t>(t)];
        return row == 0 ? 0.0 : 1 / (1 + std::exp(-beta[static_cast<size_t>(row - 1)]));
    };
    // A breeder that breeds again at once has an interval of 1, and one that does not waits 1 /
    // PSI-NC further years on average. With PSI-CC 0 and PSI-NC 0.25 that gives 1 + 1 / 0.25 = 5.
    if (name == "calving_interval") return 1 + (1 - r(PsiCC)) / r(PsiNC);
    if (name == "breeding_proportion") {
        // The test compares PIM indices, not values: the same row means the same survival
        // parameter. A common survival scales both states alike and cancels from the shares, which
        // leaves the two-state closed form.
        if (in.pim[SrvC][static_cast<size_t>(t)] == in.pim[SrvN][static_cast<size_t>(t)])
            return r(PsiNC) / (1 - r(PsiCC) + r(PsiNC));
        return powerIterationShare(r(SrvC), r(SrvN), r(PsiCC), r(PsiNC));
    }
    if (name == "detection_breeder") return 1 - (1 - r(P1C)) * (1 - r(P2C));
    if (name == "detection_nonbreeder") return 1 - (1 - r(P1N)) * (1 - r(P2N));
    // The chance that a calf is seen at least once, given that the breeder is detected at least
    // once. With P1-C 0.5, P2-C 0.4 and calf probabilities 0.8 and 0.5, the numerator is 1 - 0.6 *
    // 0.8 = 0.52, the denominator is 0.7 and the result about 0.743.
    if (name == "calf_seen") return (1 - (1 - r(P1C) * r(Dlt1C)) * (1 - r(P2C) * r(Dlt2C))) / (1 - (1 - r(P1C)) * (1 - r(P2C)));
    if (name == "survival_breeder") return r(SrvC);
    if (name == "survival_nonbreeder") return r(SrvN);
    // A quantity with no formula here fails the test by name, so a newly added one cannot pass
    // unchecked.
    ADD_FAILURE() << name;
    return 0;
}

TEST(Derived, ValuesFollowTheirFormulasAndTheMeansAverageThem) {
    struct Case {
        const char* what;
        DataType type;
        bool sharedSurvival;  // SRV-N takes SRV-C's indices: the breeding proportion's plain form
    };
    const Case cases[] = {
        {"standard, unequal survival (eigenvector)", DataType::Standard, false},
        {"standard, shared survival", DataType::Standard, true},
        {"no-known-non-breeders", DataType::NoKnownNonBreeders, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handmade h = handmade(4, c.type);
        // Only the indices change. The former SRV-N coefficients stay in beta but no entry refers
        // to them, so the model uses fewer columns than beta has elements.
        if (c.sharedSurvival) h.in.pim[SrvN] = h.in.pim[SrvC];
        const Model model(h.in);
        const FitResult fit = pointFit(model, h.beta);
        const std::vector<DerivedEstimate> d = derivedQuantities(model, fit);
        const std::vector<double> values = derivedValues(model, h.beta);
        ASSERT_EQ(values.size(), d.size());
        std::map<std::string, std::vector<double>> byName;
        std::map<std::string, int> seen;
        for (size_t i = 0; i < d.size(); ++i) {
            const std::string name = derivedName(d[i]);
            // derivedValues and derivedQuantities must agree position by position, and exactly.
            // The finite-difference check further down pairs the two lists by index alone.
            EXPECT_EQ(values[i], d[i].value) << name;
            ++seen[name];
            if (d[i].mean) continue;
            // Entry 0 marks a quantity given once. Numbered entries count from 1, hence the - 1
            // when expected is called.
            ASSERT_GT(d[i].entry, 0) << name << ": every entry differs, none is given once";
            const double want = expected(h.in, h.beta, name, d[i].entry - 1);
            EXPECT_NEAR(d[i].value, want, 1e-12) << name << " " << d[i].entry;
            byName[name].push_back(want);
            // The eigenvector flag belongs to the breeding proportion alone, and only where the
            // two survivals are separate parameters. It must follow the same choice that expected
            // makes.
            EXPECT_EQ(d[i].eigenvector, name == "breeding_proportion" && !c.sharedSurvival) << name;
        }
        // Four years have three intervals between them but four occasions, so the transition
        // quantities have 3 entries and the detection ones 4. The means are counted under their
        // own names and do not add to these.
        for (const char* name : {"calving_interval", "breeding_proportion"}) EXPECT_EQ(seen[name], 3) << name;
        for (const char* name : {"detection_breeder", "detection_nonbreeder", "calf_seen"}) EXPECT_EQ(seen[name], 4);
        // Means: arithmetic over the entries; geometric for survival.
        for (const DerivedEstimate& e : d) {
            if (!e.mean) continue;
            // Drops the five characters of "mean_" to get the name that expected and byName use.
            const std::string name = derivedName(e).substr(5);
            double want = 0;
            if (name.rfind("survival", 0) == 0) {
                double logSum = 0;
                // Survival multiplies over years, so its mean must preserve the product. Rates of
                // 0.4, 0.5 and 0.625 multiply to 0.125 and give 0.5, where the arithmetic mean
                // would be about 0.508. The 3 is the number of intervals in handmade(4).
                for (int t = 0; t < 3; ++t) logSum += std::log(expected(h.in, h.beta, name, t));
                want = std::exp(logSum / 3);
            } else {
                for (double v : byName[name]) want += v;
                want /= static_cast<double>(byName[name].size());
            }
            EXPECT_NEAR(e.value, want, 1e-12) << derivedName(e);
        }
        EXPECT_EQ(seen["mean_survival_breeder"], 1);
        EXPECT_EQ(seen["mean_survival_nonbreeder"], 1);
    }
}

TEST(Derived, GivenOnceWhereTheInputsAreTheSameParametersEveryYear) {
    struct Case {
        const char* what;
        bool psiByInterval, captureByYear;
        int calvingEntries, detectionEntries;  // 0: given once
    };
    const Case cases[] = {
        {"constant rates", false, false, 0, 0},
        {"PSI-NC by interval", true, false, 4, 0},
        {"capture by year", false, true, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineInput in = testing::makeInput(5, DataType::Standard, 1);
        testing::matchSimulation(in);
        int K = in.designCols;
        // The loop starts at 1, so the first interval keeps the column it had and the others get
        // new ones. Five years have four intervals, so calving_interval must then appear with
        // entries 1 to 4.
        if (c.psiByInterval)
            for (int t = 1; t < 4; ++t) in.pim[PsiNC][static_cast<size_t>(t)] = ++K;
        if (c.captureByYear)
            for (int t = 1; t < 5; ++t) in.pim[P1C][static_cast<size_t>(t)] = ++K;
        // The added indices go beyond the columns of the first input, so an input with K columns
        // is made and only the PIMs are carried over.
        EngineInput sized = testing::makeInput(5, DataType::Standard, K);
        sized.pim = in.pim;
        const Model model(sized);
        // Every coefficient is 0.3, so all free reals equal about 0.574 whichever column they use.
        // The layout therefore has to come from which parameters the entries share, not from equal
        // values.
        const std::vector<DerivedEstimate> d = derivedQuantities(model, pointFit(model, std::vector<double>(static_cast<size_t>(K), 0.3)));
        auto entries = [&](const std::string& name) {
            std::vector<int> out;
            for (const DerivedEstimate& e : d)
                if (derivedName(e) == name) out.push_back(e.entry);
            return out;
        };
        // Turns the case's number into the expected entry list: 0 becomes {0}, given once, and 4
        // becomes {1, 2, 3, 4}.
        auto expect = [](int n) {
            if (n == 0) return std::vector<int>{0};
            std::vector<int> v;
            for (int t = 1; t <= n; ++t) v.push_back(t);
            return v;
        };
        EXPECT_EQ(entries("calving_interval"), expect(c.calvingEntries));
        EXPECT_EQ(entries("breeding_proportion"), expect(c.calvingEntries));
        EXPECT_EQ(entries("detection_breeder"), expect(c.detectionEntries));
        EXPECT_EQ(entries("calf_seen"), expect(c.detectionEntries));
        // Non-breeder detection does not use P1-C, so it must still be given once when only P1-C
        // varies by year.
        EXPECT_EQ(entries("detection_nonbreeder"), expect(0));
        // Each mean is present once with entry 0 in every case, even where the quantity itself is
        // given once.
        for (const char* mean : {"mean_calving_interval", "mean_breeding_proportion", "mean_detection_breeder",
                                 "mean_detection_nonbreeder", "mean_calf_seen", "mean_survival_breeder",
                                 "mean_survival_nonbreeder"})
            EXPECT_EQ(entries(mean), std::vector<int>{0}) << mean;
    }
}

// Central differences of the values, then sqrt(g' cov g): the delta method's SE without its
// exact gradient.
std::vector<double> finiteDifferenceSE(const Model& model, const std::vector<double>& beta,
                                       const std::vector<double>& cov) {
    const auto& used = model.usedColumns();
    const size_t K = used.size(), n = derivedValues(model, beta).size();
    std::vector<std::vector<double>> g(n, std::vector<double>(K));
    for (size_t j = 0; j < K; ++j) {
        // The error of a central difference falls with h squared, about 1e-10 here, while rounding
        // is divided by h and adds about 1e-11. Both are far below the test's 1e-6 tolerance; a
        // much smaller step would let rounding take over.
        const double h = 1e-5;
        std::vector<double> up = beta, down = beta;
        // used[j] is the place in beta, while j is the place in the gradient and the covariance.
        // The two differ as soon as a column is unused.
        up[static_cast<size_t>(used[j])] += h;
        down[static_cast<size_t>(used[j])] -= h;
        const std::vector<double> a = derivedValues(model, up), b = derivedValues(model, down);
        for (size_t i = 0; i < n; ++i) g[i][j] = (a[i] - b[i]) / (2 * h);
    }
    std::vector<double> se(n);
    for (size_t i = 0; i < n; ++i) {
        double v = 0;
        for (size_t a = 0; a < K; ++a)
            for (size_t b = 0; b < K; ++b) v += g[i][a] * cov[a * K + b] * g[i][b];
        // Rounding can leave a variance that should be zero slightly negative, and its square root
        // would be NaN.
        se[i] = std::sqrt(std::max(v, 0.0));
    }
    return se;
}

TEST(Derived, DeltaMethodSEAgreesWithFiniteDifferences) {
    // Fitted simulated data (the fit's own covariance) with PSI-NC by interval and the
    // survivals apart (the eigenvector form), then points away from the estimate.
    SimulationParameters rates;
    rates.years = 5;
    rates.breeders = 1500;
    rates.nonBreeders = 1500;
    for (DataType type : {DataType::Standard, DataType::NoKnownNonBreeders}) {
        SCOPED_TRACE(type == DataType::Standard ? "standard" : "no-known-non-breeders");
        EngineInput in = testing::simulatedInput(rates, type, 3);
        testing::matchSimulation(in);
        int K = in.designCols;
        // SRV-N gets one new column shared by all four intervals. Having an index other than
        // SRV-C's is enough to call for the eigenvector form.
        in.pim[SrvN].assign(4, ++K);
        for (int t = 1; t < 4; ++t) in.pim[PsiNC][static_cast<size_t>(t)] = ++K;
        // The simulated counts already sit in this input, so the design is rebuilt in place as a K
        // by K identity. Rows, columns, design and starting values must all be resized together to
        // match the new indices.
        in.designRows = in.designCols = K;
        in.design.assign(static_cast<size_t>(K * K), 0.0);
        for (int i = 0; i < K; ++i) in.design[static_cast<size_t>(i * K + i)] = 1.0;
        in.initialBeta.assign(static_cast<size_t>(K), 0.0);
        const Model model(in);
        FitOptions options{in.novar, in.maxfn, in.nsig};
        options.profile = FitOptions::Profile::Off;
        const FitResult fit = fitModel(in, model, options);
        ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
        std::mt19937_64 g(5);
        std::normal_distribution<double> shift(0.0, 0.4);
        for (int point = 0; point < 4; ++point) {
            SCOPED_TRACE(point);
            std::vector<double> beta = fit.beta;
            // Point 0 is the estimate itself. The generator is declared outside the loop, so
            // points 1 to 3 get different shifts, and its fixed seed restarts the sequence for
            // each data type.
            if (point > 0)
                for (double& b : beta) b += shift(g);
            // The covariance is not recomputed at the shifted beta. Both SEs use the same matrix,
            // so what is compared is the gradient.
            const FitResult at = pointFit(model, beta, fit.covariance);
            const std::vector<DerivedEstimate> d = derivedQuantities(model, at);
            const std::vector<double> fd = finiteDifferenceSE(model, beta, fit.covariance);
            ASSERT_EQ(d.size(), fd.size());
            int compared = 0;
            for (size_t i = 0; i < d.size(); ++i) {
                ASSERT_TRUE(d[i].hasSE) << derivedName(d[i]) << ": " << d[i].reason;
                // The tolerance is absolute up to an SE of 1 and relative above it: an SE of 20
                // may differ by 2e-5.
                EXPECT_NEAR(d[i].se, fd[i], 1e-6 * std::max(1.0, fd[i])) << derivedName(d[i]) << " " << d[i].entry;
                compared += d[i].eigenvector;
            }
            EXPECT_GT(compared, 0);  // the eigenvector form was among them
        }
    }
}

TEST(Derived, InputsWithoutAStandardErrorLeaveTheQuantityWithoutOne) {
    Handmade h = handmade(3, DataType::Standard);
    h.in.pim[PsiCC] = {0, 0};  // fixed at 0: a constant, not a reason
    // PSI-NC 2 estimated at 0 (2.5e-68, digits a fit may leave there): no finite calving interval.
    h.beta[static_cast<size_t>(h.in.pim[PsiNC][1] - 1)] = -155;
    const Model model(h.in);
    FitResult fit = pointFit(model, h.beta);
    // Returns a reference, so the marks set below change fit.reals itself. Here t counts from 0
    // while the reasons count from 1: real(PsiNC, 1) is the one reported as PSI-NC 2.
    auto real = [&](int p, int t) -> RealEstimate& {
        for (RealEstimate& r : fit.reals)
            if (r.param == p && r.entry == t) return r;
        throw std::logic_error("no such real");
    };
    // PSI-NC 2 now has two troubles. The calving interval must name the missing finite value,
    // while the breeding proportion, which stays finite, must name the boundary.
    real(PsiNC, 1).atBoundary = true;
    real(P1N, 0).estimable = false;
    const std::vector<DerivedEstimate> d = derivedQuantities(model, fit);
    struct Expect {
        std::string name;
        int entry;
        std::string reason;  // empty: has an SE
    };
    const Expect expects[] = {
        {"calving_interval", 1, ""},
        {"calving_interval", 2, "PSI-NC 2 at 0: no finite calving interval"},
        {"mean_calving_interval", 0, "PSI-NC 2 at 0: no finite calving interval"},
        {"breeding_proportion", 1, ""},
        {"breeding_proportion", 2, "PSI-NC 2 at boundary"},
        {"detection_nonbreeder", 1, "P1-N 1 not estimable"},
        {"detection_nonbreeder", 2, ""},
        {"mean_detection_nonbreeder", 0, "P1-N 1 not estimable"},
        {"detection_breeder", 1, ""},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name + " " + std::to_string(e.entry));
        const auto it = std::find_if(d.begin(), d.end(),
                                     [&](const DerivedEstimate& x) { return derivedName(x) == e.name && x.entry == e.entry; });
        ASSERT_NE(it, d.end());
        EXPECT_EQ(it->reason, e.reason);
        // A fixed input is reported apart from the reason, and also where there is an SE:
        // calving_interval 1 has one and still lists PSI-CC.
        EXPECT_EQ(it->fixedInputs, e.name.find("calving") != std::string::npos || e.name == "breeding_proportion"
                                       ? "PSI-CC fixed at 0"
                                       : "");
        EXPECT_EQ(it->hasSE, e.reason.empty());
        // Lacking an SE does not remove the value. Only the calving intervals that divide by a
        // PSI-NC at 0, and their mean, have no finite one.
        EXPECT_EQ(std::isfinite(it->value), e.reason.find("no finite") == std::string::npos);
    }

    // PSI-NC fixed at 0 reads the same way: no finite calving interval, and why.
    Handmade fixedAtZero = handmade(3, DataType::Standard);
    fixedAtZero.in.pim[PsiNC][0] = 0;
    const Model zeroModel(fixedAtZero.in);
    const std::vector<DerivedEstimate> z = derivedQuantities(zeroModel, pointFit(zeroModel, fixedAtZero.beta));
    for (const char* name : {"calving_interval", "mean_calving_interval"}) {
        const auto it = std::find_if(z.begin(), z.end(), [&](const DerivedEstimate& x) {
            return derivedName(x) == name && x.entry == (x.mean ? 0 : 1);
        });
        ASSERT_NE(it, z.end()) << name;
        EXPECT_TRUE(std::isnan(it->value)) << name;
        EXPECT_FALSE(it->hasSE) << name;
        EXPECT_EQ(it->reason, "PSI-NC 1 fixed at 0: no finite calving interval") << name;
    }

    // NOVAR: the estimates alone, an input without SE still named. A fit that did not converge:
    // nothing.
    EngineInput novarInput = h.in;
    novarInput.novar = true;
    const Model novar(novarInput);
    FitResult novarFit = pointFit(novar, h.beta);
    // pointFit would make fresh reals without the boundary and not-estimable marks, so the marked
    // ones are copied in to let the reasons be compared.
    novarFit.reals = fit.reals;
    const std::vector<DerivedEstimate> estimatesOnly = derivedQuantities(novar, novarFit);
    ASSERT_EQ(estimatesOnly.size(), d.size());
    for (size_t i = 0; i < d.size(); ++i) {
        EXPECT_FALSE(estimatesOnly[i].hasSE) << derivedName(d[i]);
        // NaN never equals itself, so two missing values need the second test to count as the
        // same.
        EXPECT_TRUE(estimatesOnly[i].value == d[i].value || (std::isnan(estimatesOnly[i].value) && std::isnan(d[i].value)));
        EXPECT_EQ(estimatesOnly[i].reason, d[i].reason);
    }
    fit.verdict = Verdict::MaxEvaluations;
    EXPECT_TRUE(derivedQuantities(model, fit).empty());
}

TEST(Derived, IntervalsKeepTheQuantityInRange) {
    // A wide covariance: on the linear scale the intervals would reach below 1 and outside [0, 1].
    for (double variance : {0.01, 4.0}) {
        SCOPED_TRACE(variance);
        const Handmade h = handmade(3, DataType::Standard);
        const Model model(h.in);
        const size_t K = h.beta.size();
        std::vector<double> cov(K * K, 0.0);
        for (size_t j = 0; j < K; ++j) cov[j * K + j] = variance;
        for (const DerivedEstimate& d : derivedQuantities(model, pointFit(model, h.beta, cov))) {
            SCOPED_TRACE(derivedName(d));
            ASSERT_TRUE(d.hasSE);
            EXPECT_LT(d.lower, d.value);
            EXPECT_GT(d.upper, d.value);
            if (d.kind == DerivedKind::CalvingInterval) {
                // The lower limit stays above 1 because the interval is formed on log(CI - 1). For
                // a CI of 1.5 with SE 0.5, the linear scale would give 0.52, while the log scale
                // gives 1 + 0.5 * exp(-1.96) = 1.07.
                EXPECT_GT(d.lower, 1.0);
                // Symmetric on the scale of log(CI - 1), half-width 1.96 SE / (CI - 1).
                const double half = 1.959963984540054 * d.se / (d.value - 1);
                EXPECT_NEAR(std::log(d.upper - 1) - std::log(d.value - 1), half, 1e-9);
                EXPECT_NEAR(std::log(d.value - 1) - std::log(d.lower - 1), half, 1e-9);
            } else {
                EXPECT_GT(d.lower, 0.0);
                EXPECT_LT(d.upper, 1.0);
                // The derivative of the logit is 1 / (v (1 - v)), which carries the SE to the
                // logit scale. For 0.8 with SE 0.2 the half-width is 2.45 and the limits about
                // 0.26 and 0.98, where the linear scale would reach 1.19.
                const double half = 1.959963984540054 * d.se / (d.value * (1 - d.value));
                EXPECT_NEAR(testing::logit(d.upper) - testing::logit(d.value), half, 1e-9);
                EXPECT_NEAR(testing::logit(d.value) - testing::logit(d.lower), half, 1e-9);
            }
        }
    }
}

TEST(Derived, BootstrapPercentiles) {
    DerivedEstimate base;
    base.value = 2.5;
    base.hasSE = true;
    base.se = 0.1;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    auto range = [](int from, int to) {
        std::vector<double> v;
        for (int k = from; k <= to; ++k) v.push_back(k);
        return v;
    };
    struct Case {
        const char* what;
        std::vector<double> values;  // one per replicate
        bool hasInterval;
        double lower, upper;
    };
    // The values are 1 to 97 and three infinities. The lower limit lies at position 0.025 * 99 =
    // 2.475 from 0, between 3 and 4, hence 3.475. The upper lies at 96.525, between 97 and the
    // first infinity, so it is infinite.
    std::vector<double> withInfinity = range(1, 100);
    withInfinity.back() = inf;
    withInfinity[98] = inf;
    withInfinity[97] = inf;
    // With the two NaNs dropped, 101 values remain. Positions 2.5 and 97.5 fall midway between 3
    // and 4 and between 98 and 99, giving 3.5 and 98.5; counting the NaNs would shift both.
    std::vector<double> withMissing = range(1, 101);
    withMissing.insert(withMissing.begin() + 3, {nan, nan});
    const Case cases[] = {
        {"1 to 101, shuffled order", {}, true, 3.5, 98.5},
        {"infinite values (no calving)", withInfinity, true, 3.475, inf},
        {"missing values left out", withMissing, true, 3.5, 98.5},
        {"one replicate", {7.0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty list in the table stands for 1 to 101 in shuffled order, which shows that the
        // replicates need not arrive sorted.
        std::vector<double> values = c.values.empty() ? range(1, 101) : c.values;
        if (c.values.empty()) std::shuffle(values.begin(), values.end(), std::mt19937_64(1));
        std::vector<std::vector<double>> replicates;
        // Each replicate is a vector with one value per derived quantity, in the order of the
        // estimates. There is one estimate here, so each has length 1.
        for (double v : values) replicates.push_back({v});
        const std::vector<DerivedEstimate> b = bootstrapDerived({base}, replicates);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_TRUE(b[0].bootstrap);
        EXPECT_EQ(b[0].value, 2.5);  // the fit's estimate
        EXPECT_EQ(b[0].hasSE, c.hasInterval);
        if (!c.hasInterval) {
            // A single replicate has no spread, so the result must say why it has no interval. The
            // limits in that case's table row are placeholders and are not compared.
            EXPECT_FALSE(b[0].reason.empty());
            continue;
        }
        EXPECT_DOUBLE_EQ(b[0].lower, c.lower);
        EXPECT_DOUBLE_EQ(b[0].upper, c.upper);
        EXPECT_EQ(std::isfinite(b[0].se), std::isfinite(c.upper));
    }
}

TEST(Derived, ListingSectionFollowsTheRealsAndTheDesktopStillReadsTheListing) {
    SimulationParameters rates;
    rates.years = 4;
    rates.breeders = 500;
    rates.nonBreeders = 500;
    EngineInput in = testing::simulatedInput(rates, DataType::Standard, 9);
    testing::matchSimulation(in);
    const Model model(in);
    FitResult fit = fitModel(in, model);
    ASSERT_EQ(fit.verdict, Verdict::Converged);
    const GofResult gof = goodnessOfFit(in, model, fit);
    const ListingHeader header{"Varnholt", "2.0", "2026-01-01 00:00:00", "modelinp.001", "modelout.001"};
    // Written while fit.derived is still empty, so the two listings differ in input only by the
    // derived quantities.
    const std::vector<std::string> without = listingLines(header, in, model, fit, gof);
    fit.derived = derivedQuantities(model, fit);
    const std::vector<std::string> with = listingLines(header, in, model, fit, gof);

    auto find = [&](const std::string& text) {
        for (size_t k = 0; k < with.size(); ++k)
            if (with[k].find(text) != std::string::npos) return static_cast<long>(k);
        return -1L;
    };
    const long reals = find("Real parameters, by PIM row"), section = find("Derived quantities:"),
               after = find("Parameters the data can estimate");
    ASSERT_GE(reals, 0);
    // find gives -1 for text that is absent. As reals is at least 0, the two strict comparisons
    // also prove that the later headings exist.
    EXPECT_LT(reals, section);
    EXPECT_LT(section, after);
    // The spaces around the name stop calving_interval from matching inside mean_calving_interval.
    // Since find returns the first match, this also requires that the name does not appear before
    // the section.
    for (const DerivedEstimate& d : fit.derived) EXPECT_GE(find("   " + derivedName(d) + " "), section) << derivedName(d);

    ListingScanner before(false), now(false);
    for (const std::string& line : without) before.addLine(line);
    for (const std::string& line : with) now.addLine(line);
    const ListingContents a = before.finish(), b = now.finish();
    EXPECT_EQ(b.statistics, a.statistics);
    // The equality above would also hold if both listings were read as .0000, so this makes sure a
    // real log-likelihood was found.
    EXPECT_NE(b.statistics.LogLikelihood, ".0000");
    EXPECT_EQ(b.modelName, a.modelName);
    EXPECT_NE(b.summary.find("calving_interval"), std::string::npos);
}

}  // namespace
}  // namespace kv::fit
