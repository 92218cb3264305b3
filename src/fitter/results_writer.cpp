/*
 * Turns a finished fit into the text of a JSON results file and returns it as a string, leaving
 * the writing to the caller. resultsJson gathers the scalar fields, notes, other maxima, goodness
 * of fit and covariates in one ordered document, prints its members one to a line, then appends
 * the beta, real and derived arrays directly as text. The append functions therefore have to run
 * after the document is printed and between the brackets that resultsJson writes. A value that is
 * not finite, or that the fit cannot support, becomes null instead of a misleading number. The
 * release count is also computed here, since AICc needs it.
 */
#include "fitter/results_writer.h"

#include "common/model_files.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/normal_quantile.h"
#include "common/results_schema.h"
#include "common/text_bytes.h"

namespace kv::fit {

namespace {

// Keys in the order the format's description gives them.
using json = nlohmann::ordered_json;
namespace field = results_schema::field;

// A number, or null where it is not finite.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
// An empty optional and a held NaN or infinity give the same null, so a reader of the file cannot
// tell them apart.
json number(const std::optional<double>& v) { return v ? number(*v) : json(nullptr); }

// Names keep their bytes in the files; JSON needs UTF-8, so bytes that are not UTF-8 are read
// as Latin-1, as the desktop program reads them.
std::string utf8Text(std::string_view s) { return isValidUtf8(s) ? std::string(s) : latin1ToUtf8(s); }

// A verdict this file does not name yet reads as "not_converged".
const char* verdictName(Verdict v) {
    namespace verdict = results_schema::verdict;
    // The order of the tests does not matter. What matters is the final return, which catches an
    // enumerator added later, so a new verdict needs its own line here to be named in the file.
    if (v == Verdict::Converged) return verdict::kConverged;
    if (v == Verdict::MaxEvaluations) return verdict::kMaxEvaluations;
    if (v == Verdict::Failed) return verdict::kFailed;
    if (v == Verdict::MaximumInDoubt) return verdict::kMaximumInDoubt;
    return verdict::kNotConverged;
}

json gofJson(const GofResult& gof, const std::optional<BootstrapResult>& bootstrap) {
    json g = {{field::kDf, gof.df},
              {field::kG, number(gof.g)},
              {field::kPG, number(gof.pG)},
              {field::kPooledDf, gof.pooledDf},
              {field::kChi2, number(gof.chiSquare)},
              {field::kPChi2, number(gof.pChiSquare)},
              {field::kCHat, number(gof.cHat)}};
    // Without a bootstrap the key is absent, not null. The observed deviance inside it is likewise
    // present only for histories.
    if (bootstrap) {
        g[field::kBootstrap] = {{field::kReps, bootstrap->reps},
                                {field::kSeed, bootstrap->seed},
                                {field::kRefitted, bootstrap->refitted},
                                {field::kNotConverged, bootstrap->notConverged},
                                {field::kMeanDeviance, number(bootstrap->meanDeviance)},
                                {field::kPValue, number(bootstrap->pValue)},
                                {field::kCHatDeviance, number(bootstrap->cHatDeviance)},
                                {field::kCHatRatio, number(bootstrap->cHatRatio)}};
        // The histories' deviance, which the goodness of fit (G) has not.
        if (bootstrap->histories) g[field::kBootstrap][field::kObservedDeviance] = number(bootstrap->observedDeviance);
    }
    return g;
}

// The arrays are written element by element, one to a line: a model with a million design
// columns would otherwise be held as a document many times the size of its text.
// Under NOVAR the input asked for no standard errors: the file gives none, as the listing shows
// none, so that no reader takes SEs the user did not ask for.
void appendBeta(std::string& out, const EngineInput& in, const Model& model, const FitResult& fit) {
    // Vectors of the fit may be shorter than the design has columns, so each access is checked
    // against its own size. A column past the end of them is still written, as unused and with
    // estimate 0, which keeps one element for every column.
    for (int j = 0; j < model.columnCount(); ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        // The two flags below build on this one: an unused column is reported as neither estimable
        // nor at a boundary, whatever the fit's vectors hold for it.
        const bool used = u < fit.used.size() && fit.used[u];
        const bool estimable = used && u < fit.estimable.size() && fit.estimable[u];
        const bool atBoundary = used && u < fit.columnAtBoundary.size() && fit.columnAtBoundary[u];
        // The limits are computed here from the SE, symmetric about the estimate, so one condition
        // has to govern all three fields. At a boundary they are withheld even if the fit holds an
        // SE for the column.
        const bool withSE = !in.novar && estimable && !atBoundary && u < fit.betaSE.size();
        const double estimate = u < fit.beta.size() ? fit.beta[u] : 0.0;
        json e = {{field::kColumn, j + 1},
                  {field::kEstimate, number(estimate)},
                  {field::kSe, withSE ? number(fit.betaSE[u]) : json(nullptr)},
                  {field::kLcl, withSE ? number(estimate - kNormal975 * fit.betaSE[u]) : json(nullptr)},
                  {field::kUcl, withSE ? number(estimate + kNormal975 * fit.betaSE[u]) : json(nullptr)},
                  {field::kUsed, used},
                  {field::kEstimable, estimable},
                  {field::kAtBoundary, atBoundary}};
        // Every element has a name, so that a table made of several models' coefficients has the
        // same columns: the input's, else "column" and the column's number.
        e[field::kName] = u < in.designNames.size() ? utf8Text(in.designNames[u]) : "column" + std::to_string(j + 1);
        // The comma goes before each element but the first, so nothing trails after the last. With
        // no columns the array is left as an empty pair of brackets, still valid JSON.
        out += j == 0 ? "\n  " : ",\n  ";
        out += e.dump();
    }
}

// Unlike the betas, the limits of a real parameter are taken ready-made from the fit. Wald and
// profile limits are decided separately, so a parameter at its boundary can have null SE and Wald
// limits and still carry a profile interval.
void appendReals(std::string& out, const EngineInput& in, const FitResult& fit) {
    bool first = true;
    for (const RealEstimate& r : fit.reals) {
        // This relies on the order of the parameter enumeration: PiOrAlpha and whatever follows it
        // run by year. Moving an enumerator across that point changes which rows get a year.
        // Entries count from 0 in the fit and from 1 in the file, so entry 2 by year is written as
        // entry 3, year 3.
        const bool byYear = r.param >= PiOrAlpha;  // the first four rows run by interval
        const bool withSE = !in.novar && !r.fixed && r.estimable && !r.atBoundary;
        const bool withProfile = !in.novar && r.hasProfile;
        // Stays null unless there is a profile with pieces. Each piece then becomes a [low, high]
        // pair, with null for an end that is not finite.
        json pieces = nullptr;
        if (withProfile && !r.profilePieces.empty()) {
            pieces = json::array();
            for (const auto& [lo, hi] : r.profilePieces) pieces.push_back({number(lo), number(hi)});
        }
        const json e = {{field::kParameter, paramName(r.param, in.type)},
                        {field::kEntry, r.entry + 1},
                        {field::kYear, byYear ? json(r.entry + 1) : json(nullptr)},
                        {field::kIndex, r.designRow},
                        {field::kEstimate, number(r.value)},
                        {field::kSe, withSE ? number(r.se) : json(nullptr)},
                        {field::kLcl, withSE ? number(r.lower) : json(nullptr)},
                        {field::kUcl, withSE ? number(r.upper) : json(nullptr)},
                        {field::kProfileLcl, withProfile ? number(r.profileLower) : json(nullptr)},
                        {field::kProfileUcl, withProfile ? number(r.profileUpper) : json(nullptr)},
                        {field::kProfilePieces, pieces},
                        {field::kAtBoundary, r.atBoundary},
                        {field::kEstimable, r.estimable},
                        {field::kFixed, r.fixed},
                        {field::kWaldUnreliable, r.waldUnreliable}};
        out += first ? "\n  " : ",\n  ";
        out += e.dump();
        first = false;
    }
}

// The derived quantities: the delta method's, then the bootstrap's percentile intervals.
void appendDerived(std::string& out, const FitResult& fit, const std::optional<BootstrapResult>& bootstrap) {
    // Shared by both loops through the lambda, so the comma between the delta method's rows and
    // the bootstrap's comes out right even when the first list is empty.
    bool first = true;
    auto add = [&](const DerivedEstimate& d) {
        // Entry 0 or a mean marks a quantity that has one value for the whole model, so entry and
        // year are null. Otherwise the entry is written as it stands, already counted from 1:
        // entry 3 gives year 3 if the quantity runs by year, else a null year.
        const bool once = d.mean || d.entry == 0;
        const json e = {{field::kQuantity, derivedName(d)},
                        {field::kEntry, once ? json(nullptr) : json(d.entry)},
                        {field::kYear, once || !d.byYear ? json(nullptr) : json(d.entry)},
                        {field::kEstimate, number(d.value)},
                        {field::kSe, d.hasSE ? number(d.se) : json(nullptr)},
                        {field::kLcl, d.hasSE ? number(d.lower) : json(nullptr)},
                        {field::kUcl, d.hasSE ? number(d.upper) : json(nullptr)},
                        {field::kMethod, d.bootstrap ? results_schema::method::kBootstrap
                                                     : results_schema::method::kDelta},
                        {field::kNote, d.reason.empty() ? json(nullptr) : json(d.reason)}};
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

// The sample size used for AICc. A history of five years with sightings in years 1, 3 and 5 and a
// count of 2 adds 4: years 1 and 3 count, the last year does not. Comparing j + 1 with the size
// also keeps an empty history from wrapping around.
double releaseCount(const EngineInput& in) {
    double n = 0;
    for (const CohortLine& c : in.cohorts)
        if (c.kind == LineKind::Recapture) n += c.total;
    // Histories: their sightings before the last year, the releases the cohort lines would count.
    for (const HistoryLine& h : in.histories)
        for (std::size_t j = 0; j + 1 < h.years.size(); ++j)
            if (h.years[j] != O00) n += h.count;
    return n;
}

// The other maxima: null where the search for them did not run.
static json maximaJson(const EngineInput& in, const FitResult& fit) {
    if (fit.peakSearchReason.empty()) return nullptr;
    // Created as an array so that a search that found no other maximum gives [], distinct from the
    // null above.
    json all = json::array();
    for (const OtherMaximum& m : fit.maxima) {
        json reals = json::array();
        // Position k in differing and in values belongs to the same parameter. The entries of
        // differing index fit.reals and must be in its range. Each element shows the parameter's
        // value in the reported fit beside its value at the other maximum.
        for (size_t k = 0; k < m.differing.size() && k < m.values.size(); ++k) {
            const RealEstimate& r = fit.reals[m.differing[k]];
            reals.push_back({{field::kParameter, paramName(r.param, in.type)},
                             {field::kEntry, r.entry + 1},
                             {field::kIndex, r.designRow},
                             {field::kEstimate, number(r.value)},
                             {field::kThere, number(m.values[k])}});
        }
        // The drop is positive when the other maximum is lower: -100 for the fit and -101.5 there
        // give 1.5.
        all.push_back({{field::kLnL, number(m.logLik)},
                       {field::kBelow, number(fit.logLik - m.logLik)},
                       {field::kDip, number(m.dip)},
                       {field::kReals, reals}});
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
    // Held as a double so that the AICc arithmetic below is not done in integers.
    const double K = fit.parameterCount;
    const double n = releaseCount(in);
    const double aic = -2.0 * fit.logLik + 2.0 * K;
    // The small-sample correction needs n > K + 1; otherwise NaN is stored and written as null.
    // With lnL = -100, K = 5 and n = 50, AIC is 210 and AICc is 210 + 60/44, about 211.36. With n
    // = 6 the divisor is 0 and AICc is null.
    const double aicc = n - K - 1 > 0 ? aic + 2.0 * K * (K + 1) / (n - K - 1) : std::nan("");
    const int notEstimable = fit.notEstimableCount;

    // The order here is the order in the file. Text that comes from the input has to pass through
    // utf8Text, because dump() throws on a string that is not valid UTF-8.
    json doc = {{field::kFormat, results_schema::kFormatName},
                {field::kFormatVersion, results_schema::kFormatVersion},
                {field::kEngineVersion, header.version},
                {field::kListing, utf8Text(header.listingName)},
                {field::kInput, utf8Text(header.inputName)},
                {field::kModelName, utf8Text(in.name)},
                {field::kTitle, utf8Text(in.title)},
                {field::kDataType, in.type == DataType::Standard ? results_schema::data_type::kStandard
                                                                   : results_schema::data_type::kNoKnownNonBreeders},
                {field::kLikelihood, in.histories.empty() ? results_schema::likelihood::kCohort
                                                          : results_schema::likelihood::kFullHistory},
                {field::kYears, in.years},
                {field::kN, number(n)},
                {field::kLnL, number(fit.logLik)},
                {field::kMinus2LnL, number(-2.0 * fit.logLik)},
                {field::kK, fit.parameterCount},
                {field::kEstimable, fit.estimableCount},
                {field::kAtBoundary, fit.boundaryCount},
                {field::kNotEstimable, notEstimable},
                {field::kAic, number(aic)},
                {field::kAicc, number(aicc)},
                {field::kNovar, in.novar},
                {field::kVerdict, verdictName(fit.verdict)},
                {field::kConverged, fit.verdict == Verdict::Converged},
                {field::kMessage, utf8Text(fit.message)},
                {field::kNotes, notesJson(in, fit)},
                {field::kIterations, fit.iterations},
                {field::kEvaluations, fit.evaluations},
                {field::kMaxGradient, number(fit.maxGradient)},
                {field::kStarts,
                 {{field::kRequested, fit.startsRequested}, {field::kReachedBest, fit.startsReachedBest}}},
                {field::kMaxima, maximaJson(in, fit)},
                {field::kGof, gofJson(gof, bootstrap)}};
    // Both keys are left out when the model has no individual covariates. A covariate without a
    // stored range gets the values of a default CovariateRange.
    if (in.hasCovariates()) {
        json covariates = json::array();
        for (std::size_t c = 0; c < in.covariateNames.size(); ++c) {
            const CovariateRange r = c < in.covariateRanges.size() ? in.covariateRanges[c] : CovariateRange{};
            covariates.push_back({{field::kName, utf8Text(in.covariateNames[c])},
                                  {field::kMin, number(r.min)},
                                  {field::kMax, number(r.max)}});
        }
        doc[field::kIndividualCovariates] = covariates;
        doc[field::kRealsAt] = "covariate means";
    }
    std::string out = "{";
    bool first = true;
    // Each value is dumped without indentation, so a nested object stays on its key's line.
    // Dumping the key as JSON too supplies its quotes and escapes.
    for (const auto& [key, value] : doc.items()) {
        out += first ? "\n " : ",\n ";
        out += json(key).dump() + ": " + value.dump();
        first = false;
    }
    // The leading comma is valid because the document always has members before it. A key added to
    // doc after the loop above would never reach the text.
    out += ",\n " + json(field::kBeta).dump() + ": [";
    appendBeta(out, in, model, fit);
    out += "\n ],\n " + json(field::kReals).dump() + ": [";
    appendReals(out, in, fit);
    out += "\n ],\n " + json(field::kDerived).dump() + ": [";
    appendDerived(out, fit, bootstrap);
    out += "\n ]\n}\n";
    return out;
}

}  // namespace kv::fit
