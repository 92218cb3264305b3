#pragma once
// What the program uses of one model's results file (results_reader.h reads it).
//
// RealEstimate and DerivedEstimate here are the desktop's reading of the file, not the Engine's
// kv::fit:: types of the same names (fitter/fit.h, fitter/derived.h), and one definition cannot
// serve both. The Engine's hold the figures it computes and writes: a PIM row by its number,
// entries from 0, profile intervals, a quantity by its kind, every figure present. These hold what
// a file says: names as text, every figure optional because a file may lack it or give null (an
// older or hand-edited file is read as far as it goes, and "not known" is kept apart from 0).
// The two meet only in the file, whose words both take from common/results_schema.h.
#include <optional>
#include <string>
#include <vector>

#include "common/results_schema.h"

namespace kv {

// One PIM entry's real parameter, as the fit gives it.
struct RealEstimate {
    std::string parameter;           // the PIM row: "PI", "SRV-C", ...
    long entry = 0;                  // from 1, in PIM order
    std::optional<long> year;        // from 1 where the row runs by year
    long index = 0;                  // PIM index, 0 = fixed, -1 when the file does not say
    std::optional<double> estimate;  // nothing when the file gives null
    std::optional<double> se, lcl, ucl;
    bool atBoundary = false;
    bool estimable = true;
    bool fixed = false;
};

// One design column's coefficient (logit scale), as the fit gives it. Read for display only: a
// field of the wrong kind reads as not known rather than making the file an error.
struct BetaEstimate {
    long column = 0;                 // from 1
    std::string name;                // the column's name; "columnN" when the file gives none
    std::optional<double> estimate, se, lcl, ucl;
    bool used = true;
    bool estimable = true;
    bool atBoundary = false;
};

// One quantity the Engine derives from the real parameters (calving interval, breeding
// proportion, ...; names in common/results_schema.h, labels in results/derived_quantities.h), for
// one interval or year, or over all years (entry and year null). Every field may be missing or
// null and then reads as not known.
struct DerivedEstimate {
    std::string quantity;
    std::optional<long> entry;       // from 1, as the reals count their entries
    std::optional<long> year;        // from 1 where the quantity runs by year
    std::optional<double> estimate, se, lcl, ucl;
    std::string method;              // "delta" or "bootstrap"; "delta" when the file gives none
    std::string note;                // why there is no SE or interval, when the file says
};

// What the program uses of one model's results file.
struct ModelResults {
    std::string modelName;               // the name the project shows (NAME= of the input)
    std::optional<long> modelNumber;     // the project's number of the model, once it is recorded
    std::optional<long> firstYear;       // the calendar year of study year 1, when the project sets one
    std::string listing;
    std::string verdict;                 // "converged", "max_evaluations", "maximum_in_doubt", ...;
                                         // empty when absent
    std::optional<bool> converged;
    std::optional<bool> novar;           // the input asked for no standard errors (NOVAR)
    // Which likelihood the fit maximised ("likelihood": "cohort" or "full-history"); a file
    // without it is of the cohort likelihood. Models of different likelihoods are not ranked together.
    std::string likelihood = results_schema::likelihood::kCohort;
    std::vector<std::string> notes;      // the listing's notes on the fit
    std::optional<double> n;             // effective sample size (may be fractional for weights)
    std::optional<double> lnL, minus2lnL, aic, aicc;
    std::optional<long> k, estimable, atBoundary, notEstimable;
    std::optional<double> gofChat;               // c-hat of the goodness-of-fit test
    std::optional<double> bootstrapChatDeviance;  // bootstrap c-hats, only when one was run
    std::optional<double> bootstrapChatRatio;
    std::optional<long> bootstrapReps;
    std::optional<long> bootstrapRefitted;       // replicates whose refit gave a ln L
    std::optional<long> bootstrapSeed;
    std::optional<double> bootstrapPValue;       // of the observed deviance
    std::vector<BetaEstimate> beta;              // in column order
    std::vector<RealEstimate> reals;             // in PIM order
    std::vector<DerivedEstimate> derived;        // in the file's order; empty when it has none
    // The other maxima of ln L the Engine reports ("maxima"): their number, nothing when the
    // file has none or null (the search did not run), and how far below the estimate the
    // nearest lies.
    std::optional<long> otherMaxima;
    std::optional<double> otherMaximumBelow;

    // -2 ln L: the file's value, else from ln L.
    std::optional<double> deviance() const;
    // False only when the file says the fit did not converge (converged false, or a verdict
    // other than "converged" when the flag is absent).
    bool hasConverged() const;
    // True when the verdict is "maximum_in_doubt": the fit stopped at a point it would call
    // converged, but a better point is known or suspected.
    bool maximumInDoubt() const;
    // True when the file counts parameters at a boundary or marks a real entry so.
    bool anyAtBoundary() const;
};

// The study years an entry covers: a row that runs by year covers its year alone; a row that
// runs by interval (year null in the file) covers interval t, from year t to t + 1.
struct YearSpan {
    long first = 0, last = 0;
};
YearSpan entryYears(long entry, std::optional<long> year);
// A study year (from 1) as a calendar year when the project sets its first year.
long calendarYear(long studyYear, std::optional<long> firstYear);

// An entry's years for a text table: "3" or "3-4" (an interval), as calendar years with a first year.
std::string yearsText(long entry, std::optional<long> year, std::optional<long> firstYear);

}  // namespace kv
