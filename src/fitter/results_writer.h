#pragma once
// The fit's results for other programs: LISTING.json beside the listing, one JSON object with
// the model, the fit, the goodness of fit, every coefficient and every real parameter. Its
// names are common/results_schema.h's, by which the desktop reads it; docs/results-json.md
// describes the format.
#include <optional>
#include <string>

#include "fitter/bootstrap.h"
#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/input.h"
#include "fitter/listing_writer.h"
#include "fitter/model.h"

namespace kv::fit {

// The listing's name with ".json" appended (common/model_files.h, the rule the desktop reads by).
std::string resultsJsonName(const std::string& listingName);

// The number of releases: the sum of the totals of the recapture-block cohort lines (the
// within-year lines count the same females again). AICc uses it as the sample size.
double releaseCount(const EngineInput& in);

// The JSON text, indented, ending with a line end.
std::string resultsJson(const ListingHeader& header, const EngineInput& in, const Model& model, const FitResult& fit,
                        const GofResult& gof, const std::optional<BootstrapResult>& bootstrap);

}  // namespace kv::fit
