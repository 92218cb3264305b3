#pragma once
// The results file's schema: the words the Engine writes into LISTING.json (fitter/results_writer,
// fitter/derived) and the desktop reads back (results/results_reader, results/derived_quantities,
// results/selection) or adds to it (results/results_files). Both sides take them from here, so a
// field renamed on one side is renamed on the other. docs/results-json.md describes the format.
#include <string_view>

namespace kv::results_schema {

// The value of "format" and of "format_version".
inline constexpr const char* kFormatName = "varnholt-results";
inline constexpr int kFormatVersion = 1;

// The field names. A name that stands in several objects ("estimate" in a real, a coefficient
// and a derived quantity; "at_boundary" at the top and in a real) is one constant.
namespace field {
// The top object, in the order the Engine writes it.
inline constexpr const char* kFormat = "format";
inline constexpr const char* kFormatVersion = "format_version";
inline constexpr const char* kEngineVersion = "engine_version";
inline constexpr const char* kListing = "listing";
inline constexpr const char* kInput = "input";
inline constexpr const char* kModelName = "model_name";
inline constexpr const char* kTitle = "title";
inline constexpr const char* kDataType = "data_type";
inline constexpr const char* kLikelihood = "likelihood";
inline constexpr const char* kYears = "years";
inline constexpr const char* kN = "n";
inline constexpr const char* kLnL = "lnL";
inline constexpr const char* kMinus2LnL = "minus2lnL";
inline constexpr const char* kK = "K";
inline constexpr const char* kEstimable = "estimable";
inline constexpr const char* kAtBoundary = "at_boundary";
inline constexpr const char* kNotEstimable = "not_estimable";
inline constexpr const char* kAic = "AIC";
inline constexpr const char* kAicc = "AICc";
inline constexpr const char* kNovar = "novar";
inline constexpr const char* kVerdict = "verdict";
inline constexpr const char* kConverged = "converged";
inline constexpr const char* kMessage = "message";
inline constexpr const char* kNotes = "notes";
inline constexpr const char* kIterations = "iterations";
inline constexpr const char* kEvaluations = "evaluations";
inline constexpr const char* kMaxGradient = "max_gradient";
inline constexpr const char* kStarts = "starts";
inline constexpr const char* kMaxima = "maxima";
inline constexpr const char* kGof = "gof";
inline constexpr const char* kBeta = "beta";
inline constexpr const char* kReals = "reals";
inline constexpr const char* kDerived = "derived";
// Inputs with individual covariates only: [{"name", "min", "max"}], the reals at their means.
inline constexpr const char* kIndividualCovariates = "individual_covariates";
inline constexpr const char* kMin = "min";
inline constexpr const char* kMax = "max";
inline constexpr const char* kRealsAt = "reals_at";
// Written by the desktop into the Engine's file once the project records the model.
inline constexpr const char* kModelNumber = "model_number";
inline constexpr const char* kFirstYear = "first_year";

// "starts"
inline constexpr const char* kRequested = "requested";
inline constexpr const char* kReachedBest = "reached_best";

// "gof", and its "bootstrap" where a bootstrap was run
inline constexpr const char* kDf = "df";
inline constexpr const char* kG = "G";
inline constexpr const char* kPG = "p_G";
inline constexpr const char* kPooledDf = "pooled_df";
inline constexpr const char* kChi2 = "chi2";
inline constexpr const char* kPChi2 = "p_chi2";
inline constexpr const char* kCHat = "c_hat";
inline constexpr const char* kBootstrap = "bootstrap";
inline constexpr const char* kReps = "reps";
inline constexpr const char* kSeed = "seed";
inline constexpr const char* kRefitted = "refitted";
inline constexpr const char* kNotConverged = "not_converged";
inline constexpr const char* kObservedDeviance = "observed_deviance";
inline constexpr const char* kMeanDeviance = "mean_deviance";
inline constexpr const char* kPValue = "p_value";
inline constexpr const char* kCHatDeviance = "c_hat_deviance";
inline constexpr const char* kCHatRatio = "c_hat_ratio";

// An element of "maxima" (with "lnL" and "reals"), and of its "reals"
inline constexpr const char* kBelow = "below";
inline constexpr const char* kDip = "dip";
inline constexpr const char* kThere = "there";

// An element of "beta", "reals" or "derived"
inline constexpr const char* kColumn = "column";
inline constexpr const char* kName = "name";
inline constexpr const char* kUsed = "used";
inline constexpr const char* kParameter = "parameter";
inline constexpr const char* kEntry = "entry";
inline constexpr const char* kYear = "year";
inline constexpr const char* kIndex = "index";
inline constexpr const char* kEstimate = "estimate";
inline constexpr const char* kSe = "se";
inline constexpr const char* kLcl = "lcl";
inline constexpr const char* kUcl = "ucl";
inline constexpr const char* kProfileLcl = "profile_lcl";
inline constexpr const char* kProfileUcl = "profile_ucl";
inline constexpr const char* kProfilePieces = "profile_pieces";
inline constexpr const char* kFixed = "fixed";
inline constexpr const char* kWaldUnreliable = "wald_unreliable";
inline constexpr const char* kQuantity = "quantity";
inline constexpr const char* kMethod = "method";
inline constexpr const char* kNote = "note";
}  // namespace field

// The values of "verdict".
namespace verdict {
inline constexpr const char* kConverged = "converged";
inline constexpr const char* kMaxEvaluations = "max_evaluations";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kMaximumInDoubt = "maximum_in_doubt";
inline constexpr const char* kNotConverged = "not_converged";  // any other way a fit stopped
}  // namespace verdict

// The values of "data_type".
namespace data_type {
inline constexpr const char* kStandard = "standard";
inline constexpr const char* kNoKnownNonBreeders = "no-known-non-breeders";
}  // namespace data_type

// The values of "likelihood": which likelihood the input's data lines give (cohort lines or HISTORY
// lines). A file without the field is of the cohort likelihood.
namespace likelihood {
inline constexpr const char* kCohort = "cohort";
inline constexpr const char* kFullHistory = "full-history";
}  // namespace likelihood

// The values of a derived quantity's "method".
namespace method {
inline constexpr const char* kDelta = "delta";
inline constexpr const char* kBootstrap = "bootstrap";
}  // namespace method

// The names of the derived quantities ("quantity"): each per interval or year, and its mean over
// all of them under the name with kMeanPrefix before it. The two survivals come only as means.
namespace quantity {
inline constexpr const char* kCalvingInterval = "calving_interval";
inline constexpr const char* kBreedingProportion = "breeding_proportion";
inline constexpr const char* kDetectionBreeder = "detection_breeder";
inline constexpr const char* kDetectionNonBreeder = "detection_nonbreeder";
inline constexpr const char* kCalfSeen = "calf_seen";
inline constexpr const char* kSurvivalBreeder = "survival_breeder";
inline constexpr const char* kSurvivalNonBreeder = "survival_nonbreeder";

inline constexpr const char* kMeanPrefix = "mean_";
inline constexpr const char* kMeanCalvingInterval = "mean_calving_interval";
inline constexpr const char* kMeanBreedingProportion = "mean_breeding_proportion";
inline constexpr const char* kMeanDetectionBreeder = "mean_detection_breeder";
inline constexpr const char* kMeanDetectionNonBreeder = "mean_detection_nonbreeder";
inline constexpr const char* kMeanCalfSeen = "mean_calf_seen";
inline constexpr const char* kMeanSurvivalBreeder = "mean_survival_breeder";
inline constexpr const char* kMeanSurvivalNonBreeder = "mean_survival_nonbreeder";
// A mean survival of any state: the desktop knows its scale by this prefix.
inline constexpr const char* kMeanSurvivalPrefix = "mean_survival_";

// Whether `mean` is kMeanPrefix followed by `name`: the mean names above are spelled out, so that
// each can be found by a search, and checked here against the names they are means of.
constexpr bool isMeanOf(std::string_view mean, std::string_view name) {
    return mean.starts_with(kMeanPrefix) && mean.substr(std::string_view(kMeanPrefix).size()) == name;
}
static_assert(isMeanOf(kMeanCalvingInterval, kCalvingInterval));
static_assert(isMeanOf(kMeanBreedingProportion, kBreedingProportion));
static_assert(isMeanOf(kMeanDetectionBreeder, kDetectionBreeder));
static_assert(isMeanOf(kMeanDetectionNonBreeder, kDetectionNonBreeder));
static_assert(isMeanOf(kMeanCalfSeen, kCalfSeen));
static_assert(isMeanOf(kMeanSurvivalBreeder, kSurvivalBreeder));
static_assert(isMeanOf(kMeanSurvivalNonBreeder, kSurvivalNonBreeder));
static_assert(std::string_view(kMeanSurvivalBreeder).starts_with(kMeanSurvivalPrefix) &&
              std::string_view(kMeanSurvivalNonBreeder).starts_with(kMeanSurvivalPrefix));
}  // namespace quantity

}  // namespace kv::results_schema
