// Sorting a large results table each of the five ways.
#include <benchmark/benchmark.h>

#include <random>

#include "common/numbers.h"
#include "results/results_table.h"

namespace {

// Rows in a shuffled order, names with repeats so that the name sort also compares log-likelihoods.
std::vector<kv::TableRow> makeRows(int count) {
    // The fixed seed gives the same rows on every run with the same standard library, so timings
    // can be compared and all five orders sort the same data.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<kv::TableRow> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i) {
        char ll[32], aic[32], chi[32];
        // Log-likelihood and chi-square are padded to a width with leading blanks and the AIC is
        // not, so the cells come in both shapes.
        std::snprintf(ll, sizeof ll, "%12.4f", -5000 * u(rng));
        std::snprintf(aic, sizeof aic, "%.4f", 10000 * u(rng));
        std::snprintf(chi, sizeof chi, "%10.4f", 300 * u(rng));
        // Names are drawn from about count / 4 values, so some four rows share each: with 10,000
        // rows a draw of 0.5 gives "model 1250". The number in the last cell stays unique.
        rows.push_back({"model " + std::to_string(static_cast<int>(u(rng) * count / 4)), ll, aic, "  24",
                        "   31.2500", "   6", chi, kv::formatInteger(i)});
    }
    // The rows were made in number order, so without the shuffle the sort by number would start
    // from sorted input.
    std::shuffle(rows.begin(), rows.end(), rng);
    return rows;
}

void BM_SortRows(benchmark::State& state, kv::SortOrder order) {
    const auto unsorted = makeRows(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each iteration needs a fresh unsorted copy, as a second sort of the same vector would
        // meet rows already in order. The copy is made with the clock stopped.
        state.PauseTiming();
        auto rows = unsorted;
        state.ResumeTiming();
        kv::sortRows(rows, order);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_SortRows, by_name, kv::SortOrder::ByName)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortRows, by_log_likelihood, kv::SortOrder::ByLogLikelihood)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortRows, by_aic, kv::SortOrder::ByAic)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortRows, by_chi_square, kv::SortOrder::ByChiSquare)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortRows, by_number, kv::SortOrder::ByNumber)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ClipboardText(benchmark::State& state) {
    const auto rows = makeRows(static_cast<int>(state.range(0)));
    // The header is built anew in each iteration too, so its small cost is part of the time.
    for (auto _ : state) benchmark::DoNotOptimize(kv::clipboardText(kv::resultsHeader(), rows));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClipboardText)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
