#pragma once
// The Engine listing (modelout.NNN) as the desktop program reads it. The listing is never parsed
// as a whole: a few marker texts are searched in each line and fields are cut out of the marked
// lines at fixed 1-based character positions. A field that reaches past the end of its line is
// cut short (and may be empty); no field is ever trimmed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kv {

// The six statistics of a fit, as texts for the results table.
struct FitStatistics {
    std::string LogLikelihood;  // line holding "Log-likelihood": 12 characters from p + 16
    std::string AIC;            // the same line: its last 14 characters
    std::string Df;             // line holding "@@": characters 18 to 21
    std::string Gtotal;         // "@@": characters 22 to 31
    std::string PooledDf;       // "@@": 36 to 39 (Run command), 32 to 39 (project rebuild)
    std::string ChiSq;          // "@@": 40 to 49
    bool operator==(const FitStatistics&) const = default;
};

// Brings a decimal field to exactly four decimals, padding with zeros or cutting, never rounding:
// "-123.5" -> "-123.5000", "12" -> "12.0000", "3.141592" -> "3.1415", "" -> ".0000".
// Leading blanks stay.
std::string FormatFourDecimals(std::string_view field);

// The statistics of a listing; a later marked line overrides an earlier one. rebuildColumns
// selects the project rebuild's pooled-df (characters 32 to 39) instead of the Run command's
// (36 to 39). LogLikelihood, AIC, Gtotal and ChiSq are passed through FormatFourDecimals, so a
// listing without the marked lines gives ".0000" for those and empty Df and PooledDf.
FitStatistics ReadFitStatistics(const std::vector<std::string>& lines, bool rebuildColumns);

// The summary blocks: a block opens at a line holding "@@" or "Final function value" and closes
// after a line holding "Akaike" or "GOODNESS-OF-FIT TEST" (both kept); each chosen line is
// followed by CR LF. A block that is never closed runs to the end.
std::string ExtractSummary(const std::vector<std::string>& lines);

// The model name, from the last line that holds "NAME=" (the statement NAME=x; or the name
// marker MODELNAME='x' written after PROC STOP); nothing when no line holds "NAME=".
// - Without "MODELNAME='" on the line: the text after the first "NAME=" up to its first ";"
//   (or to the end of the line).
// - With "MODELNAME='": the text after that quote up to the next "'"; else, when "*/" follows
//   later than right after the quote, the text up to the character before "*/" (the form a
//   rename leaves: MODELNAME='m2 */;); else the name runs on into the next line, which is
//   consumed: its characters from position 12 up to its first "'" at or after position 12 (to
//   its end when there is none). At the end of the file the name is what the line gave.
std::optional<std::string> ReadModelName(const std::vector<std::string>& lines);

// Everything the program takes from one listing.
struct ListingContents {
    FitStatistics statistics;
    std::string summary;
    std::optional<std::string> modelName;
};

// Feeds a listing line by line and gives the three results at the end; the same results as the
// three functions above on the same lines. Use it when the lines are not all in memory.
class ListingScanner {
public:
    explicit ListingScanner(bool rebuildColumns) : rebuildColumns_(rebuildColumns) {}
    void addLine(std::string_view line);
    // The results so far; statistics formatted. A name still waiting for its next line is
    // returned as it stands.
    ListingContents finish() const;

private:
    bool rebuildColumns_;
    FitStatistics raw_;
    std::string summary_;
    bool inBlock_ = false;
    std::optional<std::string> name_;
    bool nameRunsOn_ = false;
};

// The largest listing read, and its longest line: far above what the Engine writes, low enough
// that a file which is not a listing cannot take the program's time and memory.
inline constexpr std::uintmax_t kMaxListingFileBytes = 1024u << 20;
inline constexpr std::size_t kMaxListingLineBytes = 64u << 20;

// Reads a listing file in one pass (without holding it in memory). Error when it cannot be read,
// is not a regular file (a named pipe, a device, a link loop: the message says which), is larger
// than kMaxListingFileBytes or has a line longer than kMaxListingLineBytes.
Result<ListingContents> readListingFile(const std::filesystem::path& path, bool rebuildColumns);

}  // namespace kv
