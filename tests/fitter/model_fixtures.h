#pragma once
// Small Engine inputs built in code, for the model and fit tests.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "fitter/input.h"
#include "fitter/model.h"

namespace kv::fit::testing {

inline double logit(double p) { return std::log(p / (1 - p)); }

// An input with Y years and the given data type; PIM rows and cohort lines are added by the
// caller. The design is the identity of size `columns`.
inline EngineInput makeInput(int years, DataType type, int columns) {
    EngineInput in;
    in.years = years;
    in.type = type;
    in.npar = columns;
    in.designRows = in.designCols = columns;
    in.identity = true;
    in.design.assign(static_cast<size_t>(columns) * columns, 0.0);
    for (int i = 0; i < columns; ++i) in.design[static_cast<size_t>(i) * columns + i] = 1.0;
    in.initialBeta.assign(static_cast<size_t>(columns), 0.0);
    in.inputName = "modelinp.001";
    return in;
}

// Every PIM entry its own design row, numbered row by row from 1; returns the count.
inline int numberEveryEntry(EngineInput& in) {
    int k = 0;
    for (int p = 0; p < kParamCount; ++p) {
        in.pim[p].clear();
        for (int t = 0; t < pimEntryCount(p, in.years, in.type); ++t) in.pim[p].push_back(++k);
    }
    return k;
}

// A cohort line; `written` are the written cells, the implied last one is R minus their sum.
inline CohortLine line(LineKind kind, int year, int state, double total, std::initializer_list<double> written,
                       long sourceLine = 0) {
    CohortLine c;
    c.kind = kind;
    c.year = year;
    c.state = state;
    c.total = total;
    c.cells.assign(written);
    double sum = 0;
    for (double n : written) sum += n;
    c.cells.push_back(total - sum);
    c.sourceLine = sourceLine;
    return c;
}

// The exact ln L, gradient and Hessian at beta against central differences of ln L (for the
// gradient) and of the exact gradient (for the Hessian), every used column of the model.
inline void expectDerivativesMatchDifferences(const Model& model, const std::vector<double>& beta) {
    const int K = static_cast<int>(model.usedColumns().size());
    const LogLikDerivatives d = model.derivatives(beta, true);
    ASSERT_TRUE(std::isfinite(d.value));
    EXPECT_NEAR(d.value, model.logLikelihood(beta), 1e-10 * std::abs(d.value));
    const double h = 1e-5;
    for (int j = 0; j < K; ++j) {
        std::vector<double> up = beta, down = beta;
        up[static_cast<size_t>(j)] += h;
        down[static_cast<size_t>(j)] -= h;
        const double fd = (model.logLikelihood(up) - model.logLikelihood(down)) / (2 * h);
        EXPECT_NEAR(d.gradient[static_cast<size_t>(j)], fd, 1e-6 * std::max(1.0, std::abs(fd))) << "column " << j;
        const auto gu = model.derivatives(up, false).gradient;
        const auto gd = model.derivatives(down, false).gradient;
        for (int i = 0; i < K; ++i) {
            const double fdh = (gu[static_cast<size_t>(i)] - gd[static_cast<size_t>(i)]) / (2 * h);
            EXPECT_NEAR(d.hessian[static_cast<size_t>(i * K + j)], fdh, 1e-5 * std::max(1.0, std::abs(fdh)))
                << "H(" << i << "," << j << ")";
        }
    }
}

}  // namespace kv::fit::testing
