// Fitting a model set as "kelvandrost-cli model-set --jobs 2" does: the 1,024 constant/time
// combinations of the ten free rows of the converter's input for 30 years of simulated data on
// 10,000 females. The ways of running it side by side: Engine programs or the Engine's library
// on threads, cold or warm starts, the project file after every model or once a second.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "enginefiles/model_set.h"
#include "fitter/engine_api.h"
#include "project/table_row.h"
#include "results/results_reader.h"
#include "runs/engine_process.h"
#include "runs/model_set_run.h"
#include "runs/project_run.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"

namespace {

namespace fs = std::filesystem;

// Processor time of this process and of its ended children (the Engines), in seconds.
double processorSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

const std::vector<std::string> kFreeRows{"SRV-C", "PSI-NC", "SRV-N", "PI", "P1-C", "P2-C", "P1-N", "P2-N", "DLT1-C", "DLT2-C"};

// The converter's input for 30 years of 5,000 + 5,000 simulated females.
std::string convertedInput() {
    kv::SimulationParameters s;
    s.years = 30;
    s.breeders = 5000;
    s.nonBreeders = 5000;
    kv::Mt19937Source source(1);
    auto sim = kv::simulate(s, source);
    if (!sim.ok()) throw std::runtime_error(sim.error().message);
    kv::ConversionSettings settings;
    settings.years = 30;
    auto text = kv::convertText(sim->data, settings);
    if (!text.ok()) throw std::runtime_error(text.error().message);
    return *text;
}

struct SetRun {
    std::size_t fitted = 0, failed = 0, warm = 0, refitted = 0;
    std::string fatal;
};

// The set fitted into `project` as the command line fits it.
SetRun fitSet(const std::vector<kv::SetModel>& models, const fs::path& project, int jobs, bool library, bool warm,
              bool projectEachModel) {
    fs::create_directories(project);
    kv::InterruptWatch watch;
    // The Engine program: $KELVANDROST_ENGINE when set (a copy that a rebuild leaves alone).
    const char* engine = std::getenv(kv::kEngineEnvironmentVariable.data());
    kv::ModelSetRun::Options options{project, engine && *engine ? fs::path(engine) : fs::path(KV_VARNHOLT_DIR "/Varnholt"),
                                     jobs, true};
    if (library) options.library = &kv::fit::runEngineText;
    options.warmStarts = warm;
    if (projectEachModel) options.projectInterval = std::chrono::milliseconds(0);
    options.fitEnded = watch.waker();
    kv::ModelSetRun run(std::move(options), models, kv::ProjectRows{});
    while (!run.finished()) {
        run.step();
        if (run.finished()) break;
        if (watch.wait(100)) run.cancel();
    }
    SetRun out{run.fitted(), run.failed(), run.warmStarted(), run.warmRefitted(), {}};
    if (run.fatal()) out.fatal = run.fatal()->describe();
    return out;
}

// Each model's ln L by name, from the project's results files.
std::map<std::string, double> logLikelihoods(const fs::path& project) {
    std::map<std::string, double> out;
    auto rows = kv::loadProjectRows(project);
    if (!rows.ok()) return out;
    for (const kv::TableRow& row : rows->rows) {
        auto results = kv::readModelResults(project / kv::resultsFileName(std::stoll(row[kv::kColNumber])));
        if (results && results->lnL) out[row[kv::kColModel]] = *results->lnL;
    }
    return out;
}

fs::path scratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "kv-set-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data());
}

// Arguments: jobs, library (0: Engine programs), warm starts, project file after every model.
void BM_ModelSetTenRows(benchmark::State& state) {
    const fs::path work = scratchFolder();
    auto models = kv::generateModelSet(convertedInput(), kFreeRows, "converted.inp");
    if (!models) {
        state.SkipWithError(models.error().describe().c_str());
        return;
    }
    int run = 0;
    SetRun last;
    const double selfBefore = processorSeconds(RUSAGE_SELF), childrenBefore = processorSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        last = fitSet(*models, work / ("project" + std::to_string(++run)), static_cast<int>(state.range(0)),
                      state.range(1) != 0, state.range(2) != 0, state.range(3) != 0);
    }
    if (!last.fatal.empty() || last.fitted != models->size()) state.SkipWithError(("not every model was fitted: " + last.fatal).c_str());
    const double iterations = static_cast<double>(state.iterations());
    state.counters["models"] = static_cast<double>(last.fitted);
    state.counters["warm"] = static_cast<double>(last.warm);
    state.counters["refitted"] = static_cast<double>(last.refitted);
    // Processor time per run, the fits' threads or Engines included.
    state.counters["cpu_s"] = (processorSeconds(RUSAGE_SELF) - selfBefore + processorSeconds(RUSAGE_CHILDREN) -
                               childrenBefore) / iterations;
    std::error_code ec;
    fs::remove_all(work, ec);
}
BENCHMARK(BM_ModelSetTenRows)
    ->ArgNames({"jobs", "library", "warm", "project_each"})
    ->Args({2, 0, 0, 1})  // Engine programs, cold starts, project file after every model
    ->Args({2, 0, 0, 0})
    ->Args({2, 0, 1, 0})
    ->Args({2, 1, 1, 0})
    ->Args({2, 1, 0, 0})  // what the command line does
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The warm-started set against the cold one: every model must reach the cold start's ln L
// (to 1e-6) or better. Counts the models that fall short and gives the largest gain.
void BM_ModelSetWarmAgainstCold(benchmark::State& state) {
    const fs::path work = scratchFolder();
    auto models = kv::generateModelSet(convertedInput(), kFreeRows, "converted.inp");
    if (!models) {
        state.SkipWithError(models.error().describe().c_str());
        return;
    }
    std::size_t shortOfCold = 0, compared = 0;
    double gain = 0, shortfall = 0;
    for (auto _ : state) {
        fitSet(*models, work / "cold", 2, true, false, false);
        fitSet(*models, work / "warm", 2, true, true, false);
        const auto cold = logLikelihoods(work / "cold"), warm = logLikelihoods(work / "warm");
        for (const auto& [name, lnL] : cold) {
            auto it = warm.find(name);
            if (it == warm.end()) continue;
            ++compared;
            if (it->second < lnL - 1e-6) ++shortOfCold;
            gain = std::max(gain, it->second - lnL);
            shortfall = std::max(shortfall, lnL - it->second);
        }
    }
    if (compared != models->size()) state.SkipWithError("not every model was fitted both ways");
    state.counters["compared"] = static_cast<double>(compared);
    state.counters["short_of_cold"] = static_cast<double>(shortOfCold);
    state.counters["largest_gain"] = gain;
    state.counters["largest_shortfall"] = shortfall;
    std::error_code ec;
    fs::remove_all(work, ec);
}
BENCHMARK(BM_ModelSetWarmAgainstCold)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Before a set is fitted, each of its models is read as a structure (the rank of each row's
// entries and of all) and compared with the set's others of the same key: the 1,024 models of
// the ten rows over 30 years, in an empty folder.
void BM_PlaceModelSetThirtyYears(benchmark::State& state) {
    auto models = kv::generateModelSet(convertedInput(), kFreeRows, "bench.inp");
    if (!models) {
        state.SkipWithError(models.error().message.c_str());
        return;
    }
    const fs::path folder = fs::temp_directory_path() / ("kv_place_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (auto _ : state) {
        auto places = kv::placeModelSet(folder, *models, {});
        benchmark::DoNotOptimize(places);
    }
    state.counters["models"] = static_cast<double>(models->size());
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_PlaceModelSetThirtyYears)->Unit(benchmark::kMillisecond);

}  // namespace
