/*
 * Holds one table of known derived quantities and answers questions about a name from it: its
 * label, its interval scale and its place in the display order. The label and scale lookups go
 * through derivedQuantityInfo, which also recognises further mean survivals by prefix. The scale
 * found for a name is what waldInterval needs to form bounds that stay in the quantity's range.
 */
#include "results/derived_quantities.h"

#include <cmath>

#include "common/results_schema.h"

namespace kv {

namespace {

constexpr std::string_view kMeanSurvivalPrefix = results_schema::quantity::kMeanSurvivalPrefix;

}  // namespace

const std::vector<DerivedQuantityInfo>& derivedQuantities() {
    namespace q = results_schema::quantity;
    // The order of these rows is the display order, because derivedQuantityRank returns the index
    // in this list. Moving a row moves the quantity in sorted tables.
    static const std::vector<DerivedQuantityInfo> known = {
        {q::kCalvingInterval, "calving interval", IntervalScale::LogAboveOne},
        {q::kBreedingProportion, "breeding proportion", IntervalScale::Logit},
        {q::kDetectionBreeder, "detection of a breeder", IntervalScale::Logit},
        {q::kDetectionNonBreeder, "detection of a non-breeder", IntervalScale::Logit},
        {q::kCalfSeen, "calf seen with a detected breeder", IntervalScale::Logit},
        {q::kMeanCalvingInterval, "mean calving interval", IntervalScale::LogAboveOne},
        {q::kMeanBreedingProportion, "mean breeding proportion", IntervalScale::Logit},
        {q::kMeanDetectionBreeder, "mean detection of a breeder", IntervalScale::Logit},
        {q::kMeanDetectionNonBreeder, "mean detection of a non-breeder", IntervalScale::Logit},
        {q::kMeanCalfSeen, "mean calf seen with a detected breeder", IntervalScale::Logit},
        {q::kMeanSurvivalBreeder, "mean survival of a breeder (geometric)", IntervalScale::Logit},
        {q::kMeanSurvivalNonBreeder, "mean survival of a non-breeder (geometric)", IntervalScale::Logit},
    };
    return known;
}

std::optional<DerivedQuantityInfo> derivedQuantityInfo(std::string_view name) {
    for (const auto& q : derivedQuantities())
        if (name == q.name) return q;
    // Another state's mean survival: a survival is a probability whatever the state's name.
    if (name.starts_with(kMeanSurvivalPrefix) && name.size() > kMeanSurvivalPrefix.size())
        return DerivedQuantityInfo{nullptr, nullptr, IntervalScale::Logit};
    return std::nullopt;
}

std::string derivedQuantityLabel(std::string_view name) {
    auto info = derivedQuantityInfo(name);
    // A null label marks a name known by its prefix alone, so the next line can cut the prefix off
    // and keep the state's name.
    if (info && info->label) return info->label;
    if (info) return "mean survival of " + std::string(name.substr(kMeanSurvivalPrefix.size())) + " (geometric)";
    return std::string(name);
}

IntervalScale derivedQuantityScale(std::string_view name) {
    auto info = derivedQuantityInfo(name);
    return info ? info->scale : IntervalScale::Unknown;
}

const char* intervalScaleName(IntervalScale scale) {
    switch (scale) {
        case IntervalScale::Logit: return "logit";
        case IntervalScale::LogAboveOne: return "log(x-1)";
        case IntervalScale::Unknown: return "none";
    }
    return "none";
}

std::size_t derivedQuantityRank(std::string_view name) {
    const auto& known = derivedQuantities();
    for (std::size_t i = 0; i < known.size(); ++i)
        if (name == known[i].name) return i;
    // Other mean survivals beside the known ones, then the names this program does not know.
    return derivedQuantityInfo(name) ? known.size() : known.size() + 1;
}

std::optional<Interval> waldInterval(double estimate, double se, IntervalScale scale, double z) {
    if (!std::isfinite(estimate) || !std::isfinite(se) || se < 0) return std::nullopt;
    switch (scale) {
        case IntervalScale::Logit: {
            // The bounds 0 and 1 are refused because the logit is infinite there and the SE would
            // be divided by 0.
            if (!(estimate > 0 && estimate < 1)) return std::nullopt;
            const double eta = std::log(estimate / (1 - estimate));
            // Dividing by x(1 - x) carries the SE to the logit scale. For 0.8 with SE 0.05 and z
            // 1.96, eta is 1.386 and half 0.6125, giving about 0.684 to 0.881, wider towards 0.5.
            const double half = z * se / (estimate * (1 - estimate));
            auto inv = [](double x) { return 1 / (1 + std::exp(-x)); };
            return Interval{inv(eta - half), inv(eta + half)};
        }
        case IntervalScale::LogAboveOne: {
            if (!(estimate > 1)) return std::nullopt;
            const double excess = estimate - 1;
            const double half = z * se / excess;
            // The excess over 1 is multiplied and divided by the same factor. For 3 with SE 0.5
            // and z 1.96, half is 0.49 and the interval about 2.23 to 4.26.
            return Interval{1 + excess * std::exp(-half), 1 + excess * std::exp(half)};
        }
        case IntervalScale::Unknown: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kv
