#pragma once
// Engine inputs for the fit benchmarks: data simulated with the simulation window's rates and
// seeded source, converted as the desktop program converts them and read by the parser.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/random_source.h"
#include "common/textfile.h"
#include "fitter/fit.h"
#include "fitter/input.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

namespace kv::fit::bench {

// The converter's input for Y years of simulated data (5000 + 5000 females, PHI-CC = 0);
// deltaC = 1 puts every calf-detection probability at 1, a boundary of the model.
inline EngineInput converterInput(int years, std::uint64_t seed = 1, double deltaC = 0.5) {
    SimulationParameters s;
    s.years = years;
    s.breeders = 5000;
    s.nonBreeders = 5000;
    s.deltaC = deltaC;
    Mt19937Source source(seed);
    auto sim = simulate(s, source);
    if (!sim.ok()) throw std::runtime_error(sim.error().message);
    const std::vector<std::string> lines = splitLines(sim->data);
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    ConversionSettings settings;
    settings.years = years;
    auto summary = summarizeLines(records, settings);
    if (!summary.ok()) throw std::runtime_error(summary.error().message);
    ParseOutcome parsed = parseInput(writeEngineInput(*summary, settings), "modelinp.001");
    if (!parsed.ok()) throw std::runtime_error(formatInputError(parsed.errors.front()));
    return parsed.input;
}

// Every PIM entry its own parameter (PSI-CC included), identity design, starting at 0.5.
inline EngineInput timeDependent(EngineInput in) {
    int k = 0;
    for (int p = 0; p < kParamCount; ++p)
        for (int& index : in.pim[static_cast<size_t>(p)]) index = ++k;
    in.designRows = in.designCols = k;
    in.identity = true;
    in.design.assign(static_cast<size_t>(k) * k, 0.0);
    for (int i = 0; i < k; ++i) in.design[static_cast<size_t>(i) * k + i] = 1.0;
    in.initialBeta.assign(static_cast<size_t>(k), 0.0);
    return in;
}

// The input's options with profile intervals off: the fit alone.
inline FitOptions fitOnly(const EngineInput& in) {
    FitOptions o{in.novar, in.maxfn, in.nsig};
    o.profile = FitOptions::Profile::Off;
    return o;
}

// Fits the input once per iteration; a fit that does not converge fails the benchmark.
inline void fitEachIteration(::benchmark::State& state, const EngineInput& in, const FitOptions& options) {
    long evaluations = 0;
    for (auto _ : state) {
        const Model model(in);
        const FitResult fit = fitModel(in, model, options);
        if (fit.verdict != Verdict::Converged) state.SkipWithError(fit.message.c_str());
        evaluations = fit.evaluations;
        ::benchmark::DoNotOptimize(fit.logLik);
    }
    state.counters["K"] = static_cast<double>(Model(in).usedColumns().size());
    state.counters["evaluations"] = static_cast<double>(evaluations);
}

}  // namespace kv::fit::bench
