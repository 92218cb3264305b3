// Summarizing a large capture-history file: 1,000,000 records over 10 years.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/random_source.h"
#include "simulation/simulator.h"
#include "summary/summarize.h"

namespace {

namespace fs = std::filesystem;

constexpr int kYears = 10;
constexpr long long kRecords = 1'000'000;

// Made once, on first use, under a name that holds the process id. Cleanup builds the same name
// again, so change both together.
fs::path benchDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kv_summarize_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Simulated data: stride 3, no weights, 32 bytes a record.
const fs::path& simulatedFile() {
    static const fs::path path = [] {
        fs::path p = benchDir() / "simdata.txt";
        kv::SimulationParameters params;
        params.years = kYears;
        // Two halves give exactly kRecords animals only while that number is even.
        params.breeders = kRecords / 2;
        params.nonBreeders = kRecords / 2;
        kv::Mt19937Source source(1);
        // Without this file there is nothing to measure, so a failure ends the whole program.
        if (!kv::simulateToFile(params, source, p).ok()) std::abort();
        return p;
    }();
    return path;
}

// Histories written back to back with a weight: "CN000CN0... 1.25".
const fs::path& weightedFile() {
    static const fs::path path = [] {
        fs::path p = benchDir() / "weighted.txt";
        std::ofstream out(p, std::ios::binary);
        // "00" is listed three times, so about 27% of the years are empty. All ten are empty in
        // roughly two histories per million. The 11 in the draw below must match the length of
        // this list.
        static const char* fields[] = {"00", "00", "00", "0C", "0N", "C0", "CC", "CN", "N0", "NC", "NN"};
        std::mt19937 rng(2);
        std::string line;
        for (long long r = 0; r < kRecords; ++r) {
            // Clearing keeps the string's memory, so later rows reuse it.
            line.clear();
            for (int y = 0; y < kYears; ++y) line += fields[rng() % 11];
            line += ' ';
            // Weights run from 1.25 to 4.25, which makes every row 20 + 1 + 4 + 2 = 27 bytes.
            line += std::to_string(1 + rng() % 4);
            line += ".25\r\n";
            out << line;
        }
        return p;
    }();
    return path;
}

// This is the peak of the whole process, in kilobytes on Linux, so it includes generating the
// input files and earlier benchmarks.
double maxRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void summarize(benchmark::State& state, const fs::path& path, bool weights) {
    const auto bytes = static_cast<std::int64_t>(fs::file_size(path));
    kv::ConversionSettings settings{kYears, kv::CaptureDataType::Standard, weights};
    long long warnings = 0;
    for (auto _ : state) {
        // Warnings are only counted, so printing them does not enter the timing.
        auto summary = kv::summarizeFile(path, settings, [&](long long, std::string_view) { ++warnings; });
        if (!summary.ok()) state.SkipWithError(summary.error().describe().c_str());
        benchmark::DoNotOptimize(summary);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["max_rss_MB"] = maxRssMegabytes();
}

// The file is an argument, so it is generated before the timed loop starts. The flag must agree
// with the file: false here, as these records carry no weight.
void BM_SummarizeSimulated(benchmark::State& state) { summarize(state, simulatedFile(), false); }
void BM_SummarizeWeighted(benchmark::State& state) { summarize(state, weightedFile(), true); }

BENCHMARK(BM_SummarizeSimulated)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SummarizeWeighted)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Removes the generated files when the program ends.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        // Calling benchDir() here would use a static already destroyed, or create the folder if no
        // benchmark had needed it.
        fs::remove_all(fs::temp_directory_path() / ("kv_summarize_bench_" + std::to_string(::getpid())), ec);
    }
} cleanup;

}  // namespace
