// Simulating 1,000,000 animals over 10 years, in memory and streamed to a file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/random_source.h"
#include "simulation/simulator.h"

namespace {

namespace fs = std::filesystem;

// The two groups add up to the 1'000'000 that both benchmarks report as items per iteration, so
// change them together.
kv::SimulationParameters millionAnimals() {
    kv::SimulationParameters params;  // the window's rates
    params.years = 10;
    params.breeders = 500'000;
    params.nonBreeders = 500'000;
    return params;
}

void BM_SimulateInMemory(benchmark::State& state) {
    // The source is made before the loop, so seeding it is not timed.
    kv::Mt19937Source source(1);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto out = kv::simulate(millionAnimals(), source);
        if (!out.ok()) state.SkipWithError(out.error().describe().c_str());
        // The size is overwritten each time, and the last iteration's value stands for all of them
        // in the byte rate.
        bytes = static_cast<std::int64_t>(out->data.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}

void BM_SimulateToFile(benchmark::State& state) {
    // The process id keeps runs at the same time from sharing a folder.
    fs::path dir = fs::temp_directory_path() / ("kv_simulate_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path path = dir / "simdata.txt";
    kv::Mt19937Source source(1);
    for (auto _ : state) {
        auto preview = kv::simulateToFile(millionAnimals(), source, path);
        if (!preview.ok()) state.SkipWithError(preview.error().describe().c_str());
        benchmark::DoNotOptimize(preview);
    }
    // The size must be read before remove_all below deletes the file, and it is that of the last
    // file written.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
    fs::remove_all(dir);
}

BENCHMARK(BM_SimulateInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulateToFile)->Unit(benchmark::kMillisecond);

}  // namespace
