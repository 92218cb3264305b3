// What reaching the maximum at a boundary costs: the converter's model fitted to data whose
// calf-detection probability is 1 (estimates at the boundary, checked on the probability
// scale), and profile-likelihood intervals at K around 40.
#include <benchmark/benchmark.h>

#include "fit_bench_data.h"

namespace {

// The default model on data with every calf seen: DLT1-C and DLT2-C end at 1.
void BM_FitBoundaryData(benchmark::State& state) {
    const kv::fit::EngineInput in = kv::fit::bench::converterInput(static_cast<int>(state.range(0)), 1, 1.0);
    kv::fit::bench::fitEachIteration(state, in, kv::fit::bench::fitOnly(in));
}
BENCHMARK(BM_FitBoundaryData)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// The default model with profile intervals: Y = 35 gives K = 40, the largest K where they are
// on by default; with calf detection at 0.5 (inside) and at 1 (two boundary estimates).
void BM_FitWithProfileIntervals(benchmark::State& state) {
    const double deltaC = state.range(0) != 0 ? 1.0 : 0.5;
    const kv::fit::EngineInput in = kv::fit::bench::converterInput(35, 1, deltaC);
    kv::fit::FitOptions options = kv::fit::bench::fitOnly(in);
    options.profile = kv::fit::FitOptions::Profile::On;
    kv::fit::bench::fitEachIteration(state, in, options);
}
BENCHMARK(BM_FitWithProfileIntervals)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
