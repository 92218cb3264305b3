// The Engine's work around the fit, which grows with the years of data: reading the input,
// the goodness of fit at the estimate, and writing the listing.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "common/random_source.h"
#include "common/textfile.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/listing_writer.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

namespace {

using namespace kv;
using namespace kv::fit;

// The converter's input for simulated data of the given years, made once per size.
const std::string& converterInput(int years) {
    // The cache lives for the whole run and is keyed by years, so the three benchmarks share one
    // simulation per size. References handed out earlier stay valid when another size is added,
    // because std::map never moves its elements.
    static std::map<int, std::string> made;
    auto it = made.find(years);
    if (it != made.end()) return it->second;
    SimulationParameters params;
    params.years = years;
    params.breeders = 2000;
    params.nonBreeders = 2000;
    params.survival = 0.9;
    // The fixed seed keeps the text the same from run to run, so timings can be compared.
    Mt19937Source source(7);
    auto data = simulate(params, source);
    std::vector<std::string> records = splitLines(data->data);
    // The views point into the strings of records, which must therefore stay alive and unchanged
    // until summarizeLines has returned.
    std::vector<std::string_view> views(records.begin(), records.end());
    ConversionSettings settings{static_cast<double>(years), CaptureDataType::Standard, false};
    auto summary = summarizeLines(views, settings);
    return made[years] = writeEngineInput(*summary, settings);
}

// A fit result at the initial values, shaped as the fit gives it, so the listing has every table.
FitResult resultAtStart(const EngineInput& in, const Model& model) {
    // No optimiser runs here: ln L and the reals are computed at the initial betas, while the
    // verdict, standard errors and estimable flags are simply filled in.
    FitResult fit;
    fit.verdict = Verdict::Converged;
    fit.beta = in.initialBeta;
    fit.logLik = model.logLikelihood(fit.beta);
    fit.parameterCount = static_cast<int>(model.usedColumns().size());
    fit.estimableCount = fit.parameterCount;
    std::size_t m = static_cast<std::size_t>(model.columnCount());
    // A placeholder: no Hessian is computed, so each column gets the same standard error.
    fit.betaSE.assign(m, 0.1);
    fit.used.assign(m, false);
    fit.estimable.assign(m, true);
    for (int j : model.usedColumns()) fit.used[static_cast<std::size_t>(j)] = true;
    for (int p = 0; p < kParamCount; ++p) {
        for (std::size_t t = 0; t < in.pim[p].size(); ++t) {
            RealEstimate r;
            r.param = p;
            r.entry = static_cast<int>(t);
            r.designRow = in.pim[p][t];
            // Design row 0 marks a real parameter that is fixed rather than built from the betas.
            r.fixed = r.designRow == 0;
            r.value = model.realValue(p, r.entry, fit.beta);
            fit.reals.push_back(r);
        }
    }
    return fit;
}

// The text is fetched before the timed loop, so neither the simulation nor the conversion counts
// towards the parse time.
void BM_ParseInput(benchmark::State& state) {
    const std::string& text = converterInput(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ParseOutcome out = parseInput(text, "modelinp.001");
        benchmark::DoNotOptimize(out.input.cohorts.data());
    }
    // Iterations times the text length is the total parsed, from which the library reports bytes
    // per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Parsing, building the model and filling the result happen once, outside the loop; only
// goodnessOfFit is timed.
void BM_GoodnessOfFit(benchmark::State& state) {
    ParseOutcome parsed = parseInput(converterInput(static_cast<int>(state.range(0))), "modelinp.001");
    Model model(parsed.input);
    FitResult fit = resultAtStart(parsed.input, model);
    for (auto _ : state) {
        GofResult gof = goodnessOfFit(parsed.input, model, fit);
        benchmark::DoNotOptimize(gof.g);
    }
}

void BM_WriteListing(benchmark::State& state) {
    ParseOutcome parsed = parseInput(converterInput(static_cast<int>(state.range(0))), "modelinp.001");
    Model model(parsed.input);
    FitResult fit = resultAtStart(parsed.input, model);
    // Computed once before timing, since the writer only needs the finished result.
    GofResult gof = goodnessOfFit(parsed.input, model, fit);
    ListingHeader header{"Varnholt", "2.0", "2024-01-01 12:00:00", "modelinp.001", "modelout.001"};
    // Declared outside the loop so that the size of the last listing is still there for the
    // counter.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string listing = writeListing(header, parsed.input, model, fit, gof);
        bytes = listing.size();
        benchmark::DoNotOptimize(listing.data());
    }
    state.counters["listing_bytes"] = static_cast<double>(bytes);
}

// The arguments are years of data, which each benchmark reads through state.range(0).
BENCHMARK(BM_ParseInput)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodnessOfFit)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteListing)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
