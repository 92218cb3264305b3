#include "summary/history_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/textfile.h"
#include "summary/input_writer.h"
#include "temp_folder.h"

namespace kv {
namespace {

std::vector<std::string> historyLines(const std::vector<std::string_view>& records, int years, bool weights) {
    ConversionSettings settings{static_cast<double>(years), CaptureDataType::Standard, weights};
    auto groups = groupHistories(records, settings);
    EXPECT_TRUE(groups.ok());
    std::vector<std::string> lines;
    if (groups.ok())
        for (const HistoryGroup& g : *groups) lines.push_back(historyLineText(g, weights));
    return lines;
}

// Identical histories make one line with their count; records never seen make none; the lines
// go by year of first sighting (0N is a sighting in its year), then by their outcomes in the
// order 00 0C 0N C0 CC CN N0 NC NN; fields read as the summary reads them ("Nn" is not seen).
TEST(GroupHistories, OneLinePerDistinctHistoryByYearOfFirstSighting) {
    EXPECT_EQ(historyLines({"0NCC00", "CC0N00", "000000", "CC0N00", "NnC000", "NN00NN"}, 3, false),
              (std::vector<std::string>{"HISTORY=1: 0N CC 00;", "HISTORY=2: CC 0N 00;", "HISTORY=1: NN 00 NN;",
                                        "HISTORY=1: 00 C0 00;"}));
}

TEST(GroupHistories, WeightsAddUpAndAreWrittenWithTwoDecimals) {
    EXPECT_EQ(historyLines({"CN00N0 2.5", "CC0000 1.5", "CN00N0 0.25", "0000NN 0"}, 3, true),
              (std::vector<std::string>{"HISTORY=1.50: CC 00 00;", "HISTORY=2.75: CN 00 N0;"}));
}

TEST(GroupHistories, ConvertIndividualWritesHistoryLinesInPlaceOfCohortLines) {
    test::TempFolder dir;
    const auto data = dir.path() / "data.txt";
    ASSERT_TRUE(writeFileAtomic(data, "CC0N00\r\nCN00C0\r\n"));
    ConversionSettings settings{3, CaptureDataType::Standard, false};
    auto text = historyInputOfFile(data, 3, settings);
    ASSERT_TRUE(text.ok());
    auto cohorts = convertFile(data, settings);
    ASSERT_TRUE(cohorts.ok());
    // The same input but for the data lines.
    const std::string head = cohorts->substr(0, cohorts->find("COHORT"));
    const std::string tail = cohorts->substr(cohorts->find("PROC ESTIMATE"));
    EXPECT_EQ(*text, head + "HISTORY=1: CC 0N 00;\r\nHISTORY=1: CN 00 C0;\r\n\r\n" + tail);
}

}  // namespace
}  // namespace kv
