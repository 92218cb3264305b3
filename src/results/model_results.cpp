/*
 * Answers questions about a fitted model from optional result fields, with fallbacks when one is
 * absent, and labels entries with years, yearsText chaining entryYears into calendarYear.
 */
#include "results/model_results.h"

#include <algorithm>

#include "common/results_schema.h"

namespace kv {

std::optional<double> ModelResults::deviance() const {
    if (minus2lnL) return minus2lnL;
    if (lnL) return -2.0 * *lnL;
    return std::nullopt;
}

bool ModelResults::hasConverged() const {
    if (converged) return *converged;
    // Without an explicit flag, an empty verdict counts as converged, but a maximum-in-doubt one
    // does not.
    return verdict.empty() || verdict == results_schema::verdict::kConverged;
}

bool ModelResults::maximumInDoubt() const { return verdict == results_schema::verdict::kMaximumInDoubt; }

bool ModelResults::anyAtBoundary() const {
    // A missing or zero count does not settle it; the entries are still scanned.
    if (atBoundary && *atBoundary > 0) return true;
    return std::any_of(reals.begin(), reals.end(), [](const RealEstimate& r) { return r.atBoundary; });
}

YearSpan entryYears(long entry, std::optional<long> year) {
    if (year) return {*year, *year};
    return {entry, entry + 1};
}

long calendarYear(long studyYear, std::optional<long> firstYear) {
    // Study years start at 1: year 3 with first year 2001 gives 2003.
    return firstYear ? *firstYear + studyYear - 1 : studyYear;
}

std::string yearsText(long entry, std::optional<long> year, std::optional<long> firstYear) {
    const YearSpan span = entryYears(entry, year);
    std::string out = std::to_string(calendarYear(span.first, firstYear));
    if (span.last != span.first) out += "-" + std::to_string(calendarYear(span.last, firstYear));
    return out;
}

}  // namespace kv
