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
    bool histories = false;  // the data are HISTORY lines: G is the histories' deviance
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

// The group of first sighting a HISTORY line belongs to, within which the full-history likelihood
// conditions its histories: 2 (f - 1) + 0 (seen with a calf) or + 1 (without) for standard data,
// f - 1 for no-known-non-breeders data, with f the year of first sighting. -1 for a line the
// likelihood does not model: never seen, or (standard data) first seen without a calf in the
// last year, whose probability is 1.
int historyGroup(const HistoryLine& line, DataType type, int years);

// The deviance of HISTORY lines against the saturated model, which gives each history its observed
// share of its group of first sighting: G = 2 sum_h n_h ln(n_h / (N_g P_h)), P_h the model's
// probability of history h (given its group, `probabilities` in line order), N_g the females of
// group g. Lines of one history and one probability count as one history. Not finite when a
// history with females has no positive probability.
double historyDeviance(const EngineInput& in, const std::vector<double>& probabilities);

// The HISTORY lines of one data set simulated from the model at `reals`: each group of first
// sighting (historyGroup) keeps its number of females (a total with a fraction, from weights,
// draws its whole part and one more female with the fraction as probability); each female's
// first year is drawn given her group, and her later years by the model (survival, transitions,
// detection and calf detection). Lines the likelihood does not model are kept as they are. One line
// per distinct history, in the order of their outcomes.
std::vector<HistoryLine> simulateHistories(const EngineInput& in, const RealTable& reals,
                                           std::mt19937_64& generator);

// The bootstrap of the fit `fit` (with goodness of fit `gof`) of the data `in`. Each replicate
// is refitted from the fitted estimate, from one start and without profile intervals. Cohort
// lines: each line's cells drawn with its release total, the statistic the G of the goodness of
// fit. HISTORY lines: the histories drawn by simulateHistories, the statistic historyDeviance.
BootstrapResult parametricBootstrap(const EngineInput& in, const Model& model, const FitResult& fit,
                                    const GofResult& gof, const BootstrapOptions& options);

// The listing's lines for the bootstrap (none of them holds a marker text the desktop program
// looks for).
std::vector<std::string> bootstrapListingLines(const BootstrapResult& b);

}  // namespace kv::fit
