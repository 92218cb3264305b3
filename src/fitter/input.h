#pragma once
// The Engine's input, as the parser understands it: everything the model and the listing need.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::fit {

enum class DataType { Standard, NoKnownNonBreeders };

// The eleven PIM rows, in the order the input gives them. Row 4 is PI for standard data and
// ALPHA for no-known-non-breeders data.
enum Param : int {
    PsiCC, SrvC, PsiNC, SrvN, PiOrAlpha, P1C, P2C, P1N, P2N, Dlt1C, Dlt2C, kParamCount
};

enum class LineKind {
    Recapture,         // release year i, release state 1..3; cells (C, N) per later year, then "never seen again"
    WithinBreeder,     // standard data, year j: CC CN NC C0 0C
    WithinNonBreeder,  // standard data, year j: NN N0 0N
    WithinAll,         // no-known-non-breeders data, year j: CC CN NC C0 0C NN N0 0N
};

struct CohortLine {
    LineKind kind = LineKind::Recapture;
    int year = 0;    // release year i (recapture block) or year j (within-year block), from 1
    int state = 0;   // release state 1, 2, 3 in the recapture block; 0 in the within-year block
    double total = 0;           // R
    std::vector<double> cells;  // every cell, the implied last one included (R minus the written ones, >= 0)
    long sourceLine = 0;        // 1-based line of the COHORT statement in the input file
};

// A year's two occasions as HISTORY lines write them, each occasion C (seen with the calf),
// N (seen, no calf seen) or 0 (not seen). The order is the capture-history file's pair codes.
enum PairOutcome : std::uint8_t { O00, O0C, O0N, OC0, OCC, OCN, ON0, ONC, ONN, kPairOutcomeCount };
inline constexpr const char* kPairOutcomeNames[kPairOutcomeCount] = {"00", "0C", "0N", "C0", "CC",
                                                                    "CN", "N0", "NC", "NN"};
// What occasion k (0 or 1) of a pair shows: 'C', 'N' or '0'.
inline char occasionOf(int pair, int k) { return kPairOutcomeNames[pair][k]; }
inline bool pairHasCalf(int pair) { return occasionOf(pair, 0) == 'C' || occasionOf(pair, 1) == 'C'; }

// A HISTORY line: `count` females (a decimal, as cohort totals) with one history of Y years.
struct HistoryLine {
    double count = 0;
    std::vector<std::uint8_t> years;  // PairOutcome of year j at j - 1; at least one year seen
    long sourceLine = 0;              // 1-based line of the HISTORY statement
    // The line's individual covariates: covariate c of year j at c * Y + j - 1; NaN where not
    // known (only before the first sighting). Empty when the input declares none.
    std::vector<double> covariates;
};

// A cell of a general design that names an individual covariate: its value on a HISTORY line is
// multiplier times the line's value of the covariate in the year of the PIM entry that uses the
// row (an interval entry t -> t + 1 takes year t).
struct CovariateCell {
    int row = 0;  // design row, from 1
    int col = 0;  // design column, from 0
    int covariate = 0;
    double multiplier = 1;
};

// What the listing says of an individual covariate: the range of its values over the HISTORY
// lines in the years they are needed.
struct CovariateRange {
    double min = 0, max = 0;
};

// How the likelihood of HISTORY lines is formed. Full: the hidden Markov model of each history.
// Restricted: the three restrictions under which it equals the cohort lines' likelihood (a free
// PI for every sighting without a calf that is not a known non-breeder's, their occasion patterns
// dropped, every sighting a new release); a switch for tests, never set by the parser.
enum class HistoryForm { Full, Restricted };

struct EngineInput {
    std::string title;  // raw, outer quotes removed; empty when there is no title statement
    int years = 0;      // Y >= 1
    int npar = 0;       // as written; informational
    DataType type = DataType::Standard;
    std::vector<CohortLine> cohorts;  // recapture block (i = 1..Y-1, state 1..3), then within-year block
    // The females' histories, in input order; an input has these or cohort lines, not both.
    std::vector<HistoryLine> histories;
    HistoryForm historyForm = HistoryForm::Full;
    bool hasHistories() const { return !histories.empty(); }

    // Individual covariates from "individual covariates NAME ...;", their ranges, and the design
    // cells that use them. `design` holds such a cell at the covariate's count-weighted mean over
    // the lines with a value in the years of the entries that use its row, so that the reals
    // written for the model are at the means.
    std::vector<std::string> covariateNames;
    std::vector<CovariateRange> covariateRanges;
    std::vector<CovariateCell> covariateCells;
    bool hasCovariates() const { return !covariateNames.empty(); }

    bool novar = false;
    long maxfn = 64000;
    int nsig = 9;
    std::string name;  // raw model name from NAME=

    // pim[p][t]: design row (1-based) of entry t of row p; 0 fixes the entry at 0.
    std::array<std::vector<int>, kParamCount> pim;
    std::array<long, kParamCount> pimSourceLine{};

    int designRows = 0;
    int designCols = 0;
    bool identity = false;
    std::vector<double> design;  // row-major designRows x designCols, filled for an identity design too
    // The design columns' names from "design names 'A' 'B' ...;", one per column; empty when the
    // input has no such statement.
    std::vector<std::string> designNames;

    std::vector<double> initialBeta;  // link-scale starting values, one per design column

    std::vector<std::string> notes;        // remarks for the listing's "what was understood" section
    std::vector<std::string> sourceLines;  // every input line, byte for byte, for the echo
    std::string inputName;                 // the input file name as given
};

// Number of entries of PIM row p for Y years and the data type.
inline int pimEntryCount(int p, int years, DataType type) {
    if (p < PiOrAlpha) return years - 1;
    if (p == PiOrAlpha) return type == DataType::Standard ? years - 1 : years;
    return years;
}

inline const char* paramName(int p, DataType type) {
    static const char* names[kParamCount] = {"PSI-CC", "SRV-C", "PSI-NC", "SRV-N", "PI",  "P1-C",
                                             "P2-C",   "P1-N",  "P2-N",   "DLT1-C", "DLT2-C"};
    return p == PiOrAlpha && type == DataType::NoKnownNonBreeders ? "ALPHA" : names[p];
}

}  // namespace kv::fit
