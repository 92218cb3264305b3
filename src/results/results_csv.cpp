#include "results/results_csv.h"

#include <charconv>
#include <cmath>

namespace kv {

namespace {

std::string toChars(double value, std::optional<std::chars_format> format, int precision) {
    char buf[64];
    std::to_chars_result r = !format ? std::to_chars(buf, buf + sizeof buf, value)
                                     : std::to_chars(buf, buf + sizeof buf, value, *format, precision);
    return std::string(buf, r.ptr);
}

// Builds one record; fields are separated by "," and the record ends with CR LF.
class Record {
public:
    explicit Record(std::string& out) : out_(out) {}
    ~Record() { out_ += "\r\n"; }
    Record& text(std::string_view t) { return raw(csvText(t)); }
    Record& number(std::optional<double> v) {
        return raw(v && std::isfinite(*v) ? formatShortest(*v) : std::string());
    }
    Record& whole(std::optional<long long> v) { return raw(v ? std::to_string(*v) : std::string()); }
    Record& flag(std::optional<bool> v) { return raw(!v ? "" : *v ? "TRUE" : "FALSE"); }
    Record& header(std::initializer_list<std::string_view> names) {
        for (auto n : names) raw(std::string(n));
        return *this;
    }

private:
    Record& raw(const std::string& field) {
        if (!first_) out_ += ',';
        first_ = false;
        out_ += field;
        return *this;
    }
    std::string& out_;
    bool first_ = true;
};

}  // namespace

std::string formatShortest(double value) { return toChars(value, std::nullopt, 0); }
std::string formatShort(double value) { return toChars(value, std::chars_format::general, 3); }
std::string formatFixed(double value, int decimals) {
    return toChars(value, std::chars_format::fixed, decimals);
}

std::string csvText(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

Result<std::vector<std::vector<std::string>>> parseCsv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    long line = 1, quoteLine = 0;
    bool quoted = false, fieldStarted = false;
    auto endField = [&] {
        record.push_back(std::move(field));
        field.clear();
        fieldStarted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == ',') {
            endField();
            fieldStarted = true;  // a "," always opens another field
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r') ++i;
            endField();
            records.push_back(std::move(record));
            record.clear();
            ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted) return Error{"a quoted field is not closed", "", quoteLine};
    if (fieldStarted || !field.empty() || !record.empty()) {
        endField();
        records.push_back(std::move(record));
    }
    return records;
}

std::string selectionCsv(const SelectionTable& table) {
    std::string out;
    {
        Record h(out);
        h.header({"model", "number", "K", "minus2lnL", "AIC"});
        if (table.quasi) {
            h.header({"QAICc", "delta_QAICc", "QAICc_weight", "c_hat"});
        } else {
            h.header({"AICc", "delta_AICc", "AICc_weight"});
        }
        h.header({"cumulative_weight", "rank", "converged", "at_boundary", "verdict", "note"});
    }
    for (const SelectionRow& row : table.rows) {
        Record r(out);
        r.text(row.name).whole(row.number);
        r.whole(row.k ? std::optional<long long>(*row.k) : std::nullopt);
        r.number(row.minus2lnL).number(row.aic).number(row.criterion).number(row.delta).number(row.weight);
        if (table.quasi) r.number(table.cHat);
        r.number(row.cumulativeWeight);
        r.whole(row.ranked() ? std::optional<long long>(static_cast<long long>(row.rank)) : std::nullopt);
        bool known = !(row.flags & (kNoResults | kResultsBroken));
        r.flag(known ? std::optional<bool>(!(row.flags & kNotConverged)) : std::nullopt);
        r.flag(known ? std::optional<bool>((row.flags & kAtBoundary) != 0) : std::nullopt);
        r.text(row.verdict).text(row.note);
    }
    return out;
}

std::string modelEstimatesCsv(const ProjectResults& project) {
    std::string out;
    Record(out).header({"model", "number", "parameter", "entry", "year", "index", "estimate", "se", "lcl",
                        "ucl", "at_boundary", "estimable", "fixed"});
    for (const ModelEntry& m : project.models) {
        if (!m.results) continue;
        for (const RealEstimate& e : m.results->reals) {
            Record r(out);
            r.text(m.name).whole(m.number).text(e.parameter).whole(e.entry);
            r.whole(e.year ? std::optional<long long>(*e.year) : std::nullopt);
            r.whole(e.index >= 0 ? std::optional<long long>(e.index) : std::nullopt);
            r.number(e.estimate).number(e.se).number(e.lcl).number(e.ucl);
            r.flag(e.atBoundary).flag(e.estimable).flag(e.fixed);
        }
    }
    return out;
}

std::string averagedEstimatesCsv(const ModelAverage& average) {
    std::string out;
    Record(out).header({"parameter", "entry", "year", "estimate", "se", "lcl", "ucl", "models",
                        "boundary_weight", "left_out_weight", "note"});
    for (const AveragedEstimate& e : average.estimates) {
        Record r(out);
        r.text(e.parameter).whole(e.entry);
        r.whole(e.year ? std::optional<long long>(*e.year) : std::nullopt);
        r.number(e.estimate).number(e.se).number(e.lcl).number(e.ucl);
        r.whole(static_cast<long long>(e.models)).number(e.boundaryWeight).number(e.leftOutWeight);
        r.text(e.note);
    }
    return out;
}

}  // namespace kv
