// Likelihoods with two maxima: where non-breeders never breed (PSI-NC truly 0), the converter's
// model (a survival per state, PI by year) has a second maximum with the states' roles swapped.
// The fit searches for it where it sees the signs, keeps the best, reports the other, marks the
// Wald intervals it makes unreliable and widens the profile intervals to the 95% region over both.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/textfile.h"
#include "fitter/fit.h"
#include "fitter/fit_internal.h"
#include "fitter/gof.h"
#include "fitter/listing_writer.h"
#include "fitter/model.h"
#include "fitter/results_writer.h"
#include "simulated_input.h"

namespace kv::fit {
namespace {

using ::testing::HasSubstr;

// The converter's model on standard data where no non-breeder ever breeds.
EngineInput neverBreed(int years, double females, std::uint64_t seed) {
    SimulationParameters rates;
    rates.years = years;
    rates.breeders = females;
    rates.nonBreeders = females;
    rates.phiNN = 1.0;
    EngineInput in = testing::simulatedInput(rates, DataType::Standard, seed);
    in.novar = false;
    return in;
}

FitOptions defaults(const EngineInput& in) { return FitOptions{in.novar, in.maxfn, in.nsig}; }

const RealEstimate& realOf(const FitResult& f, int p) {
    return *std::find_if(f.reals.begin(), f.reals.end(), [&](const RealEstimate& e) { return e.param == p; });
}

// Eight years of 400 + 400 females: the best maximum has SRV-C 0.763 and SRV-N 0.825, the other
// (ln L 1.17 lower) SRV-C 0.824 and SRV-N 0.773, with PI of most years near 1 - PI.
TEST(OtherMaxima, AreFoundFromTheSwappedStatesAndReported) {
    const EngineInput in = neverBreed(8, 400, 1);
    const Model model(in);
    const FitResult fit = fitModel(in, model, defaults(in));
    ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
    EXPECT_THAT(fit.peakSearchReason, HasSubstr("PSI-NC 1 at 0"));
    EXPECT_EQ(fit.peakSearchStarts, 1 + kPeakSearchStarts);

    // The best maximum: as high as the best of many starts.
    FitOptions many = defaults(in);
    many.starts = 12;
    many.seed = 5;
    many.profile = FitOptions::Profile::Off;
    many.peakSearch = false;
    const FitResult best = fitModel(in, model, many);
    EXPECT_GE(fit.logLik, best.logLik - 1e-4);

    // The other maximum: reported with its ln L, the dip between them and the reals it moves.
    ASSERT_EQ(fit.maxima.size(), 1u);
    const OtherMaximum& m = fit.maxima[0];
    EXPECT_NEAR(fit.logLik - m.logLik, 1.169, 0.01);
    EXPECT_GT(m.dip, 0.01);
    EXPECT_NEAR(model.logLikelihood(m.beta), m.logLik, 1e-6);
    std::vector<int> moved;
    for (size_t k = 0; k < m.differing.size(); ++k) {
        const RealEstimate& r = fit.reals[m.differing[k]];
        EXPECT_GT(std::abs(m.values[k] - r.value), kMaterialDifference);
        EXPECT_TRUE(r.waldUnreliable);
        moved.push_back(r.param);
    }
    for (int p : {SrvC, SrvN, PiOrAlpha})
        EXPECT_NE(std::find(moved.begin(), moved.end(), p), moved.end()) << paramName(p, in.type);
    EXPECT_EQ(std::find(moved.begin(), moved.end(), static_cast<int>(P1C)), moved.end());  // capture stays

    // The swap is the model's near-symmetry: the swapped point of either maximum lies within a
    // few ln L units of the other, and a search from it ends there.
    const detail::RowDesign rd(model);
    const auto usedOf = [&](const std::vector<double>& beta) {
        Eigen::VectorXd b(static_cast<Eigen::Index>(model.usedColumns().size()));
        for (size_t j = 0; j < model.usedColumns().size(); ++j)
            b[static_cast<Eigen::Index>(j)] = beta[static_cast<size_t>(model.usedColumns()[j])];
        return b;
    };
    for (const auto& [from, to] : {std::pair{fit.beta, m.logLik}, std::pair{m.beta, fit.logLik}}) {
        const Eigen::VectorXd swapped = detail::statesSwapped(model, rd, usedOf(from));
        EngineInput start = in;
        for (size_t j = 0; j < model.usedColumns().size(); ++j)
            start.initialBeta[static_cast<size_t>(model.usedColumns()[j])] = swapped[static_cast<Eigen::Index>(j)];
        FitOptions once = many;
        once.starts = 1;
        const FitResult there = fitModel(start, model, once);
        EXPECT_NEAR(there.logLik, to, 1e-3);
        const RealEstimate &c = realOf(there, SrvC), &n = realOf(there, SrvN);
        EXPECT_NEAR(c.value, model.realValue(SrvN, 0, from), 0.02);
        EXPECT_NEAR(n.value, model.realValue(SrvC, 0, from), 0.02);
    }

    // Profile intervals: the other maximum lies inside the 95% region (2 x 1.17 < 3.84), so each
    // survival's region takes in its value there.
    for (int p : {SrvC, SrvN}) {
        const RealEstimate& r = realOf(fit, p);
        ASSERT_TRUE(r.hasProfile);
        const double there = model.realValue(p, 0, m.beta);
        EXPECT_LE(r.profileLower, std::min(there, r.value)) << paramName(p, in.type);
        EXPECT_GE(r.profileUpper, std::max(there, r.value)) << paramName(p, in.type);
        for (const auto& [lo, hi] : r.profilePieces) EXPECT_LT(lo, hi);
    }

    // The listing and the results file say so.
    const ListingHeader header{"Varnholt", "2.0", "2024-01-01 12:00:00", "modelinp.001", "modelout.001"};
    const GofResult gof = goodnessOfFit(in, model, fit);
    const std::string listing = joinLinesCrlf(listingLines(header, in, model, fit, gof));
    EXPECT_THAT(listing, HasSubstr("Other maxima of ln L within 2 units of the estimate"));
    EXPECT_THAT(listing, HasSubstr("unreliable: another maximum"));
    EXPECT_THAT(listing, HasSubstr("signs of a likelihood with more than one maximum (standard data, PSI-NC 1 at 0"));
    EXPECT_EQ(listing.find("0.77 to 0.88"), std::string::npos);
    const auto doc = nlohmann::json::parse(resultsJson(header, in, model, fit, gof, std::nullopt));
    ASSERT_TRUE(doc["maxima"].is_array());
    ASSERT_EQ(doc["maxima"].size(), 1u);
    EXPECT_DOUBLE_EQ(doc["maxima"][0]["lnL"].get<double>(), m.logLik);
    EXPECT_EQ(doc["maxima"][0]["reals"].size(), m.differing.size());
    for (const auto& r : doc["reals"])
        if (r["parameter"] == "SRV-C") {
            EXPECT_TRUE(r["wald_unreliable"].get<bool>());
        }

    // Without the search the fit knows of no other maximum.
    FitOptions without = defaults(in);
    without.peakSearch = false;
    const FitResult plain = fitModel(in, model, without);
    EXPECT_TRUE(plain.maxima.empty());
    EXPECT_TRUE(plain.peakSearchReason.empty());
}

// Where PSI-NC sits at 0 the data tell the states apart mainly through the rows at 0 or 1: the
// Wald intervals of every real the state-swapped point moves are marked, also in fits where the
// search finds no other maximum; capture, one design row for both states, does not move.
TEST(OtherMaxima, StatesSwapMarksTheIntervalsItMoves) {
    int withoutOther = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const EngineInput in = neverBreed(5, 150, seed);
        const Model model(in);
        const FitResult fit = fitModel(in, model, defaults(in));
        ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
        ASSERT_THAT(fit.peakSearchReason, HasSubstr("PSI-NC"));
        withoutOther += fit.maxima.empty();
        const detail::RowDesign rd(model);
        Eigen::VectorXd best(static_cast<Eigen::Index>(model.usedColumns().size()));
        for (size_t j = 0; j < model.usedColumns().size(); ++j)
            best[static_cast<Eigen::Index>(j)] = fit.beta[static_cast<size_t>(model.usedColumns()[j])];
        const Eigen::VectorXd swapped = detail::statesSwapped(model, rd, best);
        std::vector<double> there = fit.beta;
        for (size_t j = 0; j < model.usedColumns().size(); ++j)
            there[static_cast<size_t>(model.usedColumns()[j])] = swapped[static_cast<Eigen::Index>(j)];
        for (const RealEstimate& r : fit.reals) {
            if (r.fixed || !r.estimable || r.atBoundary) continue;
            const bool moves = std::abs(model.realValue(r.param, r.entry, there) - r.value) > kMaterialDifference;
            EXPECT_EQ(r.waldUnreliable, moves || r.movedAtOtherMaximum) << paramName(r.param, in.type) << " " << r.entry + 1;
        }
        EXPECT_TRUE(realOf(fit, SrvC).waldUnreliable);
        EXPECT_TRUE(realOf(fit, SrvN).waldUnreliable);
        EXPECT_FALSE(realOf(fit, P1C).waldUnreliable);
        if (fit.maxima.empty()) {
            const ListingHeader header{"Varnholt", "2.0", "2024-01-01 12:00:00", "modelinp.001", "modelout.001"};
            const std::string listing = joinLinesCrlf(listingLines(header, in, model, fit, goodnessOfFit(in, model, fit)));
            EXPECT_THAT(listing, HasSubstr("unreliable: states swap"));
            EXPECT_THAT(listing, HasSubstr("with the states' roles swapped"));
        }
    }
    EXPECT_GT(withoutOther, 0);  // the swap alone marked some fits
}

// Regular data (non-breeders breed): without the signs no search and nothing reported, the
// results file's "maxima" null; with a PI at 0 (few females, four years) the search runs, finds
// no other maximum, says so, and "maxima" is an empty list.
TEST(OtherMaxima, SearchOnlyWhereTheSignsAre) {
    struct Case {
        double females;
        const char* reason;  // "" when the search is not to run
    };
    for (const Case& c : {Case{1000, ""}, Case{200, "PI 1 at 0"}}) {
        SCOPED_TRACE(c.females);
        SimulationParameters rates;
        rates.years = 4;
        rates.breeders = c.females;
        rates.nonBreeders = c.females;
        EngineInput in = testing::simulatedInput(rates, DataType::Standard, 3);
        in.novar = false;
        const Model model(in);
        const FitResult fit = fitModel(in, model, defaults(in));
        ASSERT_EQ(fit.verdict, Verdict::Converged) << fit.message;
        EXPECT_EQ(fit.peakSearchReason, c.reason);
        EXPECT_EQ(fit.peakSearchEvaluations > 0, *c.reason != 0);
        EXPECT_TRUE(fit.maxima.empty());
        const ListingHeader header{"Varnholt", "2.0", "2024-01-01 12:00:00", "modelinp.001", "modelout.001"};
        const auto doc =
            nlohmann::json::parse(resultsJson(header, in, model, fit, goodnessOfFit(in, model, fit), std::nullopt));
        EXPECT_EQ(doc["maxima"].is_null(), *c.reason == 0);
        EXPECT_EQ(doc["maxima"].is_array() && doc["maxima"].empty(), *c.reason != 0);
        const bool noted = std::any_of(fit.notes.begin(), fit.notes.end(), [](const std::string& n) {
            return n.find("no other maximum within 2 ln L units") != std::string::npos;
        });
        EXPECT_EQ(noted, *c.reason != 0);

        // A PI at 0 alone (a year with few females) marks nothing: the intervals hold there.
        for (const RealEstimate& r : fit.reals) EXPECT_FALSE(r.waldUnreliable) << paramName(r.param, in.type);
        const std::string listing = joinLinesCrlf(listingLines(header, in, model, fit, goodnessOfFit(in, model, fit)));
        EXPECT_EQ(listing.find("unreliable"), std::string::npos);
    }
}

}  // namespace
}  // namespace kv::fit
