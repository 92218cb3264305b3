#pragma once
// The values of a results file that the program ranks, averages and shows, checked after reading:
// a file edited by hand or damaged could otherwise put a model with a negative parameter count
// first, or a probability of 2.5 into an average.
#include <string>

#include "common/result.h"
#include "results/model_results.h"

namespace kv {

// The largest year or entry number taken: far above the Engine's 1000 years, low enough that
// the plots' axes stay within reach.
inline constexpr long kMaxYearOrEntry = 100000;

// Error naming the file and the first field whose value cannot be right, and why:
//   K, estimable, at_boundary, not_estimable, gof.bootstrap.reps negative;
//   n negative; n, lnL, minus2lnL, AIC, AICc or a c-hat not a finite number (a c-hat negative);
//   a p-value outside [0, 1];
//   reals[i].estimate, .lcl or .ucl not finite or outside [0, 1]; .se negative or not finite;
//   .entry or .year below 1 or above kMaxYearOrEntry;
//   derived[i].estimate, .lcl or .ucl outside [0, 1] for a proportion, not above 0 for the
//   calving interval; .se negative; .entry or .year out of range as for the reals.
// A field the file does not give is not checked.
Status checkResultsValues(const ModelResults& results, const std::string& fileName);

}  // namespace kv
