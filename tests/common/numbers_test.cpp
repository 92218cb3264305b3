/*
 * Fixes how texts become numbers and numbers become texts. Reading comes in two strengths:
 * leadingNumber takes whatever prefix it can use and falls back to 0, while parseNumberText
 * accepts the whole text or returns an error whose message quotes it. Long quotes are shortened,
 * and the last test fixes where such a cut may fall.
 */
#include <gtest/gtest.h>

#include "common/numbers.h"

#include <cmath>
#include <string>

namespace kv {
namespace {

// Blanks and line feeds are skipped even between digits, so "1 2" gives 12 and "4\n5" gives 45,
// but a carriage return ends the number: "1\r2" gives 1. An exponent without digits is ignored.
// Overflow gives a signed infinity and underflow gives 0.
TEST(LeadingNumber, ReadsThePrefixThatFormsANumber) {
    struct Case { const char* text; double value; };
    const Case cases[] = {
        {"12", 12}, {"12x", 12}, {"x12", 0}, {"1 2", 12}, {" \t-3.5e2abc", -350},
        {".95", 0.95}, {"0.6abc", 0.6}, {"", 0}, {"-", 0}, {".", 0}, {"5.", 5},
        {"1e", 1}, {"1e+", 1}, {"2E-1x", 0.2}, {"+7", 7}, {"4\n5", 45}, {"1,5", 1},
        {"1\r2", 1}, {"\r5", 0}, {"-1e999", -HUGE_VAL}, {"1e-999", 0}, {"0.1e-320", 1e-321},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(leadingNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberPatterns, WriteAsTheFilesExpect) {
    EXPECT_EQ(formatModelNumber(7), "007");
    EXPECT_EQ(formatModelNumber(42), "042");
    EXPECT_EQ(formatModelNumber(1234), "1234");
    EXPECT_EQ(formatWhole(12.0), "12");
    // Halves go away from zero; printf's usual rounding to even would give 2.
    EXPECT_EQ(formatWhole(2.5), "3");
    // A negative value that rounds to zero loses its sign, so "-0" is not written.
    EXPECT_EQ(formatWhole(-0.2), "0");
    EXPECT_EQ(formatWhole(1e6), "1000000");
    EXPECT_EQ(formatTwoDecimals(0), "0.00");
    EXPECT_EQ(formatTwoDecimals(12.5), "12.50");
    // 0.125 is an exact half in binary, so this tests the tie rule itself and not a representation
    // error.
    EXPECT_EQ(formatTwoDecimals(0.125), "0.13");
    EXPECT_EQ(formatTwoDecimals(1234567.891), "1234567.89");
    EXPECT_EQ(formatTwoDecimals(-1.5), "-1.50");
    EXPECT_EQ(formatTwoDecimals(0.05), "0.05");
    EXPECT_EQ(formatTwoDecimals(1e20), "100000000000000000000.00");
    // The sign counts towards the width of three, so only one zero is added.
    EXPECT_EQ(formatModelNumber(-7), "-07");
    EXPECT_EQ(formatNumber(4.5), "4.5");
}

// A box text is read as a whole or refused with a message saying what it reads.
TEST(ParseNumberText, WholeTextOrAMessage) {
    // A null message marks a text that must be accepted; value is compared only for those.
    struct Case { std::string text; double value; const char* message; };
    const Case cases[] = {
        {"5", 5, nullptr}, {" .6\t", 0.6, nullptr}, {"\r\n-2.5e1 ", -25, nullptr}, {"+3", 3, nullptr},
        {"0,6", 0, "\"0,6\" is not a number (the decimal point is \".\")"},
        {"5x", 0, "\"5x\" is not a number"},
        {"1 2", 0, "\"1 2\" is not a number"},
        {"abc", 0, "\"abc\" is not a number"},
        {"", 0, "the text is empty, not a number"},
        {"  ", 0, "the text is empty, not a number"},
        {"1e999", 0, "\"1e999\" is too large"},
    };
    for (const auto& c : cases) {
        auto r = parseNumberText(c.text);
        if (c.message == nullptr) {
            ASSERT_TRUE(r) << '"' << c.text << "\" " << r.error().message;
            EXPECT_EQ(*r, c.value);
        } else {
            ASSERT_FALSE(r) << '"' << c.text << '"';
            EXPECT_EQ(r.error().message, c.message);
        }
    }
    // A long text is quoted short.
    auto longText = parseNumberText(std::string(10'000'000, 'x'));
    // Ten million characters go in, but the message must carry just the first kQuoteBytes of them
    // and the dots.
    ASSERT_FALSE(longText);
    EXPECT_EQ(longText.error().message, "\"" + std::string(kQuoteBytes, 'x') + "...\" is not a number");
}

// The limit counts bytes, and the dots come on top. In the last case a cut at 3 would keep only
// the first byte of the two-byte letter, so it moves back to 2.
TEST(QuoteExcerpt, CutsLongTextsBetweenCharacters) {
    EXPECT_EQ(quoteExcerpt("short"), "short");
    EXPECT_EQ(quoteExcerpt("abcdef", 3), "abc...");
    EXPECT_EQ(quoteExcerpt("ab\xc3\xa9z", 3), "ab...");  // not inside the two bytes of an accented letter
}

}  // namespace
}  // namespace kv
