/*
 * Tests how well a fitted model describes its data by drawing new data sets from it, refitting
 * them and comparing their deviances with the observed one. parametricBootstrap measures the data,
 * builds a reduced input and passes it to refitReplicates, whose threads take replicate numbers
 * from a shared counter and call refit. summarizeReplicates then turns the stored replicates into
 * figures, and bootstrapListingLines writes those as text. Cohort lines and histories have
 * separate simulators and statistics but share the rest of the path. A replicate's random numbers
 * come from one generator in a fixed order, so adding, removing or moving a draw changes the
 * results for a given seed.
 */
#include "fitter/bootstrap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "common/numbers.h"
#include "fitter/splitmix.h"

namespace kv::fit {

namespace {

// Uniform on [0, 1) from the generator's 53 high bits: the same numbers on every platform,
// where std::uniform_real_distribution is free to differ.
double uniform(std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1.0p-53; }

// A fresh Replicate stands for a refit without a usable result: its NaN deviance keeps it out of
// the deviance and c-hat figures.
struct Replicate {
    double deviance = std::nan("");
    // Stays empty for histories, where refit computes a deviance but no c-hat.
    std::optional<double> cHat;
    bool converged = false;
    std::vector<double> derived;  // the derived quantities' values, when asked for and converged
};

// What the replicates are drawn from: the fitted cell probabilities of the cohort lines, or the
// fitted reals for the histories.
struct FittedModel {
    // parametricBootstrap fills one of the two members: the reals when the data are histories, the
    // probabilities otherwise.
    std::vector<std::vector<double>> probabilities;
    RealTable reals;
};

// Draws one data set and fits it. `work` is the calling thread's own copy of `base`, reused from
// replicate to replicate: just its histories or cohorts are replaced, while the design and the
// starting estimate stay. The draw reads from `base`, not from `work`, so one replicate's data do
// not build on those of the one before.
Replicate refit(const EngineInput& base, const FittedModel& fitted, const FitOptions& fitOptions, std::uint64_t seed,
                long replicate, EngineInput& work, bool withDerived) {
    std::mt19937_64 generator = replicateGenerator(seed, replicate);
    if (base.hasHistories())
        work.histories = simulateHistories(base, fitted.reals, generator);
    else
        work.cohorts = simulateCohorts(base.cohorts, fitted.probabilities, generator);
    // The model is built after the simulated lines are in `work`, because the fit and the
    // statistic below must see the same data.
    const Model model(work);
    const FitResult fit = fitModel(work, model, fitOptions);
    Replicate r;
    // Without a finite log-likelihood the default Replicate goes back, so this replicate counts
    // among those asked for but not among those refitted.
    if (!std::isfinite(fit.logLik)) return r;
    // The statistic has to be the one parametricBootstrap takes from the real data,
    // historyDeviance or the G of goodnessOfFit, or the comparison of the two would mean nothing.
    if (work.hasHistories()) {
        r.deviance = historyDeviance(work, model.historyProbabilities(model.reals(fit.beta)));
    } else {
        const GofResult gof = goodnessOfFit(work, model, fit);
        r.deviance = gof.g;
        r.cHat = gof.cHat;
    }
    r.converged = fit.verdict == Verdict::Converged;
    // An empty `derived` marks a replicate that adds nothing to the intervals; summarizeReplicates
    // relies on that.
    if (withDerived && r.converged) r.derived = derivedValues(model, fit.beta);
    return r;
}

// The female count drawn for a total: its whole part, and one more with its fraction as probability.
double femalesOf(double total, std::mt19937_64& generator) {
    // A total of 3.25 gives 3 females, or 4 when the uniform number is below 0.25. A whole total
    // skips the random draw altogether, so it does not advance the generator.
    const double whole = std::floor(total);
    double n = total > 0 ? whole : 0.0;
    if (total > whole && uniform(generator) < total - whole) n += 1;
    return n;
}

// One of `weights` drawn with probability proportional to its weight; -1 when they sum to 0.
int draw(const std::array<double, kPairOutcomeCount>& weights, std::mt19937_64& generator) {
    // The weights need not sum to 1, since the random number is scaled by their sum. This lets
    // `only` zero some outcomes and still get a draw conditional on the rest.
    double sum = 0;
    for (double w : weights) sum += std::max(w, 0.0);
    // Written as a negation so that a NaN sum also ends here with -1.
    if (!(sum > 0)) return -1;
    // With weights 0.2, 0 and 0.6 the sum is 0.8; a uniform number of 0.5 gives x = 0.4, which is
    // past 0.2 and below 0.8, so the third outcome is drawn.
    const double x = uniform(generator) * sum;
    double cumulative = 0;
    int last = -1;
    for (int k = 0; k < kPairOutcomeCount; ++k) {
        // Skipping weights of 0 keeps an excluded outcome from being returned, also as `last`.
        if (!(weights[static_cast<std::size_t>(k)] > 0)) continue;
        cumulative += weights[static_cast<std::size_t>(k)];
        last = k;
        if (x < cumulative) return k;
    }
    // Reached when rounding leaves x at or above the final cumulative sum; the last outcome with a
    // positive weight is then the answer.
    return last;
}

// The probability of each pair of occasions in year j (from 1) for a breeder (calf detection on
// each occasion) and a non-breeder (never seen with a calf).
struct YearPairs {
    std::array<double, kPairOutcomeCount> breeder{}, nonBreeder{};
};

// Multiplies the two occasions' probabilities for each pair code, so a pair's two sightings are
// independent given the female's state. For a breeder with detection 0.5 on both occasions and
// calf detection 0.8, a calf on the first occasion and no sighting on the second has 0.5 * 0.8 *
// 0.5 = 0.2.
YearPairs yearPairs(const RealTable& reals, int j) {
    const std::size_t e = static_cast<std::size_t>(j - 1);
    // Years count from 1 and table entries from 0. A parameter with no entry for the year reads as
    // 0.
    auto at = [&](Param p) { return e < reals[p].size() ? reals[p][e] : 0.0; };
    const double p[2] = {at(P1C), at(P2C)}, d[2] = {at(Dlt1C), at(Dlt2C)}, q[2] = {at(P1N), at(P2N)};
    YearPairs y;
    for (int code = 0; code < kPairOutcomeCount; ++code) {
        double b = 1, n = 1;
        for (int k = 0; k < 2; ++k) {
            switch (occasionOf(code, k)) {
                // Setting n to 0 rules the pair out for a non-breeder; the later multiplication
                // cannot raise it again.
                case 'C': b *= p[k] * d[k]; n = 0; break;
                case 'N': b *= p[k] * (1 - d[k]); n *= q[k]; break;
                default: b *= 1 - p[k]; n *= 1 - q[k]; break;
            }
        }
        y.breeder[static_cast<std::size_t>(code)] = b;
        y.nonBreeder[static_cast<std::size_t>(code)] = n;
    }
    return y;
}

// The weights with every pair outside the set kept (seen with a calf, seen without, or seen) at 0.
enum class Seen { WithCalf, WithoutCalf, AtAll };
// The pair with no sighting goes in all three cases, because the year of first sighting must hold
// one. The remaining weights are not rescaled; `draw` does that through their sum.
std::array<double, kPairOutcomeCount> only(std::array<double, kPairOutcomeCount> w, Seen seen) {
    for (int code = 0; code < kPairOutcomeCount; ++code) {
        const bool keep = code != O00 && (seen == Seen::AtAll || pairHasCalf(code) == (seen == Seen::WithCalf));
        if (!keep) w[static_cast<std::size_t>(code)] = 0;
    }
    return w;
}

// One female's history, first seen in year f with her group's class: her first year given the
// group, then her states and sightings year by year. Empty when the group cannot be drawn.
std::vector<std::uint8_t> drawHistory(const EngineInput& in, const RealTable& reals, const std::vector<YearPairs>& pairs,
                                      int f, bool withCalf, std::mt19937_64& generator) {
    // The state is drawn first and the pair afterwards, among those the group allows for that
    // state. The group fixes the year f and, for standard data, whether a calf was seen in it.
    const bool standard = in.type == DataType::Standard;
    const auto entry = [&](Param p, int t) {
        const std::size_t e = static_cast<std::size_t>(t - 1);
        return e < reals[p].size() ? reals[p][e] : 0.0;
    };
    const YearPairs& first = pairs[static_cast<std::size_t>(f - 1)];
    bool breeder = true;
    int code = -1;
    // A calf can be seen with a breeder only, so this group needs no draw for the state and
    // `breeder` stays true.
    if (standard && withCalf) {
        code = draw(only(first.breeder, Seen::WithCalf), generator);
    } else {
        breeder = uniform(generator) < entry(PiOrAlpha, f);
        const Seen seen = standard ? Seen::WithoutCalf : Seen::AtAll;
        code = draw(only(breeder ? first.breeder : first.nonBreeder, seen), generator);
    }
    // The chosen state gives weight 0 to every pair the group allows. The empty history tells
    // simulateHistories to leave this female out.
    if (code < 0) return {};
    // Years before f, and those after a death, keep this no-sighting code.
    std::vector<std::uint8_t> years(static_cast<std::size_t>(in.years), O00);
    years[static_cast<std::size_t>(f - 1)] = static_cast<std::uint8_t>(code);
    for (int j = f + 1; j <= in.years; ++j) {
        // Both probabilities are read with last year's state, before `breeder` is overwritten
        // below. Entry j - 1 belongs to the step from year j - 1 to year j.
        const double survival = entry(breeder ? SrvC : SrvN, j - 1);
        const double toBreeder = entry(breeder ? PsiCC : PsiNC, j - 1);
        if (!(uniform(generator) < survival)) break;  // dead: never seen again
        breeder = uniform(generator) < toBreeder;
        const YearPairs& y = pairs[static_cast<std::size_t>(j - 1)];
        // When `draw` returns -1 because the weights sum to 0, the year is stored as code 0, since
        // -1 does not fit an unsigned byte.
        years[static_cast<std::size_t>(j - 1)] =
            static_cast<std::uint8_t>(std::max(draw(breeder ? y.breeder : y.nonBreeder, generator), 0));
    }
    return years;
}

// Figures that could not be formed are NaN or infinite, and the listing shows them as "n/a".
std::string number(const char* format, double v) {
    if (!std::isfinite(v)) return "n/a";
    return formatInCLocale(format, v);
}

}  // namespace

std::mt19937_64 replicateGenerator(std::uint64_t seed, long replicate) {
    // The seed is mixed before the replicate number goes in, and the result is mixed again. A
    // plain sum would give seed 5 with replicate 1 the same stream as seed 6 with replicate 0.
    return std::mt19937_64(splitMix(splitMix(seed) ^ static_cast<std::uint64_t>(replicate)));
}

std::vector<CohortLine> simulateCohorts(const std::vector<CohortLine>& cohorts,
                                        const std::vector<std::vector<double>>& probabilities,
                                        std::mt19937_64& generator) {
    // Copying the lines keeps their order and labels, so index l matches both the probabilities
    // here and the lines of the original data. Just the cells and the total are replaced.
    std::vector<CohortLine> out = cohorts;
    std::vector<double> cumulative;
    for (std::size_t l = 0; l < out.size(); ++l) {
        CohortLine& line = out[l];
        std::fill(line.cells.begin(), line.cells.end(), 0.0);
        const double whole = std::floor(line.total);
        double released = line.total > 0 ? whole : 0.0;
        if (line.total > whole && uniform(generator) < line.total - whole) released += 1;
        // Set to 0 before the two early exits below, so that a skipped line has a total that
        // agrees with its emptied cells.
        line.total = 0;
        if (l >= probabilities.size() || probabilities[l].size() != line.cells.size()) continue;
        cumulative.clear();
        double sum = 0;
        // Running sums, with negative probabilities taken as 0. They are not scaled to 1; the
        // random number is multiplied by `sum` instead.
        for (double p : probabilities[l]) cumulative.push_back(sum += std::max(p, 0.0));
        if (!(sum > 0)) continue;  // no defined probabilities: nobody released
        line.total = released;
        for (double n = 0; n < released; ++n) {
            const double x = uniform(generator) * sum;
            // Finds the first running sum above x, which passes over cells of probability 0. With
            // probabilities 0.2, 0 and 0.8 the sums are 0.2, 0.2 and 1, and x = 0.2 lands in the
            // third cell. The minimum below covers an x that rounding has brought up to the full
            // sum.
            const auto cell = std::upper_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin();
            line.cells[static_cast<std::size_t>(std::min<std::ptrdiff_t>(cell, std::ssize(cumulative) - 1))] += 1;
        }
    }
    return out;
}

// For standard data a first sighting in year 3 gives group 4 with a calf and 5 without; for the
// other type it gives 2. simulateHistories turns the number back into year and calf, so the two
// must change together.
int historyGroup(const HistoryLine& line, DataType type, int years) {
    const auto first = std::find_if(line.years.begin(), line.years.end(), [](std::uint8_t c) { return c != O00; });
    if (first == line.years.end()) return -1;
    const int f = static_cast<int>(first - line.years.begin()) + 1;
    if (type != DataType::Standard) return f - 1;
    const bool calf = pairHasCalf(*first);
    if (!calf && f == years) return -1;
    return 2 * (f - 1) + (calf ? 0 : 1);
}

// Works in two passes, because the logarithms need the complete number of females of each group.
// If 10 females of one group split 6 and 4 over two histories of probability 0.5 each, G = 2 (6 ln
// 1.2 + 4 ln 0.8), about 0.403.
double historyDeviance(const EngineInput& in, const std::vector<double>& probabilities) {
    std::map<int, double> females;  // per group
    std::map<std::pair<std::vector<std::uint8_t>, double>, std::pair<double, int>> histories;  // count, group
    for (std::size_t l = 0; l < in.histories.size(); ++l) {
        const HistoryLine& h = in.histories[l];
        const int g = historyGroup(h, in.type, in.years);
        // Lines outside the likelihood or without females add neither to a group's total nor to G.
        if (g < 0 || !(h.count > 0)) continue;
        const double p = l < probabilities.size() ? probabilities[l] : std::nan("");
        females[g] += h.count;
        auto& entry = histories[{h.years, p}];
        entry.first += h.count;
        // The group follows from the history and the data type, so lines that share a key set the
        // same value here.
        entry.second = g;
    }
    double g2 = 0;
    for (const auto& [key, value] : histories) {
        const double p = key.second, n = value.first;
        // The negated test catches NaN as well as 0. For a replicate, the infinite result makes
        // summarizeReplicates pass over its deviance.
        if (!(p > 0)) return std::numeric_limits<double>::infinity();
        g2 += n * std::log(n / (females[value.second] * p));
    }
    return 2 * g2;
}

// Pools the females by group, then draws them one at a time with drawHistory. Lines that belong to
// no group go to the front of the output, ahead of the simulated ones.
std::vector<HistoryLine> simulateHistories(const EngineInput& in, const RealTable& reals,
                                           std::mt19937_64& generator) {
    std::map<int, double> females;  // per group
    std::vector<HistoryLine> out;
    for (const HistoryLine& h : in.histories) {
        const int g = historyGroup(h, in.type, in.years);
        if (g < 0) out.push_back(h);  // not modelled: kept as it is
        else females[g] += h.count;
    }
    // The pair probabilities depend on the year but not on the female, so they are worked out once
    // for all draws.
    std::vector<YearPairs> pairs;
    for (int j = 1; j <= in.years; ++j) pairs.push_back(yearPairs(reals, j));
    const bool standard = in.type == DataType::Standard;
    // Equal histories merge into one count here, and the map's ordering fixes the order of the
    // output lines.
    std::map<std::vector<std::uint8_t>, double> drawn;
    for (const auto& [g, total] : females) {
        // Undoes historyGroup: for standard data, group 5 gives 5 / 2 + 1 = year 3, and its odd
        // number means without a calf.
        const int f = (standard ? g / 2 : g) + 1;
        const bool withCalf = standard && g % 2 == 0;
        const double n = femalesOf(total, generator);
        for (double i = 0; i < n; ++i) {
            std::vector<std::uint8_t> history = drawHistory(in, reals, pairs, f, withCalf, generator);
            if (!history.empty()) drawn[std::move(history)] += 1;
        }
    }
    for (auto& [years, count] : drawn) out.push_back(HistoryLine{count, years, 0, {}});
    return out;
}

namespace {

// What every replicate shares: the releases and the design (taken from the model, which holds
// it once the input's copy is freed), the fitted estimate as the start; not the echo, which
// only the listing needs.
EngineInput replicateBase(const EngineInput& in, const Model& model, const FitResult& fit) {
    // Members not assigned here keep their defaults, so an input setting that a refit needs has to
    // be added to this list.
    EngineInput base;
    base.years = in.years;
    base.npar = in.npar;
    base.type = in.type;
    base.cohorts = in.cohorts;
    base.histories = in.histories;
    base.historyForm = in.historyForm;
    base.novar = in.novar;
    base.maxfn = in.maxfn;
    base.nsig = in.nsig;
    base.pim = in.pim;
    base.designRows = in.designRows;
    base.designCols = in.designCols;
    base.identity = in.identity;
    // The design is stored row by row, while the model counts rows from 1 and columns from 0. With
    // 3 columns, row 2 and column 0 go to index 3.
    base.design.resize(static_cast<std::size_t>(model.rowCount()) * static_cast<std::size_t>(model.columnCount()));
    for (int row = 1; row <= model.rowCount(); ++row)
        for (int col = 0; col < model.columnCount(); ++col)
            base.design[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(model.columnCount()) +
                        static_cast<std::size_t>(col)] = model.design(row, col);
    base.initialBeta = fit.beta;
    base.inputName = in.inputName;
    return base;
}

// A replicate's fit: one start, no profiles, no further starts.
FitOptions replicateFitOptions(const EngineInput& in, std::uint64_t seed) {
    FitOptions fitOptions{in.novar, in.maxfn, in.nsig};
    fitOptions.starts = 1;
    fitOptions.seed = seed;
    fitOptions.profile = FitOptions::Profile::Off;
    fitOptions.boundaryStarts = false;
    fitOptions.peakSearch = false;
    return fitOptions;
}

// Every replicate drawn and refitted, on the threads asked for (one per hardware thread by
// default), each from its own generator so that the results do not depend on the threads. The
// first failure of any thread stops the others and is thrown again here.
std::vector<Replicate> refitReplicates(const EngineInput& base, const FittedModel& fitted, const FitOptions& fitOptions, const BootstrapOptions& options, long reps,
                                       bool withDerived) {
    // Sized before the threads start and not resized afterwards. A replicate number is handed out
    // once, so a slot has a single writer and needs no lock.
    std::vector<Replicate> replicates(static_cast<std::size_t>(reps));
    std::atomic<long> next{0}, done{0};
    std::mutex progressMutex;
    std::exception_ptr failure;
    // The progress step: 250 replicates report after every 2, and fewer than 100 after each one,
    // since the step must not be 0.
    const long every = std::max(1L, reps / 100);
    auto work = [&] {
        try {
            // A private copy for each thread, made inside the try so that a failed allocation is
            // passed on like any other error.
            EngineInput data = base;
            for (long r; (r = next.fetch_add(1)) < reps;) {
                replicates[static_cast<std::size_t>(r)] =
                    refit(base, fitted, fitOptions, options.seed, r, data, withDerived);
                const long finished = done.fetch_add(1) + 1;
                if (options.progress && (finished % every == 0 || finished == reps)) {
                    // The lock keeps the callback to one thread at a time, though the counts may
                    // arrive out of order. If the callback throws, the lock is released before the
                    // handler below takes the same mutex.
                    std::lock_guard<std::mutex> lock(progressMutex);
                    options.progress(finished, reps);
                }
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(progressMutex);
            if (!failure) failure = std::current_exception();
            // Raising the counter to `reps` makes the next fetch in the other threads end their
            // loops.
            next = reps;  // the others stop after their current replicate
        }
    };
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // More threads than replicates would have nothing to do. The calling thread works too, so 4
    // threads mean 3 helpers.
    const long threads = std::min<long>(options.threads > 0 ? options.threads : hardware, reps);
    std::vector<std::thread> helpers;
    for (long t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
    // Thrown after the joins, because destroying a thread that is still joinable ends the program.
    if (failure) std::rethrow_exception(failure);
    return replicates;
}

// The figures over the refitted replicates: mean deviance, p-value, c-hat, and the derived
// quantities' intervals. Summed in replicate order, so the figures do not depend on the number
// of threads.
void summarizeReplicates(std::vector<Replicate>& replicates, const FitResult& fit, bool withDerived,
                         BootstrapResult& result) {
    double devianceSum = 0, cHatSum = 0;
    long atLeast = 0, withCHat = 0;
    for (const Replicate& r : replicates) {
        // Replicates without a finite deviance are left out of the sums, the counts and the
        // divisor of the P value.
        if (!std::isfinite(r.deviance)) continue;
        ++result.refitted;
        if (!r.converged) ++result.notConverged;
        devianceSum += r.deviance;
        if (r.deviance >= result.observedDeviance) ++atLeast;
        if (r.cHat && std::isfinite(*r.cHat)) {
            cHatSum += *r.cHat;
            ++withCHat;
        }
    }
    const double nan = std::nan("");
    result.meanDeviance = result.refitted ? devianceSum / static_cast<double>(result.refitted) : nan;
    // With 200 refitted replicates, 3 of them at or above the observed deviance, this is 0.015.
    // Without any refitted replicate it is NaN, not 0.
    result.pValue = result.refitted ? static_cast<double>(atLeast) / static_cast<double>(result.refitted) : nan;
    // A mean of 0 or NaN fails the comparison and gives NaN instead of a division by 0.
    result.cHatDeviance = result.meanDeviance > 0 ? result.observedDeviance / result.meanDeviance : nan;
    // Left empty when no replicate has a c-hat, as with histories, and the ratio below then stays
    // empty too.
    if (withCHat) result.meanCHat = cHatSum / static_cast<double>(withCHat);
    if (result.observedCHat && result.meanCHat && *result.meanCHat > 0)
        result.cHatRatio = *result.observedCHat / *result.meanCHat;
    if (withDerived) {
        std::vector<std::vector<double>> values;
        // Moves the values out, so `replicates` no longer holds them afterwards.
        for (Replicate& r : replicates)
            if (!r.derived.empty()) values.push_back(std::move(r.derived));
        result.derivedReplicates = static_cast<long>(values.size());
        result.derived = bootstrapDerived(fit.derived, values);
    }
}

}  // namespace

BootstrapResult parametricBootstrap(const EngineInput& in, const Model& model, const FitResult& fit,
                                    const GofResult& gof, const BootstrapOptions& options) {
    BootstrapResult result;
    // A negative number of replicates counts as 0.
    result.reps = std::max(options.reps, 0L);
    result.seed = options.seed;
    result.histories = in.hasHistories();
    FittedModel fitted;
    if (result.histories) {
        fitted.reals = model.reals(fit.beta);
        result.observedDeviance = historyDeviance(in, model.historyProbabilities(fitted.reals));
    } else {
        result.observedDeviance = gof.g;
        result.observedCHat = gof.cHat;
    }
    // With no replicates the result holds the observed figures, and the bootstrap figures keep
    // their defaults.
    if (result.reps == 0) return result;

    const EngineInput base = replicateBase(in, model, fit);
    if (!result.histories) fitted.probabilities = model.cellProbabilities(fit.beta);
    // Derived quantities are followed when the original fit has some and NOVAR is off;
    // summarizeReplicates must get the same flag as the refits.
    const bool withDerived = !fit.derived.empty() && !in.novar;
    std::vector<Replicate> replicates =
        refitReplicates(base, fitted, replicateFitOptions(in, options.seed), options, result.reps, withDerived);
    summarizeReplicates(replicates, fit, withDerived, result);
    return result;
}

std::vector<std::string> bootstrapListingLines(const BootstrapResult& b) {
    auto optional = [](const std::optional<double>& v) { return v ? number("%.4f", *v) : std::string("n/a"); };
    std::vector<std::string> lines;
    lines.emplace_back();
    lines.push_back("Parametric bootstrap of the goodness of fit: " + std::to_string(b.reps) + " replicates, seed " +
                    std::to_string(b.seed));
    if (b.histories) {
        lines.push_back("  Each replicate draws as many females as the data have in each group of first sighting (its");
        lines.push_back("  year and, for standard data, whether her calf was seen) from the fitted model's histories");
        lines.push_back("  of that group, and is refitted from the estimate with one start. G = 2 sum n_h ln(n_h /");
        lines.push_back("  (N_g P_h)) over the histories h, N_g the females of h's group: the saturated model gives");
        lines.push_back("  each history its observed share of its group.");
    } else {
        lines.push_back("  Each replicate draws every cohort line's cells from the fitted cell probabilities with the");
        lines.push_back("  line's release total (a total with a fraction releases its whole part and one more female");
        lines.push_back("  with the fraction as probability), and is refitted from the estimate with one start.");
    }
    lines.push_back("  Replicates refitted: " + std::to_string(b.refitted) + " of " + std::to_string(b.reps) +
                    (b.notConverged ? " (" + std::to_string(b.notConverged) + " of them not converged, kept)" : ""));
    // No replicate at or above the observed G says only that P is below 1/R, not that it is 0.
    const std::string p = b.pValue == 0 && b.refitted > 0
                              ? "< " + number("%.4g", 1.0 / static_cast<double>(b.refitted)) + " (1/" +
                                    std::to_string(b.refitted) + ": no replicate reached the observed G)"
                              : "= " + number("%.4f", b.pValue) + " (share of replicates with G at or above the observed)";
    // With 200 refitted replicates and none reaching the observed G, the P text begins "< 0.005
    // (1/200"; with none refitted, the P value is NaN and prints as "n/a".
    lines.push_back("  Deviance G: observed " + number("%.4f", b.observedDeviance) + ", bootstrap mean " +
                    number("%.4f", b.meanDeviance) + "; bootstrap P " + p);
    lines.push_back("  c-hat = observed G / mean bootstrap G = " + number("%.4f", b.cHatDeviance));
    if (!b.histories)
        lines.push_back("  c-hat = observed c-hat / mean bootstrap c-hat = " + optional(b.cHatRatio) + " (observed " +
                        optional(b.observedCHat) + ", bootstrap mean " + optional(b.meanCHat) + ")");
    for (std::string& line : bootstrapDerivedListingLines(b.derived, b.derivedReplicates)) lines.push_back(std::move(line));
    return lines;
}

}  // namespace kv::fit
