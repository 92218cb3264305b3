/*
 * Turns the bootstrap fields of one model's results into display text and into the c-hat for
 * QAICc. The summary calls the P-value helper and picks between the two c-hat forms by the same
 * preference as the function that returns the c-hat to use, so the two must change together.
 * Absent fields become an empty result or a "not given" line.
 */
#include "results/bootstrap_summary.h"

#include "common/numbers.h"

namespace kv {

namespace {

std::string fourDigits(double v) { return formatInCLocale("%.4g", v); }

}  // namespace

std::optional<std::string> bootstrapPValueText(std::optional<double> p, std::optional<long> replicates) {
    if (!p) return std::nullopt;
    // A P of exactly 0 needs a positive replicate count for the bound, which also keeps the
    // division defined; without one it prints as plain "0".
    if (*p == 0 && replicates && *replicates > 0)
        return "< " + fourDigits(1.0 / static_cast<double>(*replicates)) + " (no replicate reached it; 1/" +
               formatInteger(*replicates) + ")";
    return fourDigits(*p);
}

std::optional<double> bootstrapChatToUse(const ModelResults& r) {
    std::optional<double> c = r.bootstrapChatDeviance ? r.bootstrapChatDeviance : r.bootstrapChatRatio;
    if (!c) return std::nullopt;
    return *c < 1 ? 1.0 : *c;
}

std::vector<std::string> bootstrapSummaryLines(const ModelResults& r) {
    std::vector<std::string> lines;
    if (!r.bootstrapReps) return lines;
    std::string head = "Bootstrap goodness of fit: " + formatInteger(*r.bootstrapReps) + " replicates";
    if (r.bootstrapRefitted && *r.bootstrapRefitted != *r.bootstrapReps)
        head += " (" + formatInteger(*r.bootstrapRefitted) + " refitted)";
    if (r.bootstrapSeed) head += ", seed " + formatInteger(*r.bootstrapSeed);
    lines.push_back(head);
    // The refitted count is preferred as the divisor: with P 0, 1000 replicates and 998 refitted,
    // the text is "< 0.001002", from 1/998.
    const auto p = bootstrapPValueText(r.bootstrapPValue, r.bootstrapRefitted ? r.bootstrapRefitted : r.bootstrapReps);
    lines.push_back("  P-value of the observed deviance: " + p.value_or("not given"));
    const char* deviance = "observed deviance / mean bootstrap deviance";
    const char* ratio = "observed c-hat / mean bootstrap c-hat";
    const bool byDeviance = r.bootstrapChatDeviance.has_value();
    // The unclamped ratio is kept here, since the line for a value below 1 shows it beside the 1.
    const std::optional<double> used = byDeviance ? r.bootstrapChatDeviance : r.bootstrapChatRatio;
    if (!used) {
        lines.push_back("  c-hat: not given");
        return lines;
    }
    if (*used < 1)
        lines.push_back("  c-hat to use: 1, no adjustment (" + std::string(byDeviance ? deviance : ratio) + " is " +
                        fourDigits(*used) + ", below 1)");
    else
        lines.push_back("  c-hat to use: " + fourDigits(*used) + " (" + (byDeviance ? deviance : ratio) + ")");
    if (byDeviance && r.bootstrapChatRatio)
        lines.push_back("  also given: " + fourDigits(*r.bootstrapChatRatio) + " (" + ratio + ")");
    return lines;
}

}  // namespace kv
