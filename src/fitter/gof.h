#pragma once
// Goodness of fit at the estimate: the likelihood-ratio statistic G over all cells, Pearson's
// chi-square over cells pooled line by line until each group expects at least 2, their degrees
// of freedom and P-values, and the variance inflation c-hat.
#include <optional>
#include <vector>

#include "fitter/fit.h"
#include "fitter/input.h"
#include "fitter/model.h"

namespace kv::fit {

struct GofCell {
    double observed = 0;
    double expected = 0;
    bool structuralZero = false;  // takes no part: not counted, not pooled
    int group = -1;               // Pearson group within the line (from 0); -1 for a structural zero
};

struct GofLine {
    int cohort = 0;  // index into EngineInput::cohorts
    std::vector<GofCell> cells;
    double g = 0;          // 2 sum O ln(O/E) over cells with O > 0
    double chiSquare = 0;  // over the groups; 0 for a line with one group
    int df = 0;            // cells that are not structural zeros, minus 1
    int groups = 0;
};

struct GofResult {
    std::vector<GofLine> lines;  // every line with R > 0, in input order
    int parameterCount = 0;      // K
    int boundaryCount = 0;       // of them at a boundary (0 or 1): they fit no cell
    double g = 0;
    double chiSquare = 0;
    int df = 0;        // sum of line df minus K', not below 0 (K' = K less those at a boundary)
    int pooledDf = 0;  // sum of (groups - 1) minus K', not below 0
    std::optional<double> pG;          // none on 0 df
    std::optional<double> pChiSquare;  // none on 0 pooled df
    std::optional<double> cHat;        // chi-square / pooled df; none on 0 pooled df
};

// At the fitted coefficients.
GofResult goodnessOfFit(const EngineInput& in, const Model& model, const FitResult& fit);

// From the cell probabilities of every cohort line and the structural zeros (both shaped like
// the lines' cells), K and how many of the K are at a boundary.
GofResult goodnessOfFit(const EngineInput& in, const std::vector<std::vector<double>>& probabilities,
                        const std::vector<std::vector<bool>>& structuralZeros, int parameterCount,
                        int boundaryCount = 0);

// Q(a, x) = Gamma(a, x) / Gamma(a), the upper regularized incomplete gamma function, a > 0.
double regularizedGammaQ(double a, double x);

// P(X >= x) for X chi-square on df > 0 degrees of freedom.
double chiSquareUpperTail(double x, double df);

}  // namespace kv::fit
