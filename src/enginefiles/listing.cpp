#include "enginefiles/listing.h"

#include "common/textfile.h"

namespace kv {

namespace {

// Characters a to b (1-based, inclusive) of a line, cut short at its end.
std::string field(std::string_view line, std::size_t a, std::size_t b) {
    if (a > line.size()) return {};
    return std::string(line.substr(a - 1, b - a + 1));
}

bool holds(std::string_view line, std::string_view marker) {
    return line.find(marker) != std::string_view::npos;
}

}  // namespace

std::string FormatFourDecimals(std::string_view field) {
    std::size_t point = field.find('.');
    if (point == std::string_view::npos) return std::string(field) + ".0000";
    std::string out(field);
    out += "0000";
    out.resize(point + 5);
    return out;
}

void ListingScanner::addLine(std::string_view line) {
    // Summary blocks: the opening and the closing line both belong to the block.
    if (holds(line, "@@") || holds(line, "Final function value")) inBlock_ = true;
    if (inBlock_) {
        summary_ += line;
        summary_ += "\r\n";
    }
    if (holds(line, "Akaike") || holds(line, "GOODNESS-OF-FIT TEST")) inBlock_ = false;

    std::size_t p = line.find("Log-likelihood");
    if (p != std::string_view::npos) {
        raw_.LogLikelihood = field(line, p + 1 + 16, p + 1 + 16 + 11);
        raw_.AIC = std::string(line.size() > 14 ? line.substr(line.size() - 14) : line);
    }
    if (holds(line, "@@")) {
        raw_.Df = field(line, 18, 21);
        raw_.Gtotal = field(line, 22, 31);
        raw_.PooledDf = rebuildColumns_ ? field(line, 32, 39) : field(line, 36, 39);
        raw_.ChiSq = field(line, 40, 49);
    }

    // A name that ran on from the line before takes this line's characters from position 12 up
    // to its first "'" there; the line is not searched for a name of its own.
    if (nameRunsOn_) {
        nameRunsOn_ = false;
        if (line.size() >= 12) {
            std::string_view tail = line.substr(11);
            *name_ += tail.substr(0, tail.find('\''));
        }
        return;
    }
    std::size_t n = line.find("NAME=");
    if (n == std::string_view::npos) return;
    std::size_t marker = line.find("MODELNAME='");
    if (marker == std::string_view::npos) {
        std::string_view rest = line.substr(n + 5);
        name_ = std::string(rest.substr(0, rest.find(';')));
        return;
    }
    // The text after the marker's own quote, also when a plain NAME= stands before it on the line.
    std::string_view rest = line.substr(marker + 11);
    std::size_t quote = rest.find('\'');
    std::size_t close = rest.find("*/");
    if (quote != std::string_view::npos) {
        name_ = std::string(rest.substr(0, quote));
    } else if (close != std::string_view::npos && close > 0) {
        name_ = std::string(rest.substr(0, close - 1));
    } else {
        name_ = std::string(rest);
        nameRunsOn_ = true;
    }
}

ListingContents ListingScanner::finish() const {
    ListingContents out;
    out.statistics = raw_;
    out.statistics.LogLikelihood = FormatFourDecimals(raw_.LogLikelihood);
    out.statistics.AIC = FormatFourDecimals(raw_.AIC);
    out.statistics.Gtotal = FormatFourDecimals(raw_.Gtotal);
    out.statistics.ChiSq = FormatFourDecimals(raw_.ChiSq);
    out.summary = summary_;
    out.modelName = name_;
    return out;
}

namespace {

ListingContents scan(const std::vector<std::string>& lines, bool rebuildColumns) {
    ListingScanner scanner(rebuildColumns);
    for (const auto& l : lines) scanner.addLine(l);
    return scanner.finish();
}

}  // namespace

FitStatistics ReadFitStatistics(const std::vector<std::string>& lines, bool rebuildColumns) {
    return scan(lines, rebuildColumns).statistics;
}

std::string ExtractSummary(const std::vector<std::string>& lines) {
    return scan(lines, false).summary;
}

std::optional<std::string> ReadModelName(const std::vector<std::string>& lines) {
    return scan(lines, false).modelName;
}

Result<ListingContents> readListingFile(const std::filesystem::path& path, bool rebuildColumns) {
    ListingScanner scanner(rebuildColumns);
    Status read = forEachLineOfRegularFile(
        path,
        [&](std::string_view line) {
            scanner.addLine(line);
            return true;
        },
        kMaxListingLineBytes, kMaxListingFileBytes);
    if (!read) return read.error();
    return scanner.finish();
}

}  // namespace kv
