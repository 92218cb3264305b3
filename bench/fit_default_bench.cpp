// Fitting the converter's default model (PSI-CC fixed at 0, constant survival and transitions,
// PI by year, one capture index, two calf-detection indices) to simulated data.
#include <benchmark/benchmark.h>

#include "fit_bench_data.h"
#include "fitter/fit.h"
#include "fitter/model.h"

namespace {

void BM_FitDefaultModel(benchmark::State& state) {
    const kv::fit::EngineInput in = kv::fit::bench::converterInput(static_cast<int>(state.range(0)));
    long evaluations = 0;
    for (auto _ : state) {
        const kv::fit::Model model(in);
        const kv::fit::FitResult fit = kv::fit::fitModel(in, model);
        if (fit.verdict != kv::fit::Verdict::Converged) state.SkipWithError(fit.message.c_str());
        evaluations = fit.evaluations;
        benchmark::DoNotOptimize(fit.logLik);
    }
    state.counters["K"] = static_cast<double>(kv::fit::Model(in).usedColumns().size());
    state.counters["evaluations"] = static_cast<double>(evaluations);
}
BENCHMARK(BM_FitDefaultModel)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
