#include "results/results_values.h"

#include <cmath>
#include <optional>

#include "results/derived_quantities.h"
#include "results/number_format.h"

namespace kv {

namespace {

// Estimates are probabilities; a value a rounding step beyond 0 or 1 is still taken.
constexpr double kSlack = 1e-9;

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
    void finiteNotNegative(const std::string& field, const std::optional<double>& v, const char* what) {
        finite(field, v);
        if (!error && v && *v < 0) fail(field, formatShortest(*v), what);
    }
    void probability(const std::string& field, const std::optional<double>& v) {
        finite(field, v);
        if (!error && v && (*v < -kSlack || *v > 1 + kSlack))
            fail(field, formatShortest(*v), "a probability lies between 0 and 1");
    }
    void positive(const std::string& field, const std::optional<double>& v) {
        finite(field, v);
        if (!error && v && !(*v > 0)) fail(field, formatShortest(*v), "this quantity is above 0");
    }
    void count(const std::string& field, long v) {
        if (!error && (v < 1 || v > kMaxYearOrEntry))
            fail(field, std::to_string(v), ("it runs from 1 to " + std::to_string(kMaxYearOrEntry)).c_str());
    }

private:
    void fail(const std::string& field, const std::string& value, const std::string& why) {
        error = Error{"\"" + field + "\" is " + value + ": " + why + "; this results file is not used", file_, 0};
    }
    const std::string& file_;
};

}  // namespace

Status checkResultsValues(const ModelResults& r, const std::string& fileName) {
    Checker c(fileName);
    c.notNegative("K", r.k, "a count of parameters cannot be negative");
    c.notNegative("estimable", r.estimable, "a count of parameters cannot be negative");
    c.notNegative("at_boundary", r.atBoundary, "a count of parameters cannot be negative");
    c.notNegative("not_estimable", r.notEstimable, "a count of parameters cannot be negative");
    c.finiteNotNegative("n", r.n, "a sample size cannot be negative");
    c.finite("lnL", r.lnL);
    c.finite("minus2lnL", r.minus2lnL);
    c.finite("AIC", r.aic);
    c.finite("AICc", r.aicc);
    c.finiteNotNegative("gof.c_hat", r.gofChat, "a c-hat cannot be negative");
    c.finiteNotNegative("gof.bootstrap.c_hat_deviance", r.bootstrapChatDeviance, "a c-hat cannot be negative");
    c.finiteNotNegative("gof.bootstrap.c_hat_ratio", r.bootstrapChatRatio, "a c-hat cannot be negative");
    c.notNegative("gof.bootstrap.reps", r.bootstrapReps, "a count of replicates cannot be negative");
    c.probability("gof.bootstrap.p_value", r.bootstrapPValue);
    for (std::size_t i = 0; i < r.reals.size() && !c.error; ++i) {
        const RealEstimate& e = r.reals[i];
        const std::string at = "reals[" + std::to_string(i) + "].";
        c.count(at + "entry", e.entry);
        if (e.year) c.count(at + "year", *e.year);
        c.probability(at + "estimate", e.estimate);
        c.finiteNotNegative(at + "se", e.se, "a standard error cannot be negative");
        c.probability(at + "lcl", e.lcl);
        c.probability(at + "ucl", e.ucl);
    }
    for (std::size_t i = 0; i < r.beta.size() && !c.error; ++i) {
        const std::string at = "beta[" + std::to_string(i) + "].";
        c.finite(at + "estimate", r.beta[i].estimate);
        c.finiteNotNegative(at + "se", r.beta[i].se, "a standard error cannot be negative");
    }
    for (std::size_t i = 0; i < r.derived.size() && !c.error; ++i) {
        const DerivedEstimate& d = r.derived[i];
        const std::string at = "derived[" + std::to_string(i) + "].";
        if (d.entry) c.count(at + "entry", *d.entry);
        if (d.year) c.count(at + "year", *d.year);
        c.finiteNotNegative(at + "se", d.se, "a standard error cannot be negative");
        const IntervalScale scale = derivedQuantityScale(d.quantity);
        for (const auto& [name, value] : {std::pair{"estimate", d.estimate}, {"lcl", d.lcl}, {"ucl", d.ucl}}) {
            if (scale == IntervalScale::Logit) c.probability(at + name, value);
            else if (scale == IntervalScale::LogAboveOne) c.positive(at + name, value);
            else c.finite(at + name, value);
        }
    }
    if (c.error) return *c.error;
    return success();
}

}  // namespace kv
