// Compiling a model description into the Engine's input, as a window does on every keystroke
// for its preview: every row time-dependent and additive shared lines, over an identity input
// of Y years.
#include <benchmark/benchmark.h>

#include <string>

#include "formula/model_compiler.h"

namespace {

// An input with the converter's model part for `years` years (the data do not matter here).
std::string identityInput(int years) {
    std::string t = "proc model addcell strata=2 nyrs=" + std::to_string(years) + " npar=1;\nPROC ESTIMATE NAME=m;\nPIM;\n";
    int k = 0;
    for (std::size_t r = 0; r < kv::kFormulaRowCount; ++r) {
        t += std::string(kv::kFormulaRowNames[r]) + ";";
        const int n = r <= 4 ? years - 1 : years;
        for (int e = 0; e < n; ++e) t += " " + std::to_string(++k);
        t += ";\n";
    }
    t += "design matrix rows=" + std::to_string(k) + " cols=" + std::to_string(k) + " identity;\nPROC STOP;\n";
    return t;
}

void BM_CompileTimeModel(benchmark::State& state) {
    const int years = static_cast<int>(state.range(0));
    const std::string input = identityInput(years);
    const char* description =
        "SRV-C, SRV-N ~ state + time\nPSI-CC, PSI-NC ~ state + time\nPI ~ time\n"
        "P1-C, P2-C, P1-N, P2-N ~ state + time\nDLT1-C, DLT2-C ~ state + trend\n";
    std::size_t columns = 0;
    for (auto _ : state) {
        kv::CompileOutcome out = kv::compileModelText(input, "in", description, nullptr);
        if (!out.ok()) state.SkipWithError(out.errors[0].message.c_str());
        columns = out.model ? out.model->parameterCount() : 0;
        benchmark::DoNotOptimize(out);
    }
    state.counters["columns"] = static_cast<double>(columns);
}
BENCHMARK(BM_CompileTimeModel)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
