// Rebuilding a project from many listings.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "common/numbers.h"
#include "common/textfile.h"
#include "project/rebuild.h"
#include "project/table_row.h"

namespace {

namespace fs = std::filesystem;

// A listing of a realistic size: the echoed input, the fit and its statistics, estimates and the
// goodness-of-fit tables, about 300 lines.
std::string makeListing(int n) {
    std::vector<std::string> lines = {"Varnholt Engine listing", ""};
    // The 120 echoed lines are numbered 1 to 120 and carry COHORT=101 to COHORT=220, and the PROC
    // ESTIMATE line follows as 121.
    for (int i = 1; i <= 120; ++i)
        lines.push_back("  " + std::to_string(i) + "        COHORT=" + std::to_string(100 + i) + ":12 3 0 4 1 0 2;");
    // The model number goes into two places, here and in MODELNAME: for n = 7 they read NAME=M7
    // and 'model 7', so the listings differ from each other in their names while the statistics
    // stay the same.
    lines.push_back("  121        PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=M" + std::to_string(n) + ";");
    lines.push_back("  150        PROC STOP /* MODELNAME='model " + std::to_string(n) + "' */;");
    lines.push_back(" Final function value      1234.56789");
    lines.push_back(" Log-likelihood:   -1234.567891     AIC =      2521.1357821");
    lines.push_back(" Akaike information criterion");
    for (int i = 1; i <= 60; ++i) lines.push_back("   parameter " + std::to_string(i) + "   0.812345   0.012345");
    lines.push_back(" GOODNESS-OF-FIT TEST");
    lines.push_back("@@ GOF totals      24   31.2500       6   12.062500");
    for (int i = 1; i <= 110; ++i) lines.push_back("   cell " + std::to_string(i) + "   12.0   11.3   0.043");
    lines.push_back(" end of GOODNESS-OF-FIT TEST");
    return kv::joinLinesCrlf(lines);
}

// The listings are written once, before the loop, so the timing covers only reading the folder
// back into rows.
void BM_RebuildFromListings(benchmark::State& state) {
    // The process id keeps two runs at the same time out of each other's folder. Clearing it first
    // matters because a listing left there by an earlier process with the same id could add a row
    // and upset the count checked below.
    fs::path dir = fs::temp_directory_path() / ("kv_bench_rebuild_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const int count = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    for (int n = 1; n <= count; ++n) {
        std::string text = makeListing(n);
        bytes += text.size();
        if (!kv::writeFileAtomic(dir / kv::modelListingFileName(n), text)) {
            state.SkipWithError("cannot write the listings");
            return;
        }
    }
    for (auto _ : state) {
        auto r = kv::rebuildFromListings(dir);
        // Each listing has to give exactly one row, so a listing that is passed over shows as an
        // error instead of as a faster time.
        if (!r || r->rows.size() != static_cast<std::size_t>(count)) state.SkipWithError("rebuild failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * count);
    // The sum in bytes is for one pass over the folder, hence the multiplication by the
    // iterations.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    fs::remove_all(dir);
}
BENCHMARK(BM_RebuildFromListings)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
