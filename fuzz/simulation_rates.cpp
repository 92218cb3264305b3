// The reader of the simulator's yearly rates. Rates read are one per study year for every row
// the file gives, each a number from 0 to 1.
#include <cmath>

#include "fuzz_check.h"
#include "simulation/simulation_rates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto rates = kv::parseYearlyRates(kv::fuzz::asText(data, size), "rates.csv");
    if (!rates) {
        FUZZ_CHECK(!rates.error().message.empty());
        return 0;
    }
    FUZZ_CHECK(rates->years >= 1 && rates->years <= kv::kMaxRateYears);
    for (int row = 0; row < kv::kRateRowCount; ++row) {
        const auto& values = rates->values[static_cast<std::size_t>(row)];
        if (!rates->given[static_cast<std::size_t>(row)]) {
            FUZZ_CHECK(values.empty());
            continue;
        }
        FUZZ_CHECK(values.size() == static_cast<std::size_t>(rates->years));
        for (double v : values) FUZZ_CHECK(std::isfinite(v) && v >= 0 && v <= 1);
    }
    return 0;
}
