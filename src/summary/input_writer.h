#pragma once
// The Engine input text made from a CaptureSummary: title, model line, recapture block,
// within-year block, estimate line, parameter index matrix, identity design, initial values.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "summary/history_lines.h"
#include "summary/summarize.h"

namespace kv {

// The whole Engine input text, lines joined with CR LF; the last line "PROC STOP;" has no
// CR LF after it (this is the text the editor shows). Counts are written "#0.00" when
// settings.weights is set, else "0". settings.years is not used: the summary's own Y is.
std::string writeEngineInput(const CaptureSummary& summary, const ConversionSettings& settings);

// The same input with the females' histories as HISTORY lines in place of the cohort lines;
// the Engine fits them by the full-history likelihood.
std::string writeHistoryInput(const std::vector<HistoryGroup>& groups, int years, const ConversionSettings& settings);

// The history groups of a capture-history file that summarizeFile has read and checked (with the
// same settings); an error names the file.
Result<std::vector<HistoryGroup>> historyGroupsOfFile(const std::filesystem::path& dataFile,
                                                      const ConversionSettings& settings);

// The HISTORY-line input of a capture-history file that summarizeFile has read and checked.
Result<std::string> historyInputOfFile(const std::filesystem::path& dataFile, int years,
                                       const ConversionSettings& settings);

// The bytes of the input file for that text: the text followed by CR LF.
std::string engineInputFileBytes(std::string_view text);

// Writes the input file for the text (text + CR LF) whole: nothing is left half-written.
Status writeEngineInputFile(const std::filesystem::path& path, std::string_view text);

// Summarizes the data file and writes its Engine input text (without the final CR LF), or
// gives the summarization's error. Used by the window, the command-line tool and tests.
Result<std::string> convertFile(const std::filesystem::path& dataFile,
                                const ConversionSettings& settings,
                                const CalfWarning& onCalfWarning = {});

// The same for capture-history data held in memory (lines ended by CR LF or LF), with the same
// checks (checkConvertible) as the file version.
Result<std::string> convertText(std::string_view data, const ConversionSettings& settings,
                                const CalfWarning& onCalfWarning = {});

// Refuses to write the Engine input over the data it was made from: an error naming the target
// when both names lead to the same file (also through a link or another spelling of the path).
// The command-line preset "infile,outfile,nyrs" and kelvandrost-cli convert check with it.
Status checkConversionTarget(const std::filesystem::path& dataFile,
                             const std::filesystem::path& target);

// The file name the conversion writes to, from the current ModelInputFile: "modelinp.001" when
// it is empty or "simdata.txt", else the name unchanged.
std::string conversionTargetName(std::string_view modelInputFile);

}  // namespace kv
