/*
 * Builds the complete text of an Engine input from capture histories, and wraps the steps from
 * data file or text to that input. One frame writes the title, model, estimation, parameter index
 * and design matrix lines, and calls back for the data lines in between. Those are either COHORT
 * lines from a summary or HISTORY lines from groups. The data type decides the shape of the cohort
 * lines and of the parameter matrix, and the weights setting fixes the number format of the
 * counts. The text ends without a line end, which is added when the file bytes are made.
 */
#include "summary/input_writer.h"

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/numbers.h"
#include "common/textfile.h"

namespace kv {

namespace {

// Builds the text line by line; every line but the last is followed by CR LF.
class InputText {
public:
    // The format is set once, so counts written through one InputText cannot mix whole numbers and
    // two decimals.
    explicit InputText(bool twoDecimals) : twoDecimals_(twoDecimals) {}

    void line(std::string_view s) {
        text_ += s;
        text_ += "\r\n";
    }
    // Appends a count in the file's number format, without a line end.
    void count(double v) { text_ += twoDecimals_ ? formatTwoDecimals(v) : formatWhole(v); }
    void raw(std::string_view s) { text_ += s; }
    void endLine() { text_ += "\r\n"; }
    // Moves the text out, so nothing may be written to this object afterwards.
    std::string finish(std::string_view lastLine) {
        text_ += lastLine;
        return std::move(text_);
    }

private:
    bool twoDecimals_;
    std::string text_;
};

// Release lines of year i, states 1, 2, 3: the release count, then for each later year the
// next sightings with and without a calf.
void writeRecaptureBlock(InputText& out, const CaptureSummary& s, bool standard) {
    const int years = s.years();
    // The last year has no later sightings and gets no release lines. With 3 years there are two
    // blocks of three lines: year 1 lines hold four recapture counts, year 2 lines two. A blank
    // line follows each block.
    for (int i = 1; i <= years - 1; ++i) {
        for (int p = 1; p <= 3; ++p) {
            out.raw("COHORT=");
            out.count(s.ReleaseCounts(i, p));
            out.raw(":");
            for (int j = i + 1; j <= years; ++j) {
                // Only a breeder's sighting in the very next year can be a known non-breeder.
                int noCalf = j == i + 1 && p == 1 && standard ? 2 : 3;
                out.count(s.RecaptureCounts(i, j, p, 1));
                out.raw(" ");
                out.count(s.RecaptureCounts(i, j, p, noCalf));
                out.raw(" ");
            }
            out.raw(";");
            out.endLine();
        }
        out.endLine();
    }
}

// Pair codes as the within-year lines list them; the last cell of each line is not written.
constexpr int kCC = 4, kCN = 5, kNC = 7, kC0 = 3, k0C = 1, kNN = 8, kN0 = 6;

void writeCounts(InputText& out, const CaptureSummary& s, int year,
                 std::initializer_list<std::pair<int, int>> cells) {
    // Spaces go between cells only, because the text the callers add after the last cell starts
    // with its own space.
    bool first = true;
    for (auto [state, code] : cells) {
        if (!first) out.raw(" ");
        first = false;
        out.count(s.PairCounts(year, state, code));
    }
}

void writeWithinYearBlock(InputText& out, const CaptureSummary& s, bool standard) {
    for (int i = 1; i <= s.years(); ++i) {
        // Standard data get two lines per year, one for state 1 and one for state 2, each with its
        // own release count.
        if (standard) {
            out.raw("COHORT=");
            out.count(s.ReleaseCounts(i, 1));
            out.raw(":");
            writeCounts(out, s, i, {{1, kCC}, {1, kCN}, {1, kNC}, {1, kC0}});
            out.line(" /* CC CN NC C0 0C */;");
            out.raw("COHORT=");
            out.count(s.ReleaseCounts(i, 2));
            out.raw(":");
            writeCounts(out, s, i, {{2, kNN}, {2, kN0}});
            out.line(" /* NN N0 0N */;");
        } else {
            // States 1 and 3 share this line, so its release count is the sum of both, matching
            // the cells of both states listed below.
            out.raw("COHORT=");
            out.count(s.ReleaseCounts(i, 1) + s.ReleaseCounts(i, 3));
            out.raw(":");
            writeCounts(out, s, i,
                        {{1, kCC}, {1, kCN}, {1, kNC}, {1, kC0}, {1, k0C}, {3, kNN}, {3, kN0}});
            out.line(" /* CC CN NC C0 0C NN N0 0N */;");
        }
    }
}

// The parameter index matrix; gives K, the highest index written.
int writeParameterLines(InputText& out, int years, bool standard) {
    static const std::array<const char*, 11> kNames = {
        "PSI-CC", "SRV-C", "PSI-NC", "SRV-N", "PI", "P1-C", "P2-C", "P1-N", "P2-N", "DLT1-C", "DLT2-C"};
    // Starts below 0 because the index is raised before it is written; the first parameter gets
    // index 0.
    int k = -1;
    for (int p = 0; p < 11; ++p) {
        std::string name = p == 4 && !standard ? "ALPHA" : kNames[p];
        // The first five parameters have an entry per interval between years, the others one per
        // year. ALPHA stands in the fifth place but is by year, hence the correction below.
        int n = p <= 4 ? years - 1 : years;
        if (name == "ALPHA") n = years;
        // The four capture parameters (5 to 8) share one index; PI or ALPHA takes a new
        // index for every entry.
        if (p < 4 || p == 5 || p > 8) ++k;
        out.raw(name);
        out.raw(";");
        for (int e = 0; e < n; ++e) {
            if (p == 4) ++k;
            out.raw(" ");
            out.raw(formatInteger(k));
        }
        out.line(";");
    }
    return k;
}

// The input around its data lines, which `data` writes.
template <class Data>
std::string inputText(int years, const ConversionSettings& settings, const Data& data) {
    const bool standard = settings.dataType == CaptureDataType::Standard;
    InputText out(settings.weights);
    out.line("proc title 'simulated data for MULTI-STATE CAP/RECAP W/ MIS-CLASSIFIED STATES';");
    out.line("proc model addcell strata=2 nyrs=" + formatInteger(years) +
             " npar=" + formatInteger(years + 5) + ";");
    // The callback must end its own last line; the line end after it then gives a blank line.
    data(out);
    out.endLine();
    out.line("PROC ESTIMATE NOVAR MAXFN=64000 NSIG=9 NAME=MOD1;");
    out.line("PIM;");
    // Must come before the design matrix line, whose size is the K returned here.
    int k = writeParameterLines(out, years, standard);
    out.line("design matrix rows=" + formatInteger(k) + " cols=" + formatInteger(k) + " identity;");
    out.line("initial; .95 .6 .95 .4 .5 .1;");
    return out.finish("PROC STOP;");
}

}  // namespace

std::string writeEngineInput(const CaptureSummary& summary, const ConversionSettings& settings) {
    const bool standard = settings.dataType == CaptureDataType::Standard;
    return inputText(summary.years(), settings, [&](InputText& out) {
        writeRecaptureBlock(out, summary, standard);
        writeWithinYearBlock(out, summary, standard);
    });
}

// `years` has to be the number of years the groups were read with: it sets nyrs and the parameter
// lines, while each HISTORY line is as long as its group, and nothing here compares them.
std::string writeHistoryInput(const std::vector<HistoryGroup>& groups, int years, const ConversionSettings& settings) {
    return inputText(years, settings, [&](InputText& out) {
        for (const HistoryGroup& g : groups) out.line(historyLineText(g, settings.weights));
    });
}

Result<std::vector<HistoryGroup>> historyGroupsOfFile(const std::filesystem::path& dataFile,
                                                      const ConversionSettings& settings) {
    auto text = readFile(dataFile);
    if (!text) return text.error();
    const std::vector<std::string> lines = splitLines(*text);
    // These are views into `lines`, which must stay alive until the grouping is done. The groups
    // hold their own copies of the codes.
    const std::vector<std::string_view> records(lines.begin(), lines.end());
    auto groups = groupHistories(records, settings);
    if (!groups) {
        Error e = groups.error();
        // The grouping sees only records and can name just the record number, so the file is
        // filled in here.
        e.file = dataFile.string();
        return e;
    }
    return groups;
}

Result<std::string> historyInputOfFile(const std::filesystem::path& dataFile, int years,
                                       const ConversionSettings& settings) {
    auto groups = historyGroupsOfFile(dataFile, settings);
    if (!groups) return groups.error();
    return writeHistoryInput(*groups, years, settings);
}

std::string engineInputFileBytes(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 2);
    bytes += text;
    // Supplies the line end that InputText::finish leaves off the last line.
    bytes += "\r\n";
    return bytes;
}

Status writeEngineInputFile(const std::filesystem::path& path, std::string_view text) {
    return writeFileAtomic(path, engineInputFileBytes(text));
}

Result<std::string> convertFile(const std::filesystem::path& dataFile,
                                const ConversionSettings& settings,
                                const CalfWarning& onCalfWarning) {
    auto summary = summarizeFile(dataFile, settings, onCalfWarning);
    if (!summary) return summary.error();
    return writeEngineInput(*summary, settings);
}

Result<std::string> convertText(std::string_view data, const ConversionSettings& settings,
                                const CalfWarning& onCalfWarning) {
    std::vector<std::string> lines = splitLines(data);
    if (lines.empty()) return Error{"the data are empty: there are no capture histories to convert", "", 0};
    std::vector<std::string_view> records(lines.begin(), lines.end());
    auto summary = summarizeLines(records, settings, onCalfWarning);
    if (!summary) return summary.error();
    // Checked before any text is written, so a summary that cannot be converted gives an error and
    // no input.
    Status convertible = checkConvertible(*summary, settings);
    if (!convertible) return convertible.error();
    return writeEngineInput(*summary, settings);
}

Status checkConversionTarget(const std::filesystem::path& dataFile,
                             const std::filesystem::path& target) {
    std::error_code ec;
    // Compares the files themselves, not the spelling of the paths, so a relative path or a link
    // to the data file is refused too. When the comparison fails, as it may for a target that does
    // not exist yet, the result is false and the target is accepted.
    if (std::filesystem::equivalent(dataFile, target, ec)) {
        return Error{"the output file is the data file; choose another name", target.string(), 0};
    }
    return success();
}

std::string conversionTargetName(std::string_view modelInputFile) {
    // The match is exact: "simdata.txt" with a folder in front or in other letter case is kept as
    // given.
    if (modelInputFile.empty() || modelInputFile == "simdata.txt") return "modelinp.001";
    return std::string(modelInputFile);
}

}  // namespace kv
