#pragma once
// Per-female covariates for the simulator, and their effects on the rates: a small text file,
// one statement per line, so that a study can simulate data from a model with per-female terms
// and check that the fit recovers them.
//
//   # a fixed factor, a fixed number and a covariate drawn every year
//   factor site A=0.5 B=0.3 C=0.2
//   fixed  size normal 0 1
//   yearly injury binary 0.1
//   # effects on the logit scale of a PIM row
//   effect PSI-NC site=B -0.8
//   effect SRV-C  injury -1.0
//
// - `factor NAME LEVEL=SHARE ...`: each female draws one level; the shares must sum to 1.
// - `fixed NAME normal MEAN SD` or `fixed NAME binary P`: one value per female.
// - `yearly NAME normal MEAN SD` or `yearly NAME binary P`: a new value every year.
// - `effect ROW TERM VALUE`: VALUE is added to the logit of ROW (one of the simulator's rows,
//   SRV-C ... DLT2-C) for a female, times her value of the numeric covariate TERM, or when she
//   has level L of the factor (TERM written NAME=L). An interval row takes the values of the
//   interval's first year, as the rates file's values do.
// Words are separated by blanks; `#` starts a comment. Errors name the file and the line.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/random_source.h"
#include "common/result.h"
#include "simulation/simulation_rates.h"

namespace kv {

enum class SimulatedCovariateKind { Factor, Fixed, Yearly };
enum class SimulatedDraw { Normal, Binary };

struct SimulatedCovariate {
    std::string name;
    SimulatedCovariateKind kind = SimulatedCovariateKind::Fixed;
    std::vector<std::string> levels;  // a factor's levels, in the order written
    std::vector<double> shares;       // their shares, summing to 1
    SimulatedDraw draw = SimulatedDraw::Normal;
    double mean = 0;  // normal: the mean; binary: the chance of 1
    double sd = 1;    // normal only

    bool isFactor() const { return kind == SimulatedCovariateKind::Factor; }
};

struct CovariateEffect {
    int row = 0;        // a RateRow
    int covariate = 0;  // index into FemaleEffects::covariates
    int level = -1;     // a factor's level; -1 for a numeric covariate
    double value = 0;   // on the logit scale
};

struct FemaleEffects {
    std::vector<SimulatedCovariate> covariates;
    std::vector<CovariateEffect> effects;
};

// Reads the statements of `text`; errors name fileName and the line.
Result<FemaleEffects> parseFemaleEffects(std::string_view text, const std::string& fileName);
Result<FemaleEffects> readFemaleEffects(const std::filesystem::path& path);

// One female's draws: per covariate a value (a factor's level index as a number) for each
// year; fixed covariates repeat their one value.
struct FemaleDraws {
    std::vector<std::vector<double>> values;  // [covariate][year]
};

// Draws a female's covariates for `years` years from `source`, covariate by covariate in file
// order (a fixed value or level first, then a yearly covariate's years in order).
FemaleDraws drawFemale(const FemaleEffects& effects, int years, UniformSource& source);

// The sum of the effects on `row` for this female in study year `year` (from 0).
double logitOffset(const FemaleEffects& effects, const FemaleDraws& female, int row, int year);

// A covariate's value as the covariate files write it: a factor's level name, or the number.
std::string covariateText(const SimulatedCovariate& covariate, double value);

}  // namespace kv
