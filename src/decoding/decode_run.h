#pragma once
// Each female's reconstructed history from a fitted model of the project and the data file: the
// model's input at its estimate and the females' histories go to the Engine (decode=), which
// decodes them (fitter/decode.h); what it gives is matched back to the data file's records and
// their IDs, and written as two CSV files, per female and year and per year.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace kv {

struct DecodeRequest {
    std::filesystem::path project;  // the project folder
    long long model = 0;            // the model's number: modelinp.NNN and modelout.NNN.json
    std::filesystem::path data;     // the capture-history file (relative: in the project folder)
    bool weights = false;           // the data file's last column holds weights
    // The Engine program to start; empty: the Engine library linked into this program.
    std::filesystem::path engine;
    // Per-female covariates, for a model whose input declares them: the files it was built with
    // and the same choices (fill, standardisation, the calendar year of study year 1), joined to
    // the data file's records through its IDs file as build joins them.
    std::vector<std::filesystem::path> femaleCovariates;
    bool fillLast = false;
    bool rawCovariates = false;
    std::optional<long long> firstYear;
};

// One female (a record of the data file that was seen at least once).
struct FemaleDecoding {
    std::string id;         // from DATA.ids.csv, else the record's line number
    long line = 0;          // the record's line in the data file, from 1
    double weight = 1;
    std::vector<std::uint8_t> seen;  // pair code per year (summary/capture_history's order)
    bool decoded = false;
    std::string reason;     // why not, when not decoded
    int first = 0;          // the year of her first sighting, from 1
    // Per year; not known (nothing) before her first sighting and when not decoded.
    std::vector<std::optional<double>> breeder, nonBreeder, dead;
    std::string path;       // per year: B, N, D (dead), '.' not decoded
    std::optional<double> expectedCalves;
    std::vector<int> calvingIntervals;  // years between successive breeding years of the path
};

struct YearDecoding {
    int year = 0;                // study year, from 1
    long calendar = 0;           // the year as the table shows it (calendar when the project sets one)
    double expected = 0;         // expected breeders among the females marked by then
    std::optional<double> se, lcl, ucl;  // of the expected number (delta method)
    // The number of breeders itself: its SE adds the spread of the count around its expectation
    // at the fitted rates (sum of P(breeder) (1 - P(breeder))) to se^2.
    std::optional<double> countSe, countLcl, countUcl;
    double marked = 0;           // females first seen by then (weights summed)
    double notDecoded = 0;       // of them, not decoded (left out of `expected`)
};

struct DecodeOutcome {
    long long model = 0;
    std::string modelName;
    std::string likelihood;      // "full-history" or "cohort": what the model was fitted by
    int years = 0;
    std::optional<long> firstYear;
    bool idsFromFile = false;
    std::vector<FemaleDecoding> females;
    std::vector<YearDecoding> byYear;
    long neverSeen = 0;          // records never seen: not decoded, not listed
    std::vector<std::string> notes;
};

// The decoding of a fitted model over a data file. Errors name the file (and line) at fault: no
// such model or results file, no estimate, a data file that cannot be read, an IDs file that does
// not match it, the Engine's refusal. A model with per-female covariates needs the covariate
// files: without them it is refused with a message naming --female-covariates; with them the
// records' values are joined and scaled anew, and the HISTORY lines they give must be the
// model's own, line for line (so the scaling is the one the model was built with), else the
// first line that differs is named.
Result<DecodeOutcome> decodeModel(const DecodeRequest& request);

// The message of a model with per-female covariates decoded without their files.
std::string covariateFilesNeeded(long long model, const std::vector<std::string>& names);

// The per-female-year table: '#' comment lines (model, likelihood, IDs, notes), a header, then one
// row per female and year: id,line,year,seen,p_breeder,p_nonbreeder,p_dead,state,expected_calves,
// calving_intervals. Numbers with "." and shortest digits; not known is an empty cell.
std::string femalesCsv(const DecodeOutcome& outcome);

// The per-year table: year,expected_breeders,se,lcl,ucl,count_se,count_lcl,count_ucl,marked,
// not_decoded.
std::string yearsCsv(const DecodeOutcome& outcome);

// The IDs of the data file's records from DATA.ids.csv ("line,id"), indexed by line (from 1;
// empty where the file names none), for a data file of `records` lines. Error naming the file
// and line on a row that cannot be read or names a line beyond the data file's.
Result<std::vector<std::string>> readHistoryIds(std::string_view text, const std::string& fileName, long records);

// The years between successive breeding years ('B') of a path of states.
std::vector<int> calvingIntervalsOf(const std::string& path);

}  // namespace kv
