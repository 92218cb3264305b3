#pragma once
// Parametric-bootstrap goodness of fit: data sets simulated from the fitted model with the same
// releases, each refitted; the observed deviance is compared with theirs.
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/input.h"
#include "fitter/model.h"

namespace kv::fit {

struct BootstrapOptions {
    long reps = 0;
    std::uint64_t seed = 0;
    int threads = 0;  // 0: one per hardware thread
    // Called now and then with the number of replicates done (from any thread, one at a time).
    std::function<void(long done, long reps)> progress;
};

struct BootstrapResult {
    long reps = 0;
    std::uint64_t seed = 0;
    long refitted = 0;      // replicates whose refit gave a finite deviance; the figures use these
    long notConverged = 0;  // of those, refits whose verdict is not "converged"
    double observedDeviance = 0;  // G of the data
    double meanDeviance = 0;      // mean G of the replicates
    double pValue = 0;            // share of replicates with G >= the observed G
    double cHatDeviance = 0;      // observed G / mean bootstrap G (not finite when the mean is 0)
    std::optional<double> observedCHat;  // chi-square / pooled df of the data
    std::optional<double> meanCHat;      // mean over the replicates that have one
    std::optional<double> cHatRatio;     // observed c-hat / mean bootstrap c-hat
    // Percentile intervals of the fit's derived quantities from the converged replicates
    // (none when the fit has none, or under NOVAR).
    std::vector<DerivedEstimate> derived;
    long derivedReplicates = 0;  // converged replicates they come from
};

// One replicate's generator: seeded from the seed and the replicate's number alone, so a
// replicate's data do not depend on which thread draws them or in what order.
std::mt19937_64 replicateGenerator(std::uint64_t seed, long replicate);

// The cohort lines of one simulated data set: each line keeps its release total R and draws
// its cells from the multinomial with the given cell probabilities (shaped like the cells).
// A total with a fraction (weighted data) releases floor(R) females plus one more with
// probability R - floor(R), so the expected total is R; the line's total is the count drawn.
std::vector<CohortLine> simulateCohorts(const std::vector<CohortLine>& cohorts,
                                        const std::vector<std::vector<double>>& probabilities,
                                        std::mt19937_64& generator);

// The bootstrap of the fit `fit` (with goodness of fit `gof`) of the data `in`. Each replicate
// is refitted from the fitted estimate, from one start and without profile intervals.
BootstrapResult parametricBootstrap(const EngineInput& in, const Model& model, const FitResult& fit,
                                    const GofResult& gof, const BootstrapOptions& options);

// The listing's lines for the bootstrap (none of them holds a marker text the desktop program
// looks for).
std::vector<std::string> bootstrapListingLines(const BootstrapResult& b);

}  // namespace kv::fit
