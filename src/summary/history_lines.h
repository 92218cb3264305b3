#pragma once
// Capture histories grouped for the Engine's HISTORY lines: one group per distinct history (the
// pair codes of its years), its count the summed weight of its records. The cohort summary keeps
// only tables; these groups keep each female's whole history.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "summary/summarize.h"

namespace kv {

struct HistoryGroup {
    std::vector<std::uint8_t> years;  // pair code 0..8 of year j at j - 1 (kPairCodeNames)
    double count = 0;                 // records, or their summed weights
};

// The groups of the records (the first fixes the stride and the weight column, as for the
// summary), ordered by year of first sighting, then by history. Records never seen, and groups
// whose weights add up to 0, are left out. A weight that cannot be used is an error naming the
// record, as in summarizeLines.
Result<std::vector<HistoryGroup>> groupHistories(const std::vector<std::string_view>& records,
                                                 const ConversionSettings& settings);

// Each record's history as groupHistories reads it, in file order: its pair codes (empty when
// the record is never seen) and its weight (1 without weights). Errors as groupHistories.
struct RecordHistory {
    std::vector<std::uint8_t> years;
    double weight = 1;
};
Result<std::vector<RecordHistory>> recordHistories(const std::vector<std::string_view>& records,
                                                   const ConversionSettings& settings);

// "HISTORY=n: CC N0 00;" with n written as the cohort lines write counts ("#0.00" with weights).
std::string historyLineText(const HistoryGroup& group, bool weights);

}  // namespace kv
