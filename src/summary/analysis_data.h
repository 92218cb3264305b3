#pragma once
// The data lines of an input written for analysis (a built model, a model set): the females'
// histories as HISTORY lines, fitted by the full-history likelihood, wherever the capture-history
// file the input was made from is known; the input's cohort lines otherwise, or when asked.
//
// The data file is checked against the input first: the cohort lines it gives (as convert writes
// them, with the input's years and data type) must be the input's cohort lines, number for
// number. A data file that gives other lines is not the one the input was made from, and the
// histories it holds would be another study's.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "summary/summarize.h"

namespace kv {

// What an input's data lines are, as the Engine reads them: the statements COHORT= or HISTORY=,
// the years of its model statement (nyrs) and the data type its PIM names (a row ALPHA: no known
// non-breeders; else standard data).
struct InputDataLines {
    enum class Kind { None, Cohort, History };
    struct Line {
        std::size_t begin = 0;  // the statement's first word
        std::size_t end = 0;    // just after its ";"
        long line = 1;          // the line of its first word
        std::vector<std::string> words;  // its words after COHORT or HISTORY
    };
    Kind kind = Kind::None;  // the kind of the first data line (an input holds one kind)
    int years = 0;           // nyrs; 0 when the model statement gives no whole number
    CaptureDataType dataType = CaptureDataType::Standard;
    std::vector<Line> lines;
};
InputDataLines readInputDataLines(std::string_view text);

// Which likelihood an input's data lines give.
enum class AnalysisLikelihood { Cohort, FullHistory };

struct AnalysisDataRequest {
    std::optional<std::filesystem::path> dataFile;  // the capture-history file, when known
    bool weights = false;     // its last column holds weights (as convert --weights reads it)
    bool keepCohort = false;  // keep the input's cohort lines even with the data file
};

struct AnalysisData {
    AnalysisLikelihood likelihood = AnalysisLikelihood::Cohort;
    // The HISTORY lines to put in place of the cohort lines; empty when the input's own data
    // lines are kept.
    std::vector<std::string> historyLines;
    // One sentence for the user on which data lines are analysed and why, empty when the input
    // is taken as it is for want of a data file (the cohort path, which says nothing new).
    std::string note;
};

// Which data lines an input written for analysis from `inputText` is to carry: the females'
// histories of request.dataFile as HISTORY lines, or the input's own data lines when it holds
// HISTORY lines already, when no data file is given, or with keepCohort (the data file is still
// checked). Errors: the data file cannot be read or summarized (its own message), or it does
// not give the input's cohort lines (naming the input, its line, and the data file).
Result<AnalysisData> analysisData(std::string_view inputText, std::string_view inputName,
                                  const AnalysisDataRequest& request);

// `text` (the input, or a model written over it: its data lines are the input's) with
// data.historyLines in place of its cohort lines, joined by the line end the text uses; the
// text as it is when there are none.
std::string withDataLines(std::string_view text, const AnalysisData& data);

// For the desktop, which knows the session's data file or none: the data lines analysisData
// chooses with that file (its weights read off the input's counts, cohortCountsHaveDecimals), or
// the input's own when there is none or it cannot be used. Never an error: the note, one or two
// sentences for the user, always says which likelihood the models are fitted by and why.
AnalysisData sessionAnalysisData(std::string_view inputText, std::string_view inputName,
                                 const std::optional<std::filesystem::path>& dataFile);

// Whether the cohort lines of the text write counts with decimals, as an input converted from
// weighted records does ("#0.00"): the desktop, which keeps no weights setting with the data file,
// reads the file's weights by this.
bool cohortCountsHaveDecimals(std::string_view inputText);

// "the cohort likelihood" or "the full-history likelihood".
std::string likelihoodText(AnalysisLikelihood likelihood);

}  // namespace kv
