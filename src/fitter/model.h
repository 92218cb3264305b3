#pragma once
// The statistical model of the Engine: real parameters from the coefficients beta through the
// design matrix and the logit link, the cell probabilities of every cohort line, and ln L with
// exact first and second derivatives.
#include <array>
#include <string>
#include <vector>

#include "fitter/input.h"
#include "fitter/tape.h"

namespace kv::fit {

// Real parameter values by PIM row and entry: reals[p][t]. Index-0 entries hold exactly 0.
using RealTable = std::array<std::vector<double>, kParamCount>;

// What the hidden Markov model of one HISTORY line is made of at one point: the state at her
// first sighting, each year's chance of what she showed, and each interval's moves. Decoding
// works on these alone, so whatever sets a line's rates (the design, a female's own covariates)
// sets them here.
struct HistoryRates {
    // False where the conditioning on the first sighting has a zero denominator.
    bool defined = true;
    // False for a female of standard data first seen in year Y without a calf: PI has no entry
    // for that year, so the model does not say which state she was in.
    bool startKnown = true;
    int first = -1, last = -1;  // years of her first and last sighting, from 0
    // (breeder, non-breeder) in year `first`, her first year's pattern included and conditioned
    // on her first sighting as the full-history likelihood is; they sum to P(history's first year).
    std::array<double, 2> start{};
    // Per year j: P(what she showed in year j | breeder), P(... | non-breeder).
    std::vector<std::array<double, 2>> emission;
    // Per interval t (year t to t + 1): breeder to breeder, breeder to non-breeder, non-breeder to
    // breeder, non-breeder to non-breeder (survivors), breeder dies, non-breeder dies.
    std::vector<std::array<double, 6>> moves;
};

// ln L and its derivatives with respect to the coefficients of the used design columns,
// in the order of Model::usedColumns().
struct LogLikDerivatives {
    double value = 0;              // ln L; -inf where a cell with n > 0 has P <= 0
    std::vector<double> gradient;  // d lnL / d beta_j (empty when value is not finite)
    std::vector<double> hessian;   // K x K, row-major; empty unless asked for and value is finite
    // d lnL / d theta for every used design row, in the order of Model::usedRows(): the
    // derivative on the probability scale, exact also where theta is 0 or 1 to the last digit
    // (where the derivative in beta vanishes). Empty when value is not finite.
    std::vector<double> rowGradient;
};

// Where individual covariates enter: the PIM entries whose design rows name one, the cells of
// each row that do, and the years and intervals whose terms they change.
struct CovariateLayout {
    struct Entry {
        int p = 0;    // PIM row
        int t = 0;    // entry, from 0; also the year (from 0) whose covariate values it takes
        int row = 0;  // design row, from 1
    };
    std::vector<Entry> entries;
    std::vector<std::vector<CovariateCell>> cellsOfRow;  // by design row (from 1)
    std::vector<bool> yearAffected;                      // by year index: a detection entry has a covariate
    std::vector<bool> intervalAffected;                  // by interval index: a survival or transition entry has one
};

class Model {
public:
    explicit Model(const EngineInput& in);

    int columnCount() const { return cols_; }  // design columns M
    int rowCount() const { return rows_; }     // design rows D
    // Columns (0-based) the PIM uses, ascending: K = size.
    const std::vector<int>& usedColumns() const { return usedColumns_; }
    // Design rows (1-based PIM indices) that at least one PIM entry refers to, ascending.
    const std::vector<int>& usedRows() const { return usedRows_; }
    // X[row - 1][col]: the design matrix by PIM index (1-based) and column (0-based).
    double design(int row, int col) const { return design_[static_cast<size_t>(row - 1) * cols_ + col]; }

    // Probability of every cell of every cohort line at beta (length M, unused columns ignored),
    // the same shape as the cohort lines' cells (implied last cell included). A line whose
    // probabilities have a zero denominator at this point gets all zeros.
    std::vector<std::vector<double>> cellProbabilities(const std::vector<double>& beta) const;
    std::vector<std::vector<double>> cellProbabilities(const RealTable& reals) const;

    // Cells whose probability is 0 for every beta (only index-0 entries cause it), tested at
    // beta = 0, where every free real parameter is 0.5.
    std::vector<std::vector<bool>> structuralZeros() const;

    // -inf where a cell with n > 0 has P <= 0 or a line with R > 0 has a zero denominator.
    // At beta, each HISTORY line with individual covariates has its own reals; at a table of
    // reals, every line has those.
    double logLikelihood(const std::vector<double>& beta) const;
    double logLikelihood(const RealTable& reals) const;

    // ln L, its gradient and (when withHessian) its Hessian in the used coefficients, exact.
    LogLikDerivatives derivatives(const std::vector<double>& beta, bool withHessian) const;

    // Real parameter value of PIM row p, entry t at beta (0 for an index-0 entry).
    double realValue(int p, int t, const std::vector<double>& beta) const;
    // Linear predictor of design row `row` (1-based) at beta.
    double linearPredictor(int row, const std::vector<double>& beta) const;
    RealTable reals(const std::vector<double>& beta) const;
    // The reals at beta = 0: every entry with a non-zero index is 0.5.
    RealTable realsAtZero() const;

    // The probability of each HISTORY line's history (conditioned on its first sighting, in the
    // input's history form) at these reals; NaN where it is undefined (a zero denominator). A
    // female of standard data first seen in year Y without a calf has probability 1: she adds
    // nothing.
    std::vector<double> historyProbabilities(const RealTable& reals) const;
    // The rates of HISTORY line `line` at beta (length M): the one place a line's rates are made
    // for decoding. A line with individual covariates has its own reals, those its likelihood uses.
    HistoryRates historyRates(int line, const std::vector<double>& beta) const;
    // Why HISTORY line `line` has no defined probability at these reals, or "" when it has.
    std::string historyUndefinedReason(int line, const RealTable& reals) const;

    // Why line `line` has no defined probabilities at these reals (a zero denominator), or ""
    // when they are defined.
    std::string undefinedReason(int line, const RealTable& reals) const;

    const EngineInput& input() const { return in_; }
    const CovariateLayout& covariateLayout() const { return covariates_; }
    // The design cell (row from 1, column from 0) without the cells that name a covariate.
    double fixedDesign(int row, int col) const {
        return fixedDesign_[static_cast<size_t>(row - 1) * cols_ + col];
    }

private:
    // Buffers kept from one evaluation of the derivatives to the next, so that a fit does not
    // allocate and clear megabytes per evaluation. A copy of the model starts with its own
    // empty ones; one model is not to be evaluated from several threads at once.
    struct Scratch {
        Scratch() = default;
        Scratch(const Scratch&) {}
        Scratch& operator=(const Scratch&) { return *this; }
        Tape tape;
        bool recorded = false;  // the tape holds ln L as a finite function of the coefficients
        int out = -1;           // its ln L node
        std::vector<int> thetaNodes;  // per used design row, its theta node (-1: a constant)
        bool current = false;         // adj holds the adjoints at `at`
        std::vector<double> x, at;
        std::vector<double> adj, dot, adjDot;
    };
    double record(const std::vector<double>& x) const;

    EngineInput in_;  // copy of what the model needs: years, type, cohorts, PIM, design
    int rows_ = 0;
    int cols_ = 0;
    std::vector<double> design_;  // rows_ x cols_, row-major; covariate cells at their means
    std::vector<double> fixedDesign_;  // design_ with the covariate cells 0
    CovariateLayout covariates_;
    std::vector<int> usedColumns_;
    std::vector<int> usedRows_;
    mutable Scratch scratch_;
};

}  // namespace kv::fit
