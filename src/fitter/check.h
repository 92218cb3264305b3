#pragma once
// Input errors that only the model can find: a cell with a count whose probability is 0 for
// every parameter value (a structural zero), and a line with females whose probabilities have a
// zero denominator. Each error names the input file, the COHORT line, the cell and the reason.
#include <vector>

#include "common/result.h"
#include "fitter/input.h"
#include "fitter/model.h"

namespace kv::fit {

// The most parameters (design columns the PIM uses) the fit takes on: its dense matrices grow
// with their square.
inline constexpr int kMaxModelParameters = 3000;

// Also refused: data without a single female (every cohort total 0), and a model with more
// than kMaxModelParameters parameters.
std::vector<kv::Error> checkModel(const EngineInput& in, const Model& model);

}  // namespace kv::fit
