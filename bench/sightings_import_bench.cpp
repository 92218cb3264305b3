// Importing a table of 1,000,000 sightings (10,000 animals over 20 years, a few sightings an
// occasion, some left out), compared with reading the same file twice: whole, line by line as
// the program reads its text files, and as a table split into cells.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/textfile.h"
#include "sightings/sightings_import.h"
#include "sightings/sightings_output.h"

namespace {

namespace fs = std::filesystem;

// This count drives both the row loop that writes the file and the items-per-second figure, so the
// two stay in step.
constexpr long long kSightings = 1'000'000;
constexpr int kAnimals = 10'000;
constexpr int kFirstYear = 2000;
constexpr int kYears = 20;

// The folder is made on the first call and its path kept for later ones. The process id in the
// name keeps two runs at once apart, and Cleanup rebuilds the same name.
fs::path benchDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kv_sightings_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// "ID,Date,Calf,Sex,Quality" rows: dates from January to April (some outside both windows),
// about one row in fifty a male, one in a hundred a bad quality grade.
const fs::path& sightingsFile() {
    // The file is generated once, on first use. The stream closes as the lambda returns, so its
    // buffered rows are on disk before a caller gets the path.
    static const fs::path path = [] {
        fs::path p = benchDir() / "sightings.csv";
        std::ofstream out(p, std::ios::binary);
        out << "ID,Date,Calf,Sex,Quality\r\n";
        // A fixed seed and plain remainders give the same file on every run. Adding, dropping or
        // reordering a draw changes all the rows after it.
        std::mt19937 rng(3);
        // The longest row, such as "F00042,2003-02-14,yes,F,1\r\n", takes 27 characters, well
        // within the buffer.
        char line[96];
        for (long long r = 0; r < kSightings; ++r) {
            const unsigned animal = rng() % kAnimals;
            const int year = kFirstYear + static_cast<int>(rng() % kYears);
            const int month = 1 + static_cast<int>(rng() % 4);
            // Stopping at 28 keeps the date valid in February too.
            const int day = 1 + static_cast<int>(rng() % 28);
            const char* calf = rng() % 3 == 0 ? "yes" : "no";
            const char* sex = rng() % 50 == 0 ? "M" : "F";
            // The second draw happens only when the first is not 0, so a row uses seven or eight
            // numbers.
            const int quality = rng() % 100 == 0 ? 3 : 1 + static_cast<int>(rng() % 2);
            const int n = std::snprintf(line, sizeof line, "F%05u,%04d-%02d-%02d,%s,%s,%d\r\n", animal, year, month,
                                        day, calf, sex, quality);
            out.write(line, n);
        }
        return p;
    }();
    return path;
}

// Column numbers count from 0 in the order of the header row. Sex "M", grade 3 and dates in April
// match none of the values or windows set here.
kv::ImportOptions options() {
    kv::ImportOptions o;
    o.idColumn = 0;
    o.dateColumn = 1;
    o.calfColumn = 2;
    o.sexColumn = 3;
    o.femaleValues = {"F"};
    o.filterColumn = 4;
    o.acceptedValues = {"1", "2"};
    // The result is dereferenced unchecked, so the text must stay one that the parser accepts.
    o.windows = *kv::parseOccasionWindows("01-01..02-14,02-15..03-31");
    return o;
}

// On Linux ru_maxrss is in kilobytes, so 204800 gives 200. It is the peak of the whole process and
// never falls, so a benchmark run later also shows the peak of earlier ones.
double maxRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Called after the timed loop. The file counts once per iteration even where a benchmark reads it
// twice, so the rates compare directly with the import's.
void describe(benchmark::State& state) {
    const auto bytes = static_cast<std::int64_t>(fs::file_size(sightingsFile()));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * kSightings);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["max_rss_MB"] = maxRssMegabytes();
}

void BM_ImportSightings(benchmark::State& state) {
    const kv::ImportOptions o = options();
    for (auto _ : state) {
        auto result = kv::importSightingsFile(sightingsFile(), o);
        if (!result.ok()) state.SkipWithError(result.error().describe().c_str());
        benchmark::DoNotOptimize(result);
    }
    describe(state);
}

// The import with its three files written, as the command does it.
void BM_ImportSightingsAndWrite(benchmark::State& state) {
    const kv::ImportOptions o = options();
    const kv::ImportFiles files{sightingsFile(), benchDir() / "h.txt", benchDir() / "h.ids.csv",
                                benchDir() / "h.report.txt"};
    for (auto _ : state) {
        auto result = kv::importSightingsFile(sightingsFile(), o);
        // The short circuit matters: *result is read only after the import succeeded.
        if (!result.ok() || !kv::writeImportFiles(*result, o, files).ok()) state.SkipWithError("import failed");
    }
    describe(state);
}

void BM_ReadWholeFileTwice(benchmark::State& state) {
    for (auto _ : state) {
        // Each pass frees its bytes before the next begins, so two copies are not held at once.
        for (int i = 0; i < 2; ++i) {
            auto bytes = kv::readFile(sightingsFile());
            benchmark::DoNotOptimize(bytes);
        }
    }
    describe(state);
}

void BM_ReadLinesTwice(benchmark::State& state) {
    for (auto _ : state) {
        // Adding up the lengths gives the callback a result that the compiler must keep.
        std::size_t total = 0;
        for (int i = 0; i < 2; ++i) {
            kv::Status s = kv::forEachLine(sightingsFile(), [&](std::string_view line) {
                total += line.size();
                return true;
            });
            if (!s.ok()) state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(total);
    }
    describe(state);
}

// Reading the file as a table: its bytes, then every row split into cells, twice.
void BM_ReadTableRowsTwice(benchmark::State& state) {
    for (auto _ : state) {
        // With five cells a row, two passes over a million rows come to about 10 million.
        std::size_t cells = 0;
        for (int i = 0; i < 2; ++i) {
            auto bytes = kv::readSightingsFile(sightingsFile());
            if (!bytes.ok()) state.SkipWithError("read failed");
            kv::Status s = kv::forEachTableRow(*bytes, ',', [&](const kv::CsvRow& row) {
                cells += row.cells.size();
                return true;
            });
            if (!s.ok()) state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(cells);
    }
    describe(state);
}

// The library may call a benchmark again with more iterations to reach two seconds, which is why
// the input file is kept between calls.
BENCHMARK(BM_ImportSightings)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportSightingsAndWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadWholeFileTwice)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadLinesTwice)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadTableRowsTwice)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Removes the generated files when the program ends.
struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        // The path is built afresh because the static inside benchDir(), made after this object,
        // is destroyed before it. The error code keeps a failed removal from throwing in a
        // destructor.
        fs::remove_all(fs::temp_directory_path() / ("kv_sightings_bench_" + std::to_string(::getpid())), ec);
    }
} cleanup;

}  // namespace
