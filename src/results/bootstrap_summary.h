#pragma once
// A bootstrap goodness-of-fit test in words, the same wherever the program shows it: the box
// after the test, the output summary of the model and the model-selection view.
#include <optional>
#include <string>
#include <vector>

#include "results/results_reader.h"

namespace kv {

// The P-value with R replicates: "0.034", or "< 0.001 (no replicate reached it; 1/1000)" for a
// P of 0, which says only that P is below 1/R. Nothing when P is unknown.
std::optional<std::string> bootstrapPValueText(std::optional<double> p, std::optional<long> replicates);

// The c-hat a bootstrap gives for QAICc: observed deviance / mean bootstrap deviance, else the
// ratio form, as offerChat takes it; 1 when that is below 1. Nothing without a bootstrap c-hat.
std::optional<double> bootstrapChatToUse(const ModelResults& r);

// The lines, indented by two blanks after the first; empty when the file holds no bootstrap:
//   Bootstrap goodness of fit: 1000 replicates (998 refitted), seed 7
//     P-value of the observed deviance: 0.034
//     c-hat to use: 1.23 (observed deviance / mean bootstrap deviance)
//     also given: 1.19 (observed c-hat / mean bootstrap c-hat)
std::vector<std::string> bootstrapSummaryLines(const ModelResults& r);

}  // namespace kv
