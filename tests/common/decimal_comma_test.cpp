// The core under a decimal-comma locale: numbers are read and written with "." all the same.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/numbers.h"
#include "decimal_comma_locale.h"
#include "project/project_file.h"
#include "results/results_table.h"
#include "simulation/simulator.h"
#include "summary/capture_history.h"
#include "summary/input_writer.h"
#include "summary/summarize.h"

namespace kv {
namespace {

// The locale is a member and not a local of SetUp, so it lives through both SetUp and the test
// body.
class DecimalComma : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without such a
        // locale reports a skip and not a failure.
        if (!comma_.active()) GTEST_SKIP() << comma_.why();
        // What the C library does here, and what the core must not do.
        ASSERT_EQ(std::strtod(".8", nullptr), 0.0);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        ASSERT_EQ(std::string(buf), "1,5");
    }
    test::ScopedDecimalCommaLocale comma_;
};

TEST_F(DecimalComma, NumbersReadAndWriteWithAPoint) {
    EXPECT_EQ(leadingNumber(".8"), 0.8);
    EXPECT_EQ(leadingNumber("1.5e2x"), 150.0);
    EXPECT_EQ(leadingNumber("1e999"), HUGE_VAL);
    EXPECT_EQ(exactNumber("-0.25"), -0.25);
    EXPECT_EQ(*parseNumberText(" .6 "), 0.6);
    EXPECT_EQ(formatTwoDecimals(1.5), "1.50");
    EXPECT_EQ(formatWhole(2.5), "3");
    EXPECT_EQ(formatNumber(0.8), "0.8");
    EXPECT_EQ(formatInCLocale("%12.6f", -9182.916049), "-9182.916049");
    EXPECT_EQ(formatInCLocale("%.3g", 9.18e-06), "9.18e-06");
    // The result is 402 characters long, far more than a short fixed buffer holds; only its start
    // is compared.
    EXPECT_EQ(formatInCLocale("%.400f", 0.5).substr(0, 4), "0.50");
    EXPECT_EQ(recordWeight("CC 1.5", 2), 1.5);
}

// The same texts go through the lenient and the strict reader. Values such as ".6" and ".7" would
// come out as 0 if either one followed the locale.
TEST_F(DecimalComma, SimulationDefaultsAndMessagesKeepThePoint) {
    const std::array<std::string, 11> texts = {"5", "1000", "1000", "0", "0.8", "0.0", ".3",
                                               ".6", ".7", ".5", "0.8"};
    SimulationParameters read = simulationParametersFromTexts(texts);
    EXPECT_EQ(read.survival, 0.8);
    EXPECT_EQ(read.pC, 0.6);
    auto strict = readSimulationParameters(texts);
    ASSERT_TRUE(strict) << strict.error().message;
    EXPECT_EQ(strict->pN, 0.7);
    SimulationParameters many;
    // The fraction is there for the message: a whole number would print the same under both
    // decimal signs.
    many.years = 1500.5;
    EXPECT_EQ(checkSimulationParameters(many).error().message,
              "# YEARS must not exceed 1000 (it reads 1500.5)");
}

TEST_F(DecimalComma, WeightedConversionYearsAndProjectNumbers) {
    // The 4.00 is the sum of the weights 2.5 and 1.5. Cut at the point they would add up to 2 + 1
    // = 3.
    auto text = convertText("CN00N0 2.5\r\nCC0000 1.5\r\n", ConversionSettings{3, CaptureDataType::Standard, true});
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_NE(text->find("COHORT=4.00:0.00 0.00 0.00 2.50 ;"), std::string::npos) << *text;
    EXPECT_EQ(*conversionYearsFromText("5"), 5);
    EXPECT_EQ(conversionYears(4.5).error().message,
              "the number of years must be a whole number of 0 or more, not 4.5");

    // The counter comes from the last cell, and its fraction is dropped: 12.5 gives 12.
    TableRow row = {"m", "1", "2", "3", "4", "5", "6", "12.5"};
    ProjectContents p = parseProjectLines(std::vector<std::string>(row.begin(), row.end()));
    EXPECT_EQ(p.modelCounter, 12);
    // Read only up to the point, both texts would be 0 and tie as numbers.
    EXPECT_GT(compareGeneric("0.5", "0.25"), 0);
}

}  // namespace
}  // namespace kv
