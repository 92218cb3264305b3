// Model selection over a project of many models: loading the results files, the selection table
// and its recomputation after a c-hat change, and the model average.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/textfile.h"
#include "project/project_file.h"
#include "results/model_average.h"
#include "results/results_csv.h"
#include "results/selection.h"
#include "selection_bench_data.h"

namespace {

namespace fs = std::filesystem;
using kv::bench::modelJson;

// A project folder of `count` models with their results files, made once per run.
class Project {
public:
    // Results file n belongs to the row whose last cell is n, and the project file is saved last,
    // once all rows are there.
    explicit Project(int count) {
        dir_ = fs::temp_directory_path() / ("kv_bench_selection_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (int n = 1; n <= count; ++n) {
            rows_.push_back({"model " + std::to_string(n), "-9000.0000", "18020.0000", "  20", " 25.1000", "  15",
                             " 17.3000", std::to_string(n)});
            // After the first failed write the && skips all further ones, and ok_ stays false. The
            // constructor does not throw for it, so each benchmark must ask ok() before using the
            // folder.
            ok_ = ok_ && kv::writeFileAtomic(dir_ / kv::resultsFileName(n), modelJson(n)).ok();
        }
        ok_ = ok_ && kv::saveProjectFile(dir_ / "varnholt.prj", rows_).ok();
    }
    ~Project() { fs::remove_all(dir_); }
    bool ok() const { return ok_; }
    const fs::path& dir() const { return dir_; }
    const std::vector<kv::TableRow>& rows() const { return rows_; }

private:
    fs::path dir_;
    std::vector<kv::TableRow> rows_;
    bool ok_ = true;
};

// The project is made on the first call and then shared, so the benchmarks may only read it. A run
// filtered down to benchmarks that don't call this writes no files. The folder goes when the
// static is destroyed at normal program exit.
const Project& project1000() {
    static Project p(1000);
    return p;
}

void BM_LoadProjectResults(benchmark::State& state) {
    const Project& p = project1000();
    if (!p.ok()) return state.SkipWithError("cannot write the project");
    for (auto _ : state) {
        auto r = kv::loadProjectResults(p.dir());
        // Looking at the last model's results as well as the count makes sure that results files
        // were read, not just the rows of the project file.
        if (!r || r->models.size() != 1000 || !r->models.back().results) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_LoadProjectResults)->Unit(benchmark::kMillisecond);

// What a view does when the user types another c-hat: recompute the table and sort it by the
// column the user chose.
void BM_RecomputeAfterChatChange(benchmark::State& state) {
    const Project& p = project1000();
    if (!p.ok()) return state.SkipWithError("cannot write the project");
    // Loaded outside the loop, so that the timing holds the computation and the sort but no disk
    // access.
    const kv::ProjectResults results = kv::loadModelResults(p.dir(), p.rows());
    double chat = 1.0;
    for (auto _ : state) {
        // Runs through 1.25, 1.5 and so on up to 3.0, then back to 1.0. Quarters are exact in
        // binary, so 3.0 is hit exactly. No two iterations in a row use the same c-hat.
        chat = chat >= 3 ? 1.0 : chat + 0.25;
        kv::SelectionTable t = kv::computeSelection(results, chat);
        kv::sortSelection(t, kv::SelectionColumn::Weight, true);
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RecomputeAfterChatChange)->Unit(benchmark::kMicrosecond);

void BM_AverageModels(benchmark::State& state) {
    const Project& p = project1000();
    if (!p.ok()) return state.SkipWithError("cannot write the project");
    const kv::ProjectResults results = kv::loadModelResults(p.dir(), p.rows());
    const kv::SelectionTable table = kv::computeSelection(results, 1.3);
    kv::AveragingOptions options;
    // The benchmark's argument, 0 or 1, is the enum value itself, so a change in the order of Set
    // changes what the two timings mean.
    options.set = static_cast<kv::AveragingOptions::Set>(state.range(0));
    options.delta = 1e9;  // every model, so the set is as large as it gets
    options.confidence = 1;
    for (auto _ : state) {
        kv::ModelAverage a = kv::averageModels(results, table, options);
        // Both ways of choosing the set must keep all 1,000 models. 105 is the number of reals in
        // each model: 5 rows of 9 entries and 6 rows of 10.
        if (a.models.size() != 1000 || a.estimates.size() != 105) state.SkipWithError("average failed");
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AverageModels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SelectionCsv(benchmark::State& state) {
    const Project& p = project1000();
    if (!p.ok()) return state.SkipWithError("cannot write the project");
    const kv::ProjectResults results = kv::loadModelResults(p.dir(), p.rows());
    const kv::SelectionTable table = kv::computeSelection(results, 1.3);
    // Selection and average are worked out once beforehand; the loop times only the making of the
    // two CSV texts.
    const kv::ModelAverage average = kv::averageModels(results, table);
    for (auto _ : state) {
        std::string csv = kv::selectionCsv(table) + kv::modelEstimatesCsv(results, table, average, std::nullopt);
        benchmark::DoNotOptimize(csv);
    }
}
BENCHMARK(BM_SelectionCsv)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_ParseOneResultsFile(benchmark::State& state) {
    // Parsed from memory, without the disk. For model 7 the sum n + row + e is at most 27, so no
    // entry is at a boundary or inestimable and every real has a standard error.
    const std::string text = modelJson(7);
    for (auto _ : state) {
        auto r = kv::parseModelResults(text, "m.json");
        if (!r || r->reals.size() != 105) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOneResultsFile)->Unit(benchmark::kMicrosecond);

}  // namespace
