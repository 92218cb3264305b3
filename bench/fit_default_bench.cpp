// Fitting the converter's default model (PSI-CC fixed at 0, constant survival and transitions,
// PI by year, one capture index, two calf-detection indices) to simulated data.
#include <benchmark/benchmark.h>

#include "fit_bench_data.h"

namespace {

void BM_FitDefaultModel(benchmark::State& state) {
    const kv::fit::EngineInput in = kv::fit::bench::converterInput(static_cast<int>(state.range(0)));
    kv::fit::bench::fitEachIteration(state, in, kv::fit::bench::fitOnly(in));
}
BENCHMARK(BM_FitDefaultModel)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// The same with the Engine's defaults, profile intervals included (on by default up to 40
// parameters): what a single run of the Engine spends in the fit.
void BM_FitDefaultModelWithProfiles(benchmark::State& state) {
    const kv::fit::EngineInput in = kv::fit::bench::converterInput(static_cast<int>(state.range(0)));
    kv::fit::bench::fitEachIteration(state, in, kv::fit::FitOptions{in.novar, in.maxfn, in.nsig});
}
BENCHMARK(BM_FitDefaultModelWithProfiles)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
