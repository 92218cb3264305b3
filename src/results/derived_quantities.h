#pragma once
// The quantities the Engine derives from a fit's real parameters (the "derived" array of a
// results file): what the program calls them and the scale on which an interval keeps each in
// range, by the names common/results_schema.h gives them. A name not in this list is still read,
// shown under its own name and averaged, but gets no interval, since its range is not known.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/normal_quantile.h"
#include "common/results_schema.h"

namespace kv {

// The scale on which a 95% interval is formed, so that it stays within the quantity's range.
enum class IntervalScale {
    Logit,    // a proportion or probability, in (0, 1)
    LogAboveOne,  // a quantity above 1: the calving interval, in years, on the scale of ln(x - 1)
    Unknown,  // a name this program does not know: no interval is formed
};

struct DerivedQuantityInfo {
    const char* name;   // as the results file gives it: "calving_interval"
    const char* label;  // as the program shows it: "calving interval"
    IntervalScale scale;
};

// The known quantities in the order tables show them.
const std::vector<DerivedQuantityInfo>& derivedQuantities();

// The known quantity of that name, if any. Names of mean survivals ("mean_survival_" and a
// state) are known by their prefix.
std::optional<DerivedQuantityInfo> derivedQuantityInfo(std::string_view name);

// What a table shows for the quantity: its label, or the name itself when it is not known.
std::string derivedQuantityLabel(std::string_view name);
IntervalScale derivedQuantityScale(std::string_view name);
// "logit", "log(x-1)" or "none".
const char* intervalScaleName(IntervalScale scale);

// The position of the quantity in the order tables show them; unknown names after the known.
std::size_t derivedQuantityRank(std::string_view name);

// The names of the two quantities the desktop plots by year.
inline constexpr std::string_view kCalvingInterval = results_schema::quantity::kCalvingInterval;
inline constexpr std::string_view kBreedingProportion = results_schema::quantity::kBreedingProportion;

// The 95% interval of `estimate` with standard error `se` on the quantity's scale:
// logit: inverse logit of logit(x) +- z SE / (x (1 - x)), for 0 < x < 1;
// log(x-1): 1 + (x - 1) exp(+- z SE / (x - 1)), for x > 1, so both bounds stay above 1 (the
//           Engine's own intervals of the calving interval are made so);
// nothing for an estimate outside the scale's range or an unknown scale.
struct Interval {
    double lcl = 0, ucl = 0;
};
std::optional<Interval> waldInterval(double estimate, double se, IntervalScale scale, double z = kNormal975);

}  // namespace kv
