// Fitting a model set with the Engine, as "kelvandrost-cli model-set --jobs 2" does: the 1,024
// constant/time combinations of the ten free rows of the converter's input for 30 years of
// simulated data on 10,000 females.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "runs/project_run.h"
#include "simulation/simulator.h"
#include "cli/run_cli.h"
#include "summary/input_writer.h"

namespace {

namespace fs = std::filesystem;

// Processor time of the ended child processes (the Engines), in seconds.
double childProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

const char* const kFreeRows = "SRV-C,PSI-NC,SRV-N,PI,P1-C,P2-C,P1-N,P2-N,DLT1-C,DLT2-C";

// The converter's input for 30 years of 5,000 + 5,000 simulated females, written in `folder`.
fs::path writeInput(const fs::path& folder) {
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
    const fs::path file = folder / "converted.inp";
    if (!kv::writeEngineInputFile(file, *text).ok()) throw std::runtime_error("cannot write the input");
    return file;
}

void BM_ModelSetTenRows(benchmark::State& state) {
#ifndef KV_VARNHOLT_DIR
    state.SkipWithError("built without the Engine");
    return;
#else
    std::string pattern = (fs::temp_directory_path() / "kv-set-bench-XXXXXX").string();
    const fs::path work = ::mkdtemp(pattern.data());
    const fs::path input = writeInput(work);
    const std::string jobs = std::to_string(state.range(0));
    std::size_t models = 0;
    int run = 0;
    std::string failure;
    const double childrenBefore = childProcessorSeconds();
    for (auto _ : state) {
        const fs::path project = work / ("project" + std::to_string(++run));
        std::ostringstream out, err;
        const int status = kv::runCli({"model-set", input.string(), "--vary", kFreeRows, "--project", project.string(),
                                       "--jobs", jobs, "--engine", KV_VARNHOLT_DIR "/Varnholt"},
                                      out, err, 1);
        state.PauseTiming();
        auto rows = kv::loadProjectRows(project);
        models = rows.ok() ? rows->rows.size() : 0;
        if (status != kv::kCliOk || models != 1024) failure = "status " + std::to_string(status) + ": " + err.str();
        state.ResumeTiming();
    }
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    state.counters["models"] = static_cast<double>(models);
    // The Engines' processor time per run: what the set costs on an otherwise idle machine.
    state.counters["engine_cpu_s"] =
        (childProcessorSeconds() - childrenBefore) / static_cast<double>(state.iterations());
    state.counters["models_per_s"] =
        benchmark::Counter(static_cast<double>(models) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    std::error_code ec;
    fs::remove_all(work, ec);
#endif
}
BENCHMARK(BM_ModelSetTenRows)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
