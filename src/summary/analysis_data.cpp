/*
 * Decides whether an input keeps its own data lines or carries HISTORY lines made from a
 * capture-history file. readInputDataLines turns a text into word lists with byte positions.
 * analysisData converts the data file, reads that result with the same reader and compares the two
 * lists before it builds a history line. withDataLines uses the positions to splice the histories
 * into a text, and sessionAnalysisData turns a failed choice into a note. No state is kept between
 * calls, so each call scans its text anew.
 */
#include "summary/analysis_data.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/numbers.h"
#include "common/text_bytes.h"
#include "enginefiles/pim_layout.h"
#include "language/input_scanner.h"
#include "summary/history_lines.h"
#include "summary/input_writer.h"

namespace kv {

namespace {

// The caller gives `lower` in lower case, since only the token's text is folded.
bool isWord(const InputToken& t, std::string_view lower) {
    return t.kind == InputToken::Kind::Word && lowerAscii(t.text) == lower;
}

// A data line as the user would find it in the file: "COHORT=12: 3 4 5 ...".
std::string lineText(std::string_view kind, const std::vector<std::string>& words) {
    std::string s(kind);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The first word follows "=", the second ": " and later ones a blank, so 12, 3, 4 after
        // COHORT reads "COHORT=12: 3 4".
        s += i == 0 ? "=" : i == 1 ? ": " : " ";
        s += words[i];
        // Enough text for an excerpt is there by now; a very long line need not be joined whole
        // for a message.
        if (s.size() > 2 * kQuoteBytes) break;
    }
    return quoteExcerpt(s);
}

bool sameCount(std::string_view a, std::string_view b) {
    const auto x = exactNumber(a), y = exactNumber(b);
    // Words that are not both numbers must agree byte for byte.
    if (!x || !y) return a == b;
    // The tolerance is 1e-9 up to a value of 1 and grows with the value beyond it: about 2e-6 at
    // 2000. Comparing by value lets "3" and "3.00" agree.
    return std::fabs(*x - *y) <= 1e-9 * std::max(1.0, std::fabs(*x));
}

// The first place where the input's cohort lines and those the data file gives differ, as an
// error naming both files; nothing when they agree.
std::optional<Error> firstDifference(const InputDataLines& input, std::string_view inputName,
                                     const InputDataLines& fromData, const std::filesystem::path& dataFile) {
    const std::string data = dataFile.string();
    const std::string hint = "; is " + data + " the data file this input was made from?";
    for (std::size_t i = 0; i < input.lines.size() && i < fromData.lines.size(); ++i) {
        const auto& a = input.lines[i].words;
        const auto& b = fromData.lines[i].words;
        // Unequal word counts already make the lines differ, and they keep the loop below from
        // indexing past the end of the shorter one.
        bool same = a.size() == b.size();
        for (std::size_t w = 0; same && w < a.size(); ++w) same = sameCount(a[w], b[w]);
        if (same) continue;
        return Error{"cohort line " + formatInteger(static_cast<long long>(i + 1)) + " differs from the one the data file " +
                         data + " gives: the input has " + lineText("COHORT", a) + ", the data file gives " +
                         lineText("COHORT", b) + hint,
                     std::string(inputName), input.lines[i].line};
    }
    // Reached only when all the lines both sides have agree, so a surplus or lack of lines is
    // reported after any differing line.
    if (input.lines.size() != fromData.lines.size())
        return Error{"the input has " + formatInteger(static_cast<long long>(input.lines.size())) +
                         " cohort lines and the data file " + data + " gives " +
                         formatInteger(static_cast<long long>(fromData.lines.size())) + hint,
                     std::string(inputName), 0};
    return std::nullopt;
}

// One CR LF anywhere makes CR LF the line end for the whole text.
std::string lineEndOf(std::string_view text) { return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"; }

}  // namespace

InputDataLines readInputDataLines(std::string_view text) {
    InputDataLines out;
    InputScanner scanner(text);
    InputStatementReader reader(scanner);
    while (auto s = reader.next()) {
        if (s->tokens.empty()) continue;
        const InputToken& first = s->tokens.front();
        if (s->startsWith("proc", "model")) {
            // Starts after the two words "proc model" and stops one token early, so that nyrs
            // always has a token after it to read.
            for (std::size_t i = 2; i + 1 < s->tokens.size(); ++i) {
                if (!isWord(s->tokens[i], "nyrs")) continue;
                const auto v = exactNumber(s->tokens[i + 1].text);
                // The range is tested before the cast to int. A value that is not whole or lies
                // outside it leaves years as it was, which is 0 unless an earlier nyrs set it.
                if (v && *v >= 1 && *v <= kMaxConversionYears && *v == std::floor(*v)) out.years = static_cast<int>(*v);
            }
            continue;
        }
        const bool cohort = isWord(first, "cohort"), history = isWord(first, "history");
        if (!cohort && !history) continue;
        const auto kind = cohort ? InputDataLines::Kind::Cohort : InputDataLines::Kind::History;
        if (out.kind == InputDataLines::Kind::None) out.kind = kind;
        InputDataLines::Line line;
        line.begin = first.begin;
        // A closed statement takes in its ";", so that replacing the range leaves no stray one
        // behind.
        line.end = s->closed ? s->end + 1 : s->end;
        line.line = first.line;
        for (std::size_t i = 1; i < s->tokens.size(); ++i) line.words.push_back(s->tokens[i].text);
        // The first data statement fixes the kind; statements of the other kind are left out, so
        // the list never mixes the two.
        if (kind == out.kind) out.lines.push_back(std::move(line));
    }
    // The PIM rows are read in a second pass over the same text. If that fails, the data type
    // stays Standard.
    if (auto rows = readPimRows(text, "")) {
        for (const PimRow& r : *rows)
            if (lowerAscii(r.name) == "alpha") out.dataType = CaptureDataType::NoKnownNonBreeders;
    }
    return out;
}

bool cohortCountsHaveDecimals(std::string_view inputText) {
    const InputDataLines lines = readInputDataLines(inputText);
    if (lines.kind != InputDataLines::Kind::Cohort) return false;
    // A single word with a point is enough: counts 3 and 2.50 give true, 3 and 2 give false.
    for (const auto& l : lines.lines)
        for (const std::string& w : l.words)
            if (w.find('.') != std::string::npos) return true;
    return false;
}

std::string likelihoodText(AnalysisLikelihood likelihood) {
    return likelihood == AnalysisLikelihood::FullHistory ? "the full-history likelihood" : "the cohort likelihood";
}

Result<AnalysisData> analysisData(std::string_view inputText, std::string_view inputName,
                                  const AnalysisDataRequest& request) {
    AnalysisData out;
    const InputDataLines lines = readInputDataLines(inputText);
    // Tested before the data file is looked at, so an input with HISTORY lines succeeds whatever
    // the file holds.
    if (lines.kind == InputDataLines::Kind::History) {
        out.likelihood = AnalysisLikelihood::FullHistory;
        out.note = std::string(inputName) + " holds HISTORY lines: they are kept" +
                   (request.dataFile ? " and the data file is not read" : "");
        return out;
    }
    // The result here is the default one with an empty note; sessionAnalysisData recognises the
    // case of no data file by that empty note.
    if (!request.dataFile) return out;
    const std::filesystem::path& dataFile = *request.dataFile;
    if (lines.years == 0)
        return Error{"the model statement gives no number of years (nyrs), so the data file " + dataFile.string() +
                         " cannot be read against it",
                     std::string(inputName), 0};
    ConversionSettings settings;
    settings.years = lines.years;
    settings.dataType = lines.dataType;
    settings.weights = request.weights;
    auto summary = summarizeFile(dataFile, settings);
    if (!summary) return summary.error();
    // The summary is written out as an input and read back, so both sides go through the same
    // tokenizer and can be compared word by word.
    const InputDataLines fromData = readInputDataLines(writeEngineInput(*summary, settings));
    // Comes before the keepCohort test, so a data file that does not match is an error even when
    // the cohort lines stay.
    if (auto differs = firstDifference(lines, inputName, fromData, dataFile)) return *differs;
    if (request.keepCohort) {
        out.note = "the cohort lines of " + std::string(inputName) + " are kept, as asked";
        return out;
    }
    auto groups = historyGroupsOfFile(dataFile, settings);
    if (!groups) return groups.error();
    // A double, since weighted groups can add up to a fraction, such as 1.5 + 2 = 3.5.
    double females = 0;
    for (const HistoryGroup& g : *groups) {
        out.historyLines.push_back(historyLineText(g, settings.weights));
        females += g.count;
    }
    out.likelihood = AnalysisLikelihood::FullHistory;
    out.note = "the females' histories of " + dataFile.string() + " (" +
               formatInteger(static_cast<long long>(groups->size())) + " HISTORY lines, " + formatNumber(females) +
               " females) stand in place of the cohort lines of " + std::string(inputName);
    return out;
}

AnalysisData sessionAnalysisData(std::string_view inputText, std::string_view inputName,
                                 const std::optional<std::filesystem::path>& dataFile) {
    AnalysisDataRequest request;
    request.dataFile = dataFile;
    request.weights = cohortCountsHaveDecimals(inputText);
    auto chosen = analysisData(inputText, inputName, request);
    AnalysisData out;
    if (chosen) {
        out = std::move(*chosen);
        if (out.note.empty())
            out.note = "no capture-history file is open, so the input's cohort lines are kept; open the file it "
                       "was made from to fit the females' histories";
    } else {
        // dataFile holds a path here: analysisData returns its errors only after it has found one
        // in the request.
        out.note = "the input's cohort lines are kept: the data file " + dataFile->string() +
                   " cannot give the females' histories (" + chosen.error().describe() + ")";
    }
    std::string head = "Fitted by " + likelihoodText(out.likelihood) + ": ";
    out.note = head + out.note + ".";
    return out;
}

std::string withDataLines(std::string_view text, const AnalysisData& data) {
    // The positions come from `text` itself, because a model written over the input can have its
    // data lines at other offsets.
    const InputDataLines lines = readInputDataLines(text);
    if (data.historyLines.empty() || lines.kind != InputDataLines::Kind::Cohort) return std::string(text);
    const std::string end = lineEndOf(text);
    std::string histories;
    for (std::size_t i = 0; i < data.historyLines.size(); ++i) {
        if (i > 0) histories += end;
        histories += data.historyLines[i];
    }
    // front() and back() exist, since the kind is Cohort only when a cohort line was stored. The
    // last line's own line end lies outside the range, so the histories are joined without one
    // after the last.
    const std::size_t begin = lines.lines.front().begin, stop = lines.lines.back().end;
    return std::string(text.substr(0, begin)) + histories + std::string(text.substr(stop));
}

}  // namespace kv
