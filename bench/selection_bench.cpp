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

namespace {

namespace fs = std::filesystem;

// Ten years of data: the 11 PIM rows have 9 or 10 entries each, 105 reals per model.
constexpr int kYears = 10;
const char* const kRows[] = {"PSI-CC", "SRV-C", "PSI-NC", "SRV-N", "PI", "P1-C",
                             "P2-C", "P1-N", "P2-N", "DLT1-C", "DLT2-C"};

std::string modelJson(int n) {
    const int k = 5 + n % 60;
    const double deviance = 18000.0 + 37.0 * std::sin(n * 0.7) + 0.01 * n;
    std::string reals;
    for (int row = 0; row < 11; ++row) {
        int entries = row < 5 ? kYears - 1 : kYears;
        for (int e = 1; e <= entries; ++e) {
            double est = 0.2 + 0.6 * (0.5 + 0.5 * std::sin(n + row * 3 + e));
            bool boundary = (n + row + e) % 97 == 0;
            bool notEstimable = (n + row + e) % 89 == 0;
            if (!reals.empty()) reals += ",\n    ";
            reals += "{\"parameter\": \"" + std::string(kRows[row]) + "\", \"entry\": " + std::to_string(e) +
                     ", \"year\": " + std::to_string(e) + ", \"index\": " + std::to_string(row * 10 + e) +
                     ", \"estimate\": " + (boundary ? "1" : kv::formatShortest(est)) +
                     ", \"se\": " + (boundary || notEstimable ? "null" : kv::formatShortest(0.01 + est / 20)) +
                     ", \"lcl\": null, \"ucl\": null, \"profile_lcl\": null, \"profile_ucl\": null" +
                     ", \"at_boundary\": " + (boundary ? "true" : "false") +
                     ", \"estimable\": " + (notEstimable ? "false" : "true") + ", \"fixed\": false}";
        }
    }
    return "{\"format\": \"varnholt-results\", \"format_version\": 1, \"engine_version\": \"2.0\",\n"
           " \"listing\": \"modelout\", \"input\": \"modelinp\", \"model_name\": \"model " + std::to_string(n) +
           "\", \"title\": \"t\", \"data_type\": \"standard\", \"years\": 10, \"n\": 6543,\n"
           " \"lnL\": " + kv::formatShortest(-deviance / 2) + ", \"minus2lnL\": " + kv::formatShortest(deviance) +
           ", \"K\": " + std::to_string(k) + ", \"estimable\": " + std::to_string(k) +
           ", \"at_boundary\": 0, \"not_estimable\": 0, \"AIC\": null, \"AICc\": null,\n"
           " \"verdict\": \"converged\", \"converged\": true, \"iterations\": 46, \"evaluations\": 49,"
           " \"max_gradient\": 6.5e-08, \"starts\": {\"requested\": 1, \"reached_best\": 1},\n"
           " \"gof\": {\"df\": 20, \"G\": 25.1, \"p_G\": 0.2, \"pooled_df\": 15, \"chi2\": 17.3, \"p_chi2\": 0.3,"
           " \"c_hat\": 1.15},\n \"beta\": [],\n \"reals\": [\n    " + reals + "]}\n";
}

// A project folder of `count` models with their results files, made once per run.
class Project {
public:
    explicit Project(int count) {
        dir_ = fs::temp_directory_path() / ("kv_bench_selection_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (int n = 1; n <= count; ++n) {
            rows_.push_back({"model " + std::to_string(n), "-9000.0000", "18020.0000", "  20", " 25.1000", "  15",
                             " 17.3000", std::to_string(n)});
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

const Project& project1000() {
    static Project p(1000);
    return p;
}

void BM_LoadProjectResults(benchmark::State& state) {
    const Project& p = project1000();
    if (!p.ok()) return state.SkipWithError("cannot write the project");
    for (auto _ : state) {
        auto r = kv::loadProjectResults(p.dir());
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
    const kv::ProjectResults results = kv::loadModelResults(p.dir(), p.rows());
    double chat = 1.0;
    for (auto _ : state) {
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
    options.set = static_cast<kv::AveragingOptions::Set>(state.range(0));
    options.delta = 1e9;  // every model, so the set is as large as it gets
    options.confidence = 1;
    for (auto _ : state) {
        kv::ModelAverage a = kv::averageModels(results, table, options);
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
    for (auto _ : state) {
        std::string csv = kv::selectionCsv(table) + kv::modelEstimatesCsv(results);
        benchmark::DoNotOptimize(csv);
    }
}
BENCHMARK(BM_SelectionCsv)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_ParseOneResultsFile(benchmark::State& state) {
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
