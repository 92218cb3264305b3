/*
 * Turns capture histories into weighted count tables. Tally takes one record at a time, walks its
 * year fields and adds each sighting, linked to the one before it, to a CaptureSummary. Both entry
 * points check the year count first, since it sizes the tables, then feed the records in order,
 * because the first record fixes the column layout for the rest. The file version also refuses an
 * empty file and runs checkConvertible before it hands the summary over; the version for lines
 * does neither.
 */
#include "summary/summarize.h"

#include <cmath>
#include <new>
#include <string>

#include "common/numbers.h"
#include "common/file_limits.h"
#include "common/textfile.h"
#include "summary/capture_history.h"

namespace kv {

// years_ is declared before the tables, so it is already set when their sizes are worked out. Year
// 0 has its own slot: Y = 4 gives 5 x 4 = 20 release cells and 5 x 5 x 16 = 400 recapture cells.
// kPairCodeCount has to match the literal 9 that pairIndex multiplies by.
CaptureSummary::CaptureSummary(int years)
    : years_(years < 0 ? 0 : years),
      release_(static_cast<std::size_t>(years_ + 1) * 4, 0.0),
      recapture_(static_cast<std::size_t>(years_ + 1) * (years_ + 1) * 16, 0.0),
      pair_(static_cast<std::size_t>(years_ + 1) * 4 * kPairCodeCount, 0.0) {}

namespace {

std::string numberText(double v) { return formatNumber(v); }

// Tallies records one at a time; the first record fixes the stride and the weight column.
class Tally {
public:
    Tally(int years, const ConversionSettings& settings, const CalfWarning& onCalfWarning)
        : summary_(years),
          years_(years),
          standard_(settings.dataType == CaptureDataType::Standard),
          weights_(settings.weights),
          onCalfWarning_(onCalfWarning) {}

    // Counts one record; false (with error()) when its weight cannot be used.
    bool add(std::string_view record) {
        ++recordNumber_;
        // The first record decides even when it holds no sighting; later records are cut at the
        // same columns.
        if (recordNumber_ == 1) {
            stride_ = yearStride(record);
            w0_ = weightColumn(record);
        }
        int lastYear = 0;
        int lastState = ObservedState::NotSeen;
        // -1 means "not read yet", which works because an accepted weight is 0 or more. A record
        // without a sighting never has its weight read, so a bad weight there goes unreported.
        double weight = -1;  // read at the record's first sighting
        std::size_t start = 0;
        for (int y = 1; y <= years_; ++y, start += static_cast<std::size_t>(stride_)) {
            // Past the end of the line every field is empty, and an empty field is not seen.
            if (start >= record.size()) break;
            YearField field = decodeYearField(record.substr(start, 2));
            int t = field.rawState;
            if (t == ObservedState::NotSeen) continue;
            // The previous sighting must be exactly one year back. With a calf in year 1, nothing
            // in year 2 and a known non-breeder in year 3, lastYear is 1 and not 2, so the state
            // becomes NoCalfSeen even for standard data.
            bool afterCalfLastYear = lastState == ObservedState::Breeder && lastYear == y - 1;
            if (t == ObservedState::KnownNonBreeder) {
                t = standard_ && afterCalfLastYear ? ObservedState::KnownNonBreeder
                                                   : ObservedState::NoCalfSeen;
            } else if (afterCalfLastYear && onCalfWarning_) {
                onCalfWarning_(recordNumber_, quotedRecord(record));  // a calf in two successive years
            }
            if (weight < 0) {
                weight = weights_ && w0_ > 0 ? recordWeight(record, w0_) : 1.0;
                // Checked before the record's first addSighting, so a refused record leaves no
                // partial counts in the tables.
                if (!usableWeight(record, weight)) return false;
            }
            summary_.addSighting(lastYear, lastState, y, t, field.pairCode, weight);
            lastYear = y;
            // Keeps the recoded state, not the raw one, so the next sighting is filed under the
            // same state that was counted here.
            lastState = t;
        }
        return true;
    }

    long long records() const { return recordNumber_; }
    const Error& error() const { return error_; }
    const CaptureSummary& summary() const { return summary_; }
    // Moves the tables out, so this must be the last call on a Tally; any check that needs
    // summary() has to come before it.
    CaptureSummary take() {
        summary_.setRecords(recordNumber_);
        return std::move(summary_);
    }

private:
    // The part of a record a message shows: its year fields and a short stretch after them.
    std::string quotedRecord(std::string_view record) const {
        return quoteExcerpt(record, static_cast<std::size_t>(stride_) * static_cast<std::size_t>(years_) +
                                        kQuoteBytes);
    }

    bool usableWeight(std::string_view record, double w) {
        const char* fault = nullptr;
        // Tested first because NaN compares false with everything and would pass both range tests
        // below. A weight of 0 is accepted, and so is exactly kMaxRecordWeight.
        if (!std::isfinite(w)) {
            fault = "is not a finite number";
        } else if (w < 0) {
            fault = "is negative";
        } else if (w > kMaxRecordWeight) {
            fault = "is larger than the largest weight, 1000000000";
        }
        if (fault == nullptr) return true;
        std::string_view text = record.substr(w0_);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        // The file name stays empty because a Tally does not know it; summarizeFile fills it in.
        error_ = Error{"the weight \"" + quoteExcerpt(text, 40) + "\" of record " +
                           formatInteger(recordNumber_) + " " + fault,
                       "", static_cast<long>(recordNumber_)};
        return false;
    }

    CaptureSummary summary_;
    int years_;
    bool standard_;
    bool weights_;
    // Held by reference, so the callback must outlive the Tally.
    const CalfWarning& onCalfWarning_;
    long long recordNumber_ = 0;
    int stride_ = 2;
    std::size_t w0_ = 0;
    Error error_;
};

// The largest count each file format writes exactly: whole numbers, or hundredths.
constexpr double kExactWhole = 9007199254740992.0;  // 2^53

}  // namespace

Status checkConvertible(const CaptureSummary& s, const ConversionSettings& settings) {
    // Weighted counts are written in hundredths, so a total is exact only while 100 times it stays
    // below 2^53. A year total of 1e14 is therefore refused with weights but accepted without
    // them.
    const double limit = settings.weights ? kExactWhole / 100 : kExactWhole;
    bool released = false;
    for (int y = 1; y <= s.years(); ++y) {
        double year = 0;
        // Starts at 1 because fields that are NotSeen are skipped by the tally and never counted.
        for (int t = 1; t <= 3; ++t) year += s.ReleaseCounts(y, t);
        if (year > 0) released = true;
        // Every count written for the year is part of its releases.
        if (!(year < limit)) {
            return Error{"the weights of year " + formatInteger(y) + " add up to " + formatNumber(year) +
                             ", more than the Engine input can hold exactly",
                         "", 0};
        }
    }
    if (!released) {
        std::string why = s.years() == 0
                              ? std::string("with 0 years no animal is released")
                              : "no animal is released in years 1 to " + formatInteger(s.years()) +
                                    " (no record has a sighting" +
                                    (settings.weights ? " with a weight above 0" : "") + ")";
        return Error{why + ": there is nothing to fit", "", 0};
    }
    return success();
}

std::string calfWarningText(long long record, std::string_view text) {
    std::string out = std::to_string(record);
    out += ')';
    out += text;
    return out;
}

double chooseConversionYears(bool batchMode, double yearCount, bool simulatedData,
                             std::string_view simulationYearsText,
                             std::string_view summaryYearsText) {
    if (batchMode) return yearCount;
    return leadingNumber(simulatedData ? simulationYearsText : summaryYearsText);
}

Result<int> conversionYears(double years) {
    // The finiteness test is needed for infinity, which equals its own floor; 4.5 fails because
    // its floor is 4. Zero years pass here and are refused later by checkConvertible.
    if (!std::isfinite(years) || years < 0 || years != std::floor(years)) {
        return Error{"the number of years must be a whole number of 0 or more, not " +
                         numberText(years),
                     "", 0};
    }
    if (years > kMaxConversionYears) {
        return Error{"the number of years must not exceed " + std::to_string(kMaxConversionYears) +
                         ", not " + numberText(years),
                     "", 0};
    }
    // The value is now whole and within 0 to kMaxConversionYears, so the cast loses nothing.
    return static_cast<int>(years);
}

Result<int> conversionYearsFromText(std::string_view text) {
    auto value = parseNumberText(text);
    if (!value) return Error{"the number of years: " + value.error().message, "", 0};
    return conversionYears(*value);
}

Result<int> readConversionYears(bool batchMode, double yearCount, bool simulatedData,
                                std::string_view simulationYearsText,
                                std::string_view summaryYearsText) {
    if (batchMode) return conversionYears(yearCount);
    return conversionYearsFromText(simulatedData ? simulationYearsText : summaryYearsText);
}

Result<CaptureSummary> summarizeLines(const std::vector<std::string_view>& records,
                                      const ConversionSettings& settings,
                                      const CalfWarning& onCalfWarning) {
    auto years = conversionYears(settings.years);
    if (!years) return years.error();
    Tally tally(*years, settings, onCalfWarning);
    for (std::string_view record : records) {
        if (!tally.add(record)) return tally.error();
    }
    return tally.take();
}

Result<CaptureSummary> summarizeFile(const std::filesystem::path& dataFile,
                                     const ConversionSettings& settings,
                                     const CalfWarning& onCalfWarning) {
    // Checked before the file is opened, so a bad year count is reported even when the file is
    // unreadable too.
    auto years = conversionYears(settings.years);
    if (!years) {
        Error e = years.error();
        e.message = "cannot convert: " + e.message;
        e.file = dataFile.string();
        return e;
    }
    try {
        Tally tally(*years, settings, onCalfWarning);
        // Tells a stop caused by a refused weight from a failed read: returning false from the
        // callback ends the reading, and the reason is then fetched from the tally.
        bool usable = true;
        Status read = forEachLineOfRegularFile(
            dataFile,
            [&](std::string_view line) {
                usable = tally.add(line);
                return usable;
            },
            kMaxRecordBytes, kMaxCaptureFileBytes);
        if (!read) return read.error();
        if (!usable) {
            Error e = tally.error();
            e.file = dataFile.string();
            return e;
        }
        if (tally.records() == 0) {
            return Error{"the data file is empty: there are no capture histories to convert",
                         dataFile.string(), 0};
        }
        // Must run before take(), which empties the tally's summary.
        Status convertible = checkConvertible(tally.summary(), settings);
        if (!convertible) {
            Error e = convertible.error();
            e.file = dataFile.string();
            return e;
        }
        return tally.take();
    } catch (const std::bad_alloc&) {
        // The recapture table is the likely cause: at 1000 years it has 1001 x 1001 x 16 cells of
        // 8 bytes, about 128 MB.
        return Error{"not enough memory to summarize the data", dataFile.string(), 0};
    }
}

}  // namespace kv
