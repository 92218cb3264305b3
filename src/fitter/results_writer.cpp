#include "fitter/results_writer.h"

#include "common/model_files.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/normal_quantile.h"
#include "common/text_bytes.h"

namespace kv::fit {

namespace {

// Keys in the order the format's description gives them.
using json = nlohmann::ordered_json;

// A number, or null where it is not finite.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json number(const std::optional<double>& v) { return v ? number(*v) : json(nullptr); }

// Names keep their bytes in the files; JSON needs UTF-8, so bytes that are not UTF-8 are read
// as Latin-1, as the desktop program reads them.
std::string utf8Text(std::string_view s) { return isValidUtf8(s) ? std::string(s) : latin1ToUtf8(s); }

// A verdict this file does not name yet reads as "not_converged".
const char* verdictName(Verdict v) {
    if (v == Verdict::Converged) return "converged";
    if (v == Verdict::MaxEvaluations) return "max_evaluations";
    if (v == Verdict::Failed) return "failed";
    if (v == Verdict::MaximumInDoubt) return "maximum_in_doubt";
    return "not_converged";
}

json gofJson(const GofResult& gof, const std::optional<BootstrapResult>& bootstrap) {
    json g = {{"df", gof.df},
              {"G", number(gof.g)},
              {"p_G", number(gof.pG)},
              {"pooled_df", gof.pooledDf},
              {"chi2", number(gof.chiSquare)},
              {"p_chi2", number(gof.pChiSquare)},
              {"c_hat", number(gof.cHat)}};
    if (bootstrap) {
        g["bootstrap"] = {{"reps", bootstrap->reps},
                          {"seed", bootstrap->seed},
                          {"refitted", bootstrap->refitted},
                          {"not_converged", bootstrap->notConverged},
                          {"mean_deviance", number(bootstrap->meanDeviance)},
                          {"p_value", number(bootstrap->pValue)},
                          {"c_hat_deviance", number(bootstrap->cHatDeviance)},
                          {"c_hat_ratio", number(bootstrap->cHatRatio)}};
    }
    return g;
}

// The arrays are written element by element, one to a line: a model with a million design
// columns would otherwise be held as a document many times the size of its text.
// Under NOVAR the input asked for no standard errors: the file gives none, as the listing shows
// none, so that no reader takes SEs the user did not ask for.
void appendBeta(std::string& out, const EngineInput& in, const Model& model, const FitResult& fit) {
    for (int j = 0; j < model.columnCount(); ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        const bool used = u < fit.used.size() && fit.used[u];
        const bool estimable = used && u < fit.estimable.size() && fit.estimable[u];
        const bool atBoundary = used && u < fit.columnAtBoundary.size() && fit.columnAtBoundary[u];
        const bool withSE = !in.novar && estimable && !atBoundary && u < fit.betaSE.size();
        const double estimate = u < fit.beta.size() ? fit.beta[u] : 0.0;
        json e = {{"column", j + 1},
                  {"estimate", number(estimate)},
                  {"se", withSE ? number(fit.betaSE[u]) : json(nullptr)},
                  {"lcl", withSE ? number(estimate - kNormal975 * fit.betaSE[u]) : json(nullptr)},
                  {"ucl", withSE ? number(estimate + kNormal975 * fit.betaSE[u]) : json(nullptr)},
                  {"used", used},
                  {"estimable", estimable},
                  {"at_boundary", atBoundary}};
        // Every element has a name, so that a table made of several models' coefficients has the
        // same columns: the input's, else "column" and the column's number.
        e["name"] = u < in.designNames.size() ? utf8Text(in.designNames[u]) : "column" + std::to_string(j + 1);
        out += j == 0 ? "\n  " : ",\n  ";
        out += e.dump();
    }
}

void appendReals(std::string& out, const EngineInput& in, const FitResult& fit) {
    bool first = true;
    for (const RealEstimate& r : fit.reals) {
        const bool byYear = r.param >= PiOrAlpha;  // the first four rows run by interval
        const bool withSE = !in.novar && !r.fixed && r.estimable && !r.atBoundary;
        const bool withProfile = !in.novar && r.hasProfile;
        json pieces = nullptr;
        if (withProfile && !r.profilePieces.empty()) {
            pieces = json::array();
            for (const auto& [lo, hi] : r.profilePieces) pieces.push_back({number(lo), number(hi)});
        }
        const json e = {{"parameter", paramName(r.param, in.type)},
                        {"entry", r.entry + 1},
                        {"year", byYear ? json(r.entry + 1) : json(nullptr)},
                        {"index", r.designRow},
                        {"estimate", number(r.value)},
                        {"se", withSE ? number(r.se) : json(nullptr)},
                        {"lcl", withSE ? number(r.lower) : json(nullptr)},
                        {"ucl", withSE ? number(r.upper) : json(nullptr)},
                        {"profile_lcl", withProfile ? number(r.profileLower) : json(nullptr)},
                        {"profile_ucl", withProfile ? number(r.profileUpper) : json(nullptr)},
                        {"profile_pieces", pieces},
                        {"at_boundary", r.atBoundary},
                        {"estimable", r.estimable},
                        {"fixed", r.fixed},
                        {"wald_unreliable", r.waldUnreliable}};
        out += first ? "\n  " : ",\n  ";
        out += e.dump();
        first = false;
    }
}

// The derived quantities: the delta method's, then the bootstrap's percentile intervals.
void appendDerived(std::string& out, const FitResult& fit, const std::optional<BootstrapResult>& bootstrap) {
    bool first = true;
    auto add = [&](const DerivedEstimate& d) {
        const bool once = d.mean || d.entry == 0;
        const json e = {{"quantity", derivedName(d)},
                        {"entry", once ? json(nullptr) : json(d.entry)},
                        {"year", once || !d.byYear ? json(nullptr) : json(d.entry)},
                        {"estimate", number(d.value)},
                        {"se", d.hasSE ? number(d.se) : json(nullptr)},
                        {"lcl", d.hasSE ? number(d.lower) : json(nullptr)},
                        {"ucl", d.hasSE ? number(d.upper) : json(nullptr)},
                        {"method", d.bootstrap ? "bootstrap" : "delta"},
                        {"note", d.reason.empty() ? json(nullptr) : json(d.reason)}};
        out += first ? "\n  " : ",\n  ";
        out += e.dump();
        first = false;
    };
    for (const DerivedEstimate& d : fit.derived) add(d);
    if (bootstrap)
        for (const DerivedEstimate& d : bootstrap->derived) add(d);
}

}  // namespace

std::string resultsJsonName(const std::string& listingName) { return resultsFileNameOfListing(listingName); }

double releaseCount(const EngineInput& in) {
    double n = 0;
    for (const CohortLine& c : in.cohorts)
        if (c.kind == LineKind::Recapture) n += c.total;
    return n;
}

// The other maxima: null where the search for them did not run.
static json maximaJson(const EngineInput& in, const FitResult& fit) {
    if (fit.peakSearchReason.empty()) return nullptr;
    json all = json::array();
    for (const OtherMaximum& m : fit.maxima) {
        json reals = json::array();
        for (size_t k = 0; k < m.differing.size() && k < m.values.size(); ++k) {
            const RealEstimate& r = fit.reals[m.differing[k]];
            reals.push_back({{"parameter", paramName(r.param, in.type)},
                             {"entry", r.entry + 1},
                             {"index", r.designRow},
                             {"estimate", number(r.value)},
                             {"there", number(m.values[k])}});
        }
        all.push_back({{"lnL", number(m.logLik)},
                       {"below", number(fit.logLik - m.logLik)},
                       {"dip", number(m.dip)},
                       {"reals", reals}});
    }
    return all;
}

static json notesJson(const EngineInput& in, const FitResult& fit) {
    json notes = json::array();
    for (const std::string& note : listingNotes(in, fit)) notes.push_back(utf8Text(note));
    return notes;
}

std::string resultsJson(const ListingHeader& header, const EngineInput& in, const Model& model, const FitResult& fit,
                        const GofResult& gof, const std::optional<BootstrapResult>& bootstrap) {
    const double K = fit.parameterCount;
    const double n = releaseCount(in);
    const double aic = -2.0 * fit.logLik + 2.0 * K;
    const double aicc = n - K - 1 > 0 ? aic + 2.0 * K * (K + 1) / (n - K - 1) : std::nan("");
    const int notEstimable = fit.notEstimableCount;

    json doc = {{"format", "varnholt-results"},
                {"format_version", kResultsFormatVersion},
                {"engine_version", header.version},
                {"listing", utf8Text(header.listingName)},
                {"input", utf8Text(header.inputName)},
                {"model_name", utf8Text(in.name)},
                {"title", utf8Text(in.title)},
                {"data_type", in.type == DataType::Standard ? "standard" : "no-known-non-breeders"},
                {"years", in.years},
                {"n", number(n)},
                {"lnL", number(fit.logLik)},
                {"minus2lnL", number(-2.0 * fit.logLik)},
                {"K", fit.parameterCount},
                {"estimable", fit.estimableCount},
                {"at_boundary", fit.boundaryCount},
                {"not_estimable", notEstimable},
                {"AIC", number(aic)},
                {"AICc", number(aicc)},
                {"novar", in.novar},
                {"verdict", verdictName(fit.verdict)},
                {"converged", fit.verdict == Verdict::Converged},
                {"message", utf8Text(fit.message)},
                {"notes", notesJson(in, fit)},
                {"iterations", fit.iterations},
                {"evaluations", fit.evaluations},
                {"max_gradient", number(fit.maxGradient)},
                {"starts", {{"requested", fit.startsRequested}, {"reached_best", fit.startsReachedBest}}},
                {"maxima", maximaJson(in, fit)},
                {"gof", gofJson(gof, bootstrap)}};
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : doc.items()) {
        out += first ? "\n " : ",\n ";
        out += json(key).dump() + ": " + value.dump();
        first = false;
    }
    out += ",\n \"beta\": [";
    appendBeta(out, in, model, fit);
    out += "\n ],\n \"reals\": [";
    appendReals(out, in, fit);
    out += "\n ],\n \"derived\": [";
    appendDerived(out, fit, bootstrap);
    out += "\n ]\n}\n";
    return out;
}

}  // namespace kv::fit
