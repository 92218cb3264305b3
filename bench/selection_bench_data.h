/*
 * Makes the text of a results file for a model number, without fitting anything or touching the
 * disk. All values follow from the number alone, so the same number gives the same text in every
 * run, and a caller can write it to a file or parse it directly. The rows and their entry counts
 * are the same for every model, which lets the benchmarks check for a fixed number of reals.
 */
#pragma once
// Results files for the model-selection benchmarks: model n of a ten-year study, with K, -2 ln L
// and the estimates varying from model to model.
#include <cmath>
#include <string>

#include "results/results_csv.h"

namespace kv::bench {

// Ten years of data: the 11 PIM rows have 9 or 10 entries each, 105 reals per model.
inline constexpr int kYears = 10;
// The order counts: modelJson gives the first five rows, PSI-CC to PI, one entry fewer than the
// others.
inline const char* const kRows[] = {"PSI-CC", "SRV-C", "PSI-NC", "SRV-N", "PI", "P1-C",
                             "P2-C", "P1-N", "P2-N", "DLT1-C", "DLT2-C"};

inline std::string modelJson(int n) {
    // K runs from 5 to 64 and repeats every 60 models: model 7 has 12, model 60 has 5.
    const int k = 5 + n % 60;
    // The sine moves the deviance by up to 37 either side of 18000, and the small term in n adds a
    // slow drift, 10 at model 1000.
    const double deviance = 18000.0 + 37.0 * std::sin(n * 0.7) + 0.01 * n;
    std::string reals;
    for (int row = 0; row < 11; ++row) {
        int entries = row < 5 ? kYears - 1 : kYears;
        for (int e = 1; e <= entries; ++e) {
            // The sine is brought to 0..1 and then to 0.2..0.8, so ordinary estimates stay clear
            // of 0 and 1.
            double est = 0.2 + 0.6 * (0.5 + 0.5 * std::sin(n + row * 3 + e));
            // A few entries are made special so that nulls occur: model 90, row 3, entry 4 sums to
            // 97 and is written as estimate 1 with a null standard error.
            bool boundary = (n + row + e) % 97 == 0;
            bool notEstimable = (n + row + e) % 89 == 0;
            // The comma goes before every entry but the first, as JSON allows none after the last.
            if (!reals.empty()) reals += ",\n    ";
            // The index leaves gaps after the nine-entry rows (1 to 9, then 11 to 19) but stays
            // unique, since no row has more than ten entries.
            reals += "{\"parameter\": \"" + std::string(kRows[row]) + "\", \"entry\": " + std::to_string(e) +
                     ", \"year\": " + std::to_string(e) + ", \"index\": " + std::to_string(row * 10 + e) +
                     ", \"estimate\": " + (boundary ? "1" : kv::formatShortest(est)) +
                     ", \"se\": " + (boundary || notEstimable ? "null" : kv::formatShortest(0.01 + est / 20)) +
                     ", \"lcl\": null, \"ucl\": null, \"profile_lcl\": null, \"profile_ucl\": null" +
                     ", \"at_boundary\": " + (boundary ? "true" : "false") +
                     ", \"estimable\": " + (notEstimable ? "false" : "true") + ", \"fixed\": false}";
        }
    }
    // lnL is derived from the same deviance as minus2lnL, so the two agree for every model.
    return "{\"format\": \"varnholt-results\", \"format_version\": 1, \"engine_version\": \"2.0\",\n"
           " \"listing\": \"modelout\", \"input\": \"modelinp\", \"model_name\": \"model " + std::to_string(n) +
           "\", \"title\": \"t\", \"data_type\": \"standard\", \"years\": 10, \"n\": 6543,\n"
           " \"lnL\": " + kv::formatShortest(-deviance / 2) + ", \"minus2lnL\": " + kv::formatShortest(deviance) +
           ", \"K\": " + std::to_string(k) + ", \"estimable\": " + std::to_string(k) +
           ", \"at_boundary\": 0, \"not_estimable\": 0, \"AIC\": null, \"AICc\": null,\n"
           " \"verdict\": \"converged\", \"converged\": true, \"iterations\": 46, \"evaluations\": 49,"
           " \"max_gradient\": 6.5e-08, \"starts\": {\"requested\": 1, \"reached_best\": 1},\n"
           " \"gof\": {\"df\": 20, \"G\": 25.1, \"p_G\": 0.2, \"pooled_df\": 15, \"chi2\": 17.3, \"p_chi2\": 0.3,"
           " \"c_hat\": 1.15},\n \"beta\": [],\n \"reals\": [\n    " + reals + "]}\n";
}

}  // namespace kv::bench
