// The parametric bootstrap of the converter's default model for 6 years of simulated data:
// 1,000 replicates, each simulated and refitted, on every hardware thread (Arg 0) or on one.
#include <benchmark/benchmark.h>

#include "fit_bench_data.h"
#include "fitter/bootstrap.h"
#include "fitter/gof.h"

namespace {

void BM_Bootstrap6Years1000Replicates(benchmark::State& state) {
    const kv::fit::EngineInput in = kv::fit::bench::converterInput(6);
    const kv::fit::Model model(in);
    const kv::fit::FitResult fit = kv::fit::fitModel(in, model);
    const kv::fit::GofResult gof = kv::fit::goodnessOfFit(in, model, fit);
    kv::fit::BootstrapOptions options{1000, 7, static_cast<int>(state.range(0)), {}};
    kv::fit::BootstrapResult result;
    for (auto _ : state) {
        result = kv::fit::parametricBootstrap(in, model, fit, gof, options);
        benchmark::DoNotOptimize(result.meanDeviance);
    }
    state.counters["K"] = fit.parameterCount;
    state.counters["refitted"] = static_cast<double>(result.refitted);
    state.counters["not_converged"] = static_cast<double>(result.notConverged);
    state.counters["c_hat"] = result.cHatDeviance;
}
BENCHMARK(BM_Bootstrap6Years1000Replicates)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
