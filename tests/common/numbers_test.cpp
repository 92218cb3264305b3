#include <gtest/gtest.h>

#include "common/numbers.h"

namespace kv {
namespace {

TEST(LeadingNumber, ReadsThePrefixThatFormsANumber) {
    struct Case { const char* text; double value; };
    const Case cases[] = {
        {"12", 12}, {"12x", 12}, {"x12", 0}, {"1 2", 12}, {" \t-3.5e2abc", -350},
        {".95", 0.95}, {"0.6abc", 0.6}, {"", 0}, {"-", 0}, {".", 0}, {"5.", 5},
        {"1e", 1}, {"1e+", 1}, {"2E-1x", 0.2}, {"+7", 7}, {"4\n5", 45}, {"1,5", 1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberPatterns, WriteAsTheFilesExpect) {
    EXPECT_EQ(formatModelNumber(7), "007");
    EXPECT_EQ(formatModelNumber(42), "042");
    EXPECT_EQ(formatModelNumber(1234), "1234");
    EXPECT_EQ(formatWhole(12.0), "12");
    EXPECT_EQ(formatWhole(2.5), "3");
    EXPECT_EQ(formatWhole(-0.2), "0");
    EXPECT_EQ(formatWhole(1e6), "1000000");
    EXPECT_EQ(formatTwoDecimals(0), "0.00");
    EXPECT_EQ(formatTwoDecimals(12.5), "12.50");
    EXPECT_EQ(formatTwoDecimals(0.125), "0.13");
    EXPECT_EQ(formatTwoDecimals(1234567.891), "1234567.89");
    EXPECT_EQ(formatTwoDecimals(-1.5), "-1.50");
}

}  // namespace
}  // namespace kv
