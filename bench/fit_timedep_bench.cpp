// Fitting a fully time-dependent model (every PIM entry its own parameter, ~11 Y of them), and
// the exact derivatives that the fit is made of.
#include <benchmark/benchmark.h>

#include "fit_bench_data.h"
#include "fitter/fit.h"
#include "fitter/model.h"

namespace {

void BM_FitTimeDependentModel(benchmark::State& state) {
    const kv::fit::EngineInput in =
        kv::fit::bench::timeDependent(kv::fit::bench::converterInput(static_cast<int>(state.range(0))));
    kv::fit::bench::fitEachIteration(state, in, kv::fit::bench::fitOnly(in));
}
BENCHMARK(BM_FitTimeDependentModel)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// ln L with its gradient (withHessian = 0) or with gradient and Hessian (1), Y = 30, at two
// points in turn, as a search moves from point to point.
void BM_Derivatives(benchmark::State& state) {
    const kv::fit::EngineInput in = kv::fit::bench::timeDependent(kv::fit::bench::converterInput(30));
    const kv::fit::Model model(in);
    const std::vector<double> beta[2] = {std::vector<double>(static_cast<size_t>(model.columnCount()), 0.1),
                                         std::vector<double>(static_cast<size_t>(model.columnCount()), 0.2)};
    int turn = 0;
    for (auto _ : state) {
        auto d = model.derivatives(beta[turn ^= 1], state.range(0) != 0);
        benchmark::DoNotOptimize(d.value);
    }
}
BENCHMARK(BM_Derivatives)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
