#pragma once
// The listing the Engine leaves: heading, the input echoed with line numbers, what was
// understood, the fit (first summary block), the goodness of fit (second summary block).
// The desktop program reads a few marked lines at fixed columns; those lines are built here
// and no other line outside the echo holds a marker text.
#include <string>
#include <vector>

#include "fitter/fit.h"
#include "fitter/gof.h"
#include "fitter/input.h"
#include "fitter/model.h"

namespace kv::fit {

struct ListingHeader {
    std::string program;    // "Varnholt"
    std::string version;    // "2.0"
    std::string timestamp;  // date and time of the run
    std::string inputName;
    std::string listingName;
};

// The lines of the listing, without line ends.
std::vector<std::string> listingLines(const ListingHeader& header, const EngineInput& in, const Model& model,
                                      const FitResult& fit, const GofResult& gof);

// The listing's notes and warnings, one sentence each, in the listing's order: the input's
// notes, the PSI-CC warning, the fit's notes. The results file carries them as "notes".
std::vector<std::string> listingNotes(const EngineInput& in, const FitResult& fit);

// The whole listing, every line ended by CR LF.
std::string writeListing(const ListingHeader& header, const EngineInput& in, const Model& model,
                         const FitResult& fit, const GofResult& gof);

// value right-aligned in exactly width characters with as many decimals as fit, at most
// maxDecimals; width '*' when even no decimals fit or the value is not finite.
std::string fixedField(double value, int width, int maxDecimals);

// "Log-likelihood =" with ln L in the 12 characters that follow, ending with AIC in the last
// 14 characters of the line.
std::string logLikelihoodLine(double logLik, double aic);

// The "@@" totals line: df in columns 18-21, G in 22-31, blanks in 32-35, pooled df in 36-39,
// chi-square in 40-49.
std::string gofTotalsLine(int df, double g, int pooledDf, double chiSquare);

// The echo of one input line: its number in an 11-character margin, then the line as it is.
std::string echoLine(long number, const std::string& line);

}  // namespace kv::fit
