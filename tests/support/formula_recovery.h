#pragma once
// One replicate of the covariate-recovery check: a non-breeder's chance of breeding (PSI-NC) made
// a logistic function of a year covariate, capture histories simulated with it, and two models
// built from formulas over the converter's input and fitted by the Engine's code: "PSI-NC ~ x"
// and "PSI-NC ~ 1". The other rows keep the converter's structure, which the simulation follows
// (PSI-CC 0, one capture rate for both states and occasions).
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/numbers.h"
#include "common/random_source.h"
#include "common/textfile.h"
#include "fitter/fit.h"
#include "fitter/input.h"
#include "fitter/model.h"
#include "fitter/parser.h"
#include "formula/covariates.h"
#include "formula/model_compiler.h"
#include "simulation/simulation_rates.h"
#include "simulation/simulator.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

namespace kv::test {

struct RecoveryDesign {
    int years = 8;
    double breeders = 1000, nonBreeders = 1000;
    double intercept = -0.5;  // logit PSI-NC = intercept + slope * x
    double slope = 1.0;
    // The covariate, one value per study year (the last year's is not used by an interval row).
    std::vector<double> x = {-1.2, 0.4, 1.5, -0.3, 0.9, -1.6, 0.2, 0.8};
};

struct RecoveryReplicate {
    bool ok = false;
    std::string problem;
    double slope = 0, slopeSE = 0;  // the estimate of PSI-NC:x and its SE
    bool slopeCovered = false;      // the true slope inside estimate +- 1.96 SE
    double aiccCovariate = 0, aiccConstant = 0;
    bool converged = false;         // both fits converged
};

inline double logistic(double v) { return 1 / (1 + std::exp(-v)); }

inline std::string recoveryCovariateText(const RecoveryDesign& d) {
    std::string text = "year,x\n";
    for (int t = 0; t < d.years; ++t) text += std::to_string(t + 1) + "," + formatInCLocale("%.17g", d.x[static_cast<std::size_t>(t)]) + "\n";
    return text;
}

inline RecoveryReplicate recoveryReplicate(const RecoveryDesign& d, std::uint64_t seed) {
    RecoveryReplicate r;
    SimulationParameters p;
    p.breeders = d.breeders;
    p.nonBreeders = d.nonBreeders;
    p.survival = 0.8;
    p.phiCC = 0;
    p.pC = p.pN = 0.6;
    p.deltaC = 0.5;
    YearlyRates rates;
    rates.years = d.years;
    rates.given[RatePsiNC] = true;
    for (int t = 0; t < d.years; ++t)
        rates.values[RatePsiNC].push_back(logistic(d.intercept + d.slope * d.x[static_cast<std::size_t>(t)]));
    Mt19937Source source(seed);
    auto sim = simulate(p, &rates, source);
    if (!sim) return r.problem = sim.error().message, r;
    const std::vector<std::string> lines = splitLines(sim->data);
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    ConversionSettings settings;
    settings.years = d.years;
    auto summary = summarizeLines(records, settings);
    if (!summary) return r.problem = summary.error().message, r;
    const std::string input = writeEngineInput(*summary, settings);

    auto covariates = parseCovariates(recoveryCovariateText(d), "x.csv");
    if (!covariates) return r.problem = covariates.error().message, r;
    CovariateOptions options;
    options.standardise = false;  // the slope on the scale it was simulated on

    struct Fitted {
        fit::FitResult fit;
        CompiledModel model;
        double n = 0;
    };
    auto fitFormula = [&](const char* description) -> std::optional<Fitted> {
        CompileOutcome built = compileModelText(input, "simulated", description, &*covariates, options);
        if (!built.ok()) {
            r.problem = built.errors.front().message;
            return std::nullopt;
        }
        fit::ParseOutcome parsed = fit::parseInput(built.model->text, "simulated");
        if (!parsed.ok()) {
            r.problem = parsed.errors.front().message;
            return std::nullopt;
        }
        parsed.input.novar = false;
        const fit::Model model(parsed.input);
        fit::FitOptions options1{false, parsed.input.maxfn, parsed.input.nsig};
        options1.profile = fit::FitOptions::Profile::Off;
        Fitted f{fit::fitModel(parsed.input, model, options1), *built.model, 0};
        for (const fit::CohortLine& c : parsed.input.cohorts)
            if (c.kind == fit::LineKind::Recapture) f.n += c.total;
        return f;
    };
    auto aicc = [](const Fitted& f) {
        const double k = f.fit.parameterCount;
        return -2 * f.fit.logLik + 2 * k + 2 * k * (k + 1) / (f.n - k - 1);
    };
    const auto withX = fitFormula("PSI-NC ~ x\n");
    if (!withX) return r;
    const auto constant = fitFormula("PSI-NC ~ 1\n");
    if (!constant) return r;
    std::size_t column = withX->model.columnNames.size();
    for (std::size_t j = 0; j < withX->model.columnNames.size(); ++j)
        if (withX->model.columnNames[j] == "PSI-NC:x") column = j;
    if (column == withX->model.columnNames.size()) return r.problem = "no column PSI-NC:x", r;
    r.slope = withX->fit.beta[column];
    r.slopeSE = withX->fit.betaSE[column];
    r.slopeCovered = r.slopeSE > 0 && std::fabs(r.slope - d.slope) <= 1.96 * r.slopeSE;
    r.aiccCovariate = aicc(*withX);
    r.aiccConstant = aicc(*constant);
    r.converged = withX->fit.verdict == fit::Verdict::Converged && constant->fit.verdict == fit::Verdict::Converged;
    r.ok = true;
    return r;
}

}  // namespace kv::test
