// A model description and a covariate file compiled into an Engine input (what `build` does),
// against a three-year input. The input is the description, a line "---" and the covariate file
// (without that line, the description alone); the input's length picks the covariate options.
// A model that compiles has a finite design with one column per name and a starting value per
// column, and the Engine reads its input.
#include <cmath>
#include <optional>
#include <string>

#include "fitter/parser.h"
#include "formula/covariates.h"
#include "formula/model_compiler.h"
#include "fuzz_check.h"

namespace {

constexpr std::string_view kInput =
    "proc title 'three years';\r\n"
    "proc model addcell strata=2 nyrs=3 npar=8;\r\n"
    "COHORT=2:0 1 1 0 ;\r\nCOHORT=0:0 0 0 0 ;\r\nCOHORT=2:1 0 0 1 ;\r\n\r\n"
    "COHORT=1:0 0 ;\r\nCOHORT=1:0 0 ;\r\nCOHORT=0:0 0 ;\r\n\r\n"
    "COHORT=2:1 1 0 0 /* CC CN NC C0 0C */;\r\nCOHORT=0:0 0 /* NN N0 0N */;\r\n"
    "COHORT=1:1 0 0 0 /* CC CN NC C0 0C */;\r\nCOHORT=1:0 0 /* NN N0 0N */;\r\n"
    "COHORT=1:0 0 0 1 /* CC CN NC C0 0C */;\r\nCOHORT=0:0 0 /* NN N0 0N */;\r\n\r\n"
    "PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;\r\n"
    "PIM;\r\nPSI-CC; 0 0;\r\nSRV-C; 1 1;\r\nPSI-NC; 2 2;\r\nSRV-N; 3 3;\r\nPI; 4 5;\r\n"
    "P1-C; 6 6 6;\r\nP2-C; 6 6 6;\r\nP1-N; 6 6 6;\r\nP2-N; 6 6 6;\r\nDLT1-C; 7 7 7;\r\nDLT2-C; 8 8 8;\r\n"
    "design matrix rows=8 cols=8 identity;\r\n"
    "initial; .95 .6 .95 .4 .5 .1;\r\n"
    "PROC STOP;\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kv::fuzz::asText(data, size);
    std::string_view description = input;
    std::optional<kv::CovariateTable> covariates;
    if (const std::size_t end = input.find("\n---\n"); end != std::string_view::npos) {
        description = input.substr(0, end + 1);
        auto table = kv::parseCovariates(input.substr(end + 5), "covariates.csv");
        if (table) covariates = std::move(*table);
    }
    // The input's length picks the options: standardised or not, study year 1 the file's first
    // year or its second (so that a lag of 1 has a year before it).
    kv::CovariateOptions options;
    options.standardise = size % 2 == 0;
    if (covariates && covariates->years.size() > 1 && size % 4 >= 2) options.firstYear = covariates->years[1];

    const kv::CompileOutcome built =
        kv::compileModelText(kInput, "model.inp", description, covariates ? &*covariates : nullptr, options);
    if (!built.ok()) {
        for (const kv::FormulaError& e : built.errors) FUZZ_CHECK(!e.message.empty());
        return 0;
    }
    const kv::CompiledModel& m = *built.model;
    FUZZ_CHECK(m.initial.size() == m.parameterCount());
    for (const auto& row : m.design) {
        FUZZ_CHECK(row.size() == m.parameterCount());
        for (double v : row) FUZZ_CHECK(std::isfinite(v));
    }
    for (double v : m.initial) FUZZ_CHECK(std::isfinite(v));
    const kv::fit::ParseOutcome parsed = kv::fit::parseInput(m.text, "built.inp");
    if (!parsed.ok()) std::fprintf(stderr, "%s\n", kv::fit::formatInputError(parsed.errors.front()).c_str());
    FUZZ_CHECK(parsed.ok());
    return 0;
}
