/*
 * Turns the records of a capture-history data file into histories of pair codes, either merged
 * into counted groups or kept one per record. Both readers settle the number of years first, then
 * take the stride and the weight column from the first record and apply them to the rest, so the
 * records of one call must share one layout. Decoding and weight checks go through the same two
 * helpers, and the first unusable weight met ends the call with its error. The groups can then be
 * printed as HISTORY lines.
 */
#include "summary/history_lines.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/numbers.h"
#include "summary/capture_history.h"

namespace kv {

namespace {

// A record's pair codes year by year (0 where not seen; "Nn" and the like read as not seen);
// empty when she was never seen.
std::vector<std::uint8_t> recordCodes(std::string_view record, int years, int stride) {
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(years), 0);
    bool seen = false;
    std::size_t start = 0;
    // A record shorter than the study ends the loop early and leaves its remaining years 0: with
    // stride 2, 6 characters and 5 years, three fields are decoded and two stay 0. The test on
    // `start` also keeps substr from throwing.
    for (int y = 0; y < years && start < record.size(); ++y, start += static_cast<std::size_t>(stride)) {
        const YearField field = decodeYearField(record.substr(start, 2));
        if (field.rawState == ObservedState::NotSeen) continue;
        codes[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(field.pairCode);
        seen = true;
    }
    if (!seen) codes.clear();
    return codes;
}

// The record's weight (1 without weights); an error naming the record where it cannot be used.
Result<double> usableWeight(std::string_view record, const ConversionSettings& settings, std::size_t w0,
                            long long number) {
    const double w = settings.weights && w0 > 0 ? recordWeight(record, w0) : 1.0;
    // NaN passes both range comparisons, so isfinite has to catch it. A weight of 0 is accepted
    // here.
    if (!std::isfinite(w) || w < 0 || w > kMaxRecordWeight)
        return Error{"the weight of record " + formatInteger(number) + " cannot be used (it must be a number from 0 to " +
                         "1000000000)",
                     "", static_cast<long>(number)};
    return w;
}

}  // namespace

Result<std::vector<HistoryGroup>> groupHistories(const std::vector<std::string_view>& records,
                                                 const ConversionSettings& settings) {
    auto years = conversionYears(settings.years);
    if (!years) return years.error();
    std::map<std::vector<std::uint8_t>, double> counts;  // the history's pair codes, and its count
    int stride = 2;
    std::size_t w0 = 0;
    long long number = 0;
    for (std::string_view record : records) {
        ++number;
        if (number == 1) {
            stride = yearStride(record);
            w0 = weightColumn(record);
        }
        const std::vector<std::uint8_t> codes = recordCodes(record, *years, stride);
        // Tested before the weight is read, so the weight of a never-seen record cannot stop the
        // grouping.
        if (codes.empty()) continue;
        auto w = usableWeight(record, settings, w0, number);
        if (!w) return w.error();
        counts[codes] += *w;
    }
    std::vector<HistoryGroup> groups;
    for (const auto& [codes, count] : counts) {
        // Reached when all records of a history have weight 0.
        if (!(count > 0)) continue;
        HistoryGroup g;
        g.years = codes;
        g.count = count;
        groups.push_back(std::move(g));
    }
    auto firstYear = [](const HistoryGroup& g) {
        return std::find_if(g.years.begin(), g.years.end(), [](std::uint8_t c) { return c != 0; }) - g.years.begin();
    };
    // The map already holds the histories in code order, and the stable sort keeps that order
    // within a year: {0,4}, {3,0}, {4,0} becomes {3,0}, {4,0}, {0,4}.
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const HistoryGroup& a, const HistoryGroup& b) { return firstYear(a) < firstYear(b); });
    return groups;
}

Result<std::vector<RecordHistory>> recordHistories(const std::vector<std::string_view>& records,
                                                   const ConversionSettings& settings) {
    auto years = conversionYears(settings.years);
    if (!years) return years.error();
    std::vector<RecordHistory> out;
    out.reserve(records.size());
    int stride = 2;
    std::size_t w0 = 0;
    long long number = 0;
    for (std::string_view record : records) {
        ++number;
        if (number == 1) {
            stride = yearStride(record);
            w0 = weightColumn(record);
        }
        RecordHistory r;
        r.years = recordCodes(record, *years, stride);
        auto w = usableWeight(record, settings, w0, number);
        if (!w) return w.error();
        r.weight = *w;
        // Never-seen records are kept too, so entry i belongs to record i.
        out.push_back(std::move(r));
    }
    return out;
}

std::string historyLineText(const HistoryGroup& group, bool weights) {
    std::string s = "HISTORY=" + (weights ? formatTwoDecimals(group.count) : formatWhole(group.count)) + ":";
    for (std::uint8_t c : group.years) {
        s += ' ';
        // A code beyond the name table is printed as code 0 instead of reading past its end.
        s += kPairCodeNames[c < kPairCodeCount ? c : 0];
    }
    s += ';';
    return s;
}

}  // namespace kv
