// The Engine and the desktop agree on the derived quantities: every quantity the Engine writes
// into a results file has a label and an interval scale on the desktop's side, for both data
// types and with the bootstrap's percentile intervals, so a new quantity cannot reach the
// selection view as a bare name without an interval.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "converted_input.h"
#include "results/derived_quantities.h"
#include "results/results_reader.h"

#ifdef KV_WITH_ENGINE_LIBRARY
#include "fitter/engine_api.h"

namespace kv {
namespace {

std::string convertedOfType(CaptureDataType type) {
    Mt19937Source source(20261218);
    SimulationParameters rates;
    auto sim = simulate(rates, source);
    EXPECT_TRUE(sim.ok());
    if (!sim.ok()) return {};
    ConversionSettings settings;
    settings.years = rates.years;
    settings.dataType = type;
    auto text = convertText(sim->data, settings);
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::string();
}

TEST(DerivedQuantitiesAgreement, EveryQuantityTheEngineWritesIsKnownToTheDesktop) {
    std::set<std::string> seen;
    for (CaptureDataType type : {CaptureDataType::Standard, CaptureDataType::NoKnownNonBreeders}) {
        fit::EngineTextRequest request;
        request.inputText = convertedOfType(type);
        request.inputName = "modelinp.001";
        request.listingName = "modelout.001";
        request.options = {"profile=off", "b=4", "s=3"};
        const fit::EngineTextResult fitted = fit::runEngineText(request);
        ASSERT_EQ(fitted.status, 0) << fitted.errors;
        auto results = parseModelResults(fitted.results, "modelout.001.json");
        ASSERT_TRUE(results.ok()) << results.error().message;
        ASSERT_FALSE(results->derived.empty());
        for (const DerivedEstimate& d : results->derived) {
            seen.insert(d.quantity);
            const auto info = derivedQuantityInfo(d.quantity);
            ASSERT_TRUE(info.has_value()) << "the Engine writes \"" << d.quantity << "\", which the desktop does not know";
            EXPECT_NE(info->scale, IntervalScale::Unknown) << d.quantity;
            EXPECT_NE(derivedQuantityLabel(d.quantity), d.quantity) << d.quantity << " has no label of its own";
        }
    }
    // Both kinds of name reach the check: by interval or year, and means over them.
    EXPECT_TRUE(seen.count("calving_interval"));
    EXPECT_TRUE(seen.count("mean_calving_interval"));
}

}  // namespace
}  // namespace kv
#endif
