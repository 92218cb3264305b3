/*
 * Checks the numbers of a parsed results file and reports the first one that cannot be right.
 * checkResultsValues walks through the model's totals, the goodness-of-fit values, the real
 * estimates, the betas and the derived estimates, in that order, and hands each value with its
 * full field name to a Checker. The Checker keeps the first error and ignores what comes after it,
 * so the order of the calls decides which field the user is told about. Optional values that are
 * absent pass.
 */
#include "results/results_values.h"

#include <cmath>
#include <optional>

#include "common/results_schema.h"
#include "results/derived_quantities.h"
#include "results/number_format.h"

namespace kv {

namespace {

// Estimates are probabilities; a value a rounding step beyond 0 or 1 is still taken.
constexpr double kSlack = 1e-9;

// Each check tests `error` before it calls fail, because fail overwrites whatever is there. A new
// check must do the same, or a later field would replace the first one found.
class Checker {
public:
    explicit Checker(const std::string& file) : file_(file) {}

    std::optional<Error> error;

    void notNegative(const std::string& field, const std::optional<long>& v, const char* what) {
        if (!error && v && *v < 0) fail(field, std::to_string(*v), what);
    }
    void finite(const std::string& field, const std::optional<double>& v) {
        if (!error && v && !std::isfinite(*v)) fail(field, formatShortest(*v), "it must be a finite number");
    }
    // finite runs first, so minus infinity is reported as not finite and not as negative: once it
    // has set the error, the second test is skipped.
    void finiteNotNegative(const std::string& field, const std::optional<double>& v, const char* what) {
        finite(field, v);
        if (!error && v && *v < 0) fail(field, formatShortest(*v), what);
    }
    // The call to finite is needed: NaN is neither below nor above a limit and would pass the
    // range test. With the slack, 1.0000000005 is taken and 1.01 is refused.
    void probability(const std::string& field, const std::optional<double>& v) {
        finite(field, v);
        if (!error && v && (*v < -kSlack || *v > 1 + kSlack))
            fail(field, formatShortest(*v), "a probability lies between 0 and 1");
    }
    // There is no slack here, and 0 itself is refused.
    void positive(const std::string& field, const std::optional<double>& v) {
        finite(field, v);
        if (!error && v && !(*v > 0)) fail(field, formatShortest(*v), "this quantity is above 0");
    }
    // Takes a plain number, so the caller must first test that an optional entry or year is there.
    void count(const std::string& field, long v) {
        if (!error && (v < 1 || v > kMaxYearOrEntry))
            fail(field, std::to_string(v), ("it runs from 1 to " + std::to_string(kMaxYearOrEntry)).c_str());
    }

private:
    void fail(const std::string& field, const std::string& value, const std::string& why) {
        error = Error{"\"" + field + "\" is " + value + ": " + why + "; this results file is not used", file_, 0};
    }
    // Held by reference: the file name must outlive the Checker.
    const std::string& file_;
};

}  // namespace

Status checkResultsValues(const ModelResults& r, const std::string& fileName) {
    namespace field = results_schema::field;
    Checker c(fileName);
    c.notNegative(field::kK, r.k, "a count of parameters cannot be negative");
    c.notNegative(field::kEstimable, r.estimable, "a count of parameters cannot be negative");
    c.notNegative(field::kAtBoundary, r.atBoundary, "a count of parameters cannot be negative");
    c.notNegative(field::kNotEstimable, r.notEstimable, "a count of parameters cannot be negative");
    c.finiteNotNegative(field::kN, r.n, "a sample size cannot be negative");
    c.finite(field::kLnL, r.lnL);
    c.finite(field::kMinus2LnL, r.minus2lnL);
    c.finite(field::kAic, r.aic);
    c.finite(field::kAicc, r.aicc);
    // The nested names are put together as the user finds them in the file, such as
    // "gof.bootstrap.reps".
    const std::string gof = std::string(field::kGof) + ".";
    const std::string bootstrap = gof + field::kBootstrap + ".";
    c.finiteNotNegative(gof + field::kCHat, r.gofChat, "a c-hat cannot be negative");
    c.finiteNotNegative(bootstrap + field::kCHatDeviance, r.bootstrapChatDeviance, "a c-hat cannot be negative");
    c.finiteNotNegative(bootstrap + field::kCHatRatio, r.bootstrapChatRatio, "a c-hat cannot be negative");
    c.notNegative(bootstrap + field::kReps, r.bootstrapReps, "a count of replicates cannot be negative");
    c.probability(bootstrap + field::kPValue, r.bootstrapPValue);
    // "reals[3].", the start of an element's field names.
    auto element = [](const char* list, std::size_t i) { return std::string(list) + "[" + std::to_string(i) + "]."; };
    // The loop ends at the first error, since the Checker would ignore the rest anyway. The index
    // in the field name counts from 0, so "reals[0]." is the first element.
    for (std::size_t i = 0; i < r.reals.size() && !c.error; ++i) {
        const RealEstimate& e = r.reals[i];
        const std::string at = element(field::kReals, i);
        c.count(at + field::kEntry, e.entry);
        if (e.year) c.count(at + field::kYear, *e.year);
        c.probability(at + field::kEstimate, e.estimate);
        c.finiteNotNegative(at + field::kSe, e.se, "a standard error cannot be negative");
        c.probability(at + field::kLcl, e.lcl);
        c.probability(at + field::kUcl, e.ucl);
    }
    for (std::size_t i = 0; i < r.beta.size() && !c.error; ++i) {
        const std::string at = element(field::kBeta, i);
        c.finite(at + field::kEstimate, r.beta[i].estimate);
        c.finiteNotNegative(at + field::kSe, r.beta[i].se, "a standard error cannot be negative");
    }
    for (std::size_t i = 0; i < r.derived.size() && !c.error; ++i) {
        const DerivedEstimate& d = r.derived[i];
        const std::string at = element(field::kDerived, i);
        if (d.entry) c.count(at + field::kEntry, *d.entry);
        if (d.year) c.count(at + field::kYear, *d.year);
        c.finiteNotNegative(at + field::kSe, d.se, "a standard error cannot be negative");
        // The scale of the quantity decides the range of its estimate and both limits: Logit means
        // a probability, LogAboveOne a value above 0, and any other scale only a finite number. A
        // limit of 1.5 is thus an error on the Logit scale and accepted on the other two.
        const IntervalScale scale = derivedQuantityScale(d.quantity);
        for (const auto& [name, value] :
             {std::pair{field::kEstimate, d.estimate}, {field::kLcl, d.lcl}, {field::kUcl, d.ucl}}) {
            if (scale == IntervalScale::Logit) c.probability(at + name, value);
            else if (scale == IntervalScale::LogAboveOne) c.positive(at + name, value);
            else c.finite(at + name, value);
        }
    }
    if (c.error) return *c.error;
    return success();
}

}  // namespace kv
