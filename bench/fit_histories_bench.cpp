// The full-history likelihood against the cohort lines' on the same simulated data (10,000
// females, Y years, the converter's model): ln L with its gradient, with gradient and Hessian,
// and a whole fit. The histories are grouped as convert --individual groups them.
#include <benchmark/benchmark.h>

#include <random>
#include <stdexcept>

#include "fit_bench_data.h"
#include "summary/history_lines.h"

namespace {

using kv::fit::EngineInput;

// The same data as converterInput(years), as HISTORY lines.
EngineInput historyInput(int years) {
    kv::SimulationParameters s;
    s.years = years;
    s.breeders = 5000;
    s.nonBreeders = 5000;
    kv::Mt19937Source source(1);
    auto sim = kv::simulate(s, source);
    if (!sim.ok()) throw std::runtime_error(sim.error().message);
    const std::vector<std::string> lines = kv::splitLines(sim->data);
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    kv::ConversionSettings settings;
    settings.years = years;
    auto groups = kv::groupHistories(records, settings);
    if (!groups.ok()) throw std::runtime_error(groups.error().message);
    kv::fit::ParseOutcome parsed = kv::fit::parseInput(kv::writeHistoryInput(*groups, years, settings), "histories.inp");
    if (!parsed.ok()) throw std::runtime_error(kv::fit::formatInputError(parsed.errors.front()));
    return parsed.input;
}

// The same histories one line per female, each with an individual covariate x (standard
// normal, fixed seed) whose slope acts on SRV-C: every line has its own survival reals.
EngineInput covariateInput(int years) {
    EngineInput grouped = historyInput(years);
    EngineInput in = grouped;
    in.histories.clear();
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (const kv::fit::HistoryLine& h : grouped.histories)
        for (int k = 0; k < static_cast<int>(h.count); ++k) {
            kv::fit::HistoryLine line = h;
            line.count = 1;
            line.covariates.assign(static_cast<size_t>(years), normal(gen));
            in.histories.push_back(std::move(line));
        }
    // One more design column, the slope, in SRV-C's design row.
    const int rows = in.designRows, cols = in.designCols;
    std::vector<double> design(static_cast<size_t>(rows) * static_cast<size_t>(cols + 1), 0.0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            design[static_cast<size_t>(r * (cols + 1) + c)] = in.design[static_cast<size_t>(r * cols + c)];
    in.design = std::move(design);
    in.identity = false;
    in.designCols = cols + 1;
    in.designNames.clear();
    in.initialBeta.push_back(0.0);
    in.covariateNames = {"x"};
    in.covariateRanges = {{-4, 4}};
    in.covariateCells = {{in.pim[kv::fit::SrvC][0], cols, 0, 1.0}};
    return in;
}

// 0: cohort lines, 1: HISTORY lines, 2: one HISTORY line per female with an individual covariate.
EngineInput input(int kind, int years) {
    return kind == 2 ? covariateInput(years) : kind == 1 ? historyInput(years) : kv::fit::bench::converterInput(years);
}

// Arguments: cohort lines (0), histories (1) or histories with a covariate (2), Y, with the
// Hessian (1) or not (0).
void BM_Derivatives(benchmark::State& state) {
    const EngineInput in = input(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const kv::fit::Model model(in);
    const std::vector<double> beta[2] = {std::vector<double>(static_cast<size_t>(model.columnCount()), 0.1),
                                         std::vector<double>(static_cast<size_t>(model.columnCount()), 0.2)};
    int turn = 0;
    for (auto _ : state) {
        auto d = model.derivatives(beta[turn ^= 1], state.range(2) != 0);
        benchmark::DoNotOptimize(d.value);
    }
    state.counters["lines"] = static_cast<double>(in.histories.size() + in.cohorts.size());
}
BENCHMARK(BM_Derivatives)
    ->ArgNames({"histories", "years", "hessian"})
    ->ArgsProduct({{0, 1, 2}, {10, 30}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A whole fit of the converter's model.
void BM_Fit(benchmark::State& state) {
    const EngineInput in = input(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    kv::fit::bench::fitEachIteration(state, in, kv::fit::bench::fitOnly(in));
}
BENCHMARK(BM_Fit)->ArgNames({"histories", "years"})->ArgsProduct({{0, 1, 2}, {10, 30}})->Unit(benchmark::kMillisecond);

}  // namespace
