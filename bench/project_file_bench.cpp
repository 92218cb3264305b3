// Opening and saving a project file of many models.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "common/numbers.h"
#include "common/textfile.h"
#include "project/project_file.h"

namespace {

namespace fs = std::filesystem;

// Rows as the Run command makes them; the decimals are left long so that opening normalises them.
std::vector<kv::TableRow> makeRows(int count) {
    std::vector<kv::TableRow> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i) {
        rows.push_back({"model " + kv::formatModelNumber(i), "-" + std::to_string(1000 + i % 977) + ".123456",
                        std::to_string(2100 + i % 613) + ".5", "  " + std::to_string(20 + i % 7),
                        std::to_string(30 + i % 11) + ".25", "   " + std::to_string(5 + i % 3),
                        std::to_string(12 + i % 17) + ".0625", kv::formatInteger(i)});
    }
    return rows;
}

fs::path benchFolder() {
    fs::path dir = fs::temp_directory_path() / ("kv_bench_project_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

void BM_OpenProjectFile(benchmark::State& state) {
    fs::path dir = benchFolder();
    fs::path prj = dir / "varnholt.prj";
    if (!kv::saveProjectFile(prj, makeRows(static_cast<int>(state.range(0))))) {
        state.SkipWithError("cannot write the project file");
        return;
    }
    for (auto _ : state) {
        auto contents = kv::readProjectFile(prj);
        benchmark::DoNotOptimize(contents);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    fs::remove_all(dir);
}
BENCHMARK(BM_OpenProjectFile)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SaveProjectFile(benchmark::State& state) {
    fs::path dir = benchFolder();
    fs::path prj = dir / "varnholt.prj";
    auto rows = makeRows(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto saved = kv::saveProjectFile(prj, rows);  // whole: temporary file, flush, rename
        if (!saved) state.SkipWithError("cannot write the project file");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    fs::remove_all(dir);
}
// 512 rows: the mean size while a 1,024-model set is written into a new project, once a model.
BENCHMARK(BM_SaveProjectFile)->Arg(512)->Arg(10000)->Unit(benchmark::kMillisecond);

// The text alone, without the disk: what saving costs before the file system.
void BM_ProjectFileText(benchmark::State& state) {
    auto rows = makeRows(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kv::projectFileText(rows));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ProjectFileText)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
