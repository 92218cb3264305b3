/*
 * Checks the results table's row sorting, its generic cell comparison, its clipboard text, and the
 * helpers that join cells and name model files. Cells are strings throughout, often padded with
 * blanks, so much of the checking is about when a cell counts as a number and when as text. The
 * sort tests build rows with a shared helper and read the resulting order back from one
 * identifying column. No test touches the disk.
 */
#include <gtest/gtest.h>

#include "results/results_table.h"

namespace kv {
namespace {

// The fourth to sixth cells are the same in every row, so a sort test can only be decided by the
// cells passed in.
TableRow row(std::string name, std::string ll, std::string aic, std::string chi, std::string n) {
    return {std::move(name), std::move(ll), std::move(aic), "   4", "10.0000", "   2", std::move(chi), std::move(n)};
}

// Needs full rows: a short row such as {"short"} has no number cell to index, which is why the
// odd-cell test reads the model column instead.
std::vector<std::string> numbers(const std::vector<TableRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r[kColNumber]);
    return out;
}

using V = std::vector<std::string>;

// A small table in which every sort gives a different order.
std::vector<TableRow> table() {
    // Padding is uneven on purpose. By value the AIC cells run 9, 18, 30, 50, giving numbers 12,
    // 30, 5, 1; as plain text the padded 30 would come first.
    return {
        row("m2", "-12.5000", "  30.0000", "   3.0000", "5"),
        row("m10", "  -3.2500", "9.0000", "11.0000", "12"),
        row("m2", "-20.0000", "50.0000", "1.0000", "1"),
        row("alpha", "-7.0000", "18.0000", "   2.5000", "30"),
    };
}

TEST(SortRows, EachOrderSortsAllRowsByItsKey) {
    struct Case { SortOrder order; V expected; };
    const Case cases[] = {
        // Text names byte by byte ("m10" before "m2"); equal names by log-likelihood, lower first.
        {SortOrder::ByName, {"30", "12", "1", "5"}},
        {SortOrder::ByLogLikelihood, {"1", "5", "30", "12"}},  // leading blanks ignored
        {SortOrder::ByAic, {"12", "30", "5", "1"}},
        {SortOrder::ByChiSquare, {"1", "30", "5", "12"}},
        {SortOrder::ByNumber, {"1", "5", "12", "30"}},         // by value, not "1" "12" "30" "5"
    };
    for (const auto& c : cases) {
        // A fresh copy for each order, so no case starts from the previous case's sorted rows.
        auto rows = table();
        sortRows(rows, c.order);
        EXPECT_EQ(numbers(rows), c.expected) << static_cast<int>(c.order);
        for (const auto& r : rows) EXPECT_EQ(r.size(), kGridColumns);  // whole rows move
    }
}

TEST(SortRows, IsStableAndCopesWithOddCells) {
    std::vector<TableRow> rows = {
        row("b", "x", "", "", "3"), row("a", "-1", "", "", "1"), row("c", "", "", "", "2"), {"short"},
    };
    // "x", "" and a missing cell all read 0 and keep their order; -1 comes first.
    sortRows(rows, SortOrder::ByLogLikelihood);
    EXPECT_EQ(rows[0][kColModel], "a");
    EXPECT_EQ(rows[1][kColModel], "b");
    EXPECT_EQ(rows[2][kColModel], "c");
    EXPECT_EQ(rows[3][kColModel], "short");
    sortRows(rows, SortOrder::ByName);
    EXPECT_EQ(rows[0][kColModel], "a");
    EXPECT_EQ(rows[3][kColModel], "short");
    std::vector<TableRow> none;
    sortRows(none, SortOrder::ByAic);
    EXPECT_TRUE(none.empty());
}

TEST(CompareGeneric, NumbersByValueBeforeTexts) {
    struct Case { const char* a; const char* b; int sign; };
    // A cell is a number only if the whole of it reads as one, so "12x" and "1 2" sort as text,
    // after numbers. Texts compare by byte: "B" (66) precedes "a" (97).
    const Case cases[] = {
        {"9", "10", -1}, {"  -98.5000", "-98.4", -1}, {"1e3", "999", 1}, {"2.0", "2", 0},
        {"10", "abc", -1}, {"abc", "10", 1}, {"", "0", 1},  // an empty cell is text
        {"m10", "m9", -1}, {"12x", "12", 1}, {"B", "a", -1}, {"a", "a", 0}, {"1 2", "3", 1},
    };
    for (const auto& c : cases) {
        int r = compareGeneric(c.a, c.b);
        // Only the sign of the result is fixed: a return of -7 would become 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

TEST(ClipboardText, HeaderAndRowsWithoutTheNumberColumn) {
    EXPECT_EQ(clipboardText(resultsHeader(), {}),
              "Model\tLog-Likelihood\tAIC\tdf\tGtotal\tpooled-df\tChi-sq\r\n");
    // The one-cell row is padded to seven columns, hence six tabs after "x"; blanks inside cells
    // are kept.
    EXPECT_EQ(clipboardText(resultsHeader(), {row("m1", "-1.0000", "4.0000", "  2.0000", "7"), {"x"}}),
              "Model\tLog-Likelihood\tAIC\tdf\tGtotal\tpooled-df\tChi-sq\r\n"
              "m1\t-1.0000\t4.0000\t   4\t10.0000\t   2\t  2.0000\r\n"
              "x\t\t\t\t\t\t\r\n");
}

TEST(ResultsTable, CellsAndModelFiles) {
    EXPECT_EQ(resultsHeader().size(), kGridColumns);
    // Empty cells in the middle must survive the round trip, or later values would shift columns.
    TableRow r = {"a b", "", "-1.0000", "", "", "", "", "7"};
    EXPECT_EQ(splitCells(joinCells(r)), r);
    EXPECT_EQ(splitCells(""), TableRow{""});
    EXPECT_EQ(modelNumberOfCell("3"), 3);
    EXPECT_EQ(modelNumberOfCell(" 12"), 12);
    EXPECT_EQ(modelNumberOfCell("x"), 0);
    // Numbers are zero-padded to three digits but never cut, so 1234 keeps all four.
    EXPECT_EQ(modelInputFileName(modelNumberOfCell("3")), "modelinp.003");
    EXPECT_EQ(modelListingFileName(42), "modelout.042");
    EXPECT_EQ(modelListingFileName(1234), "modelout.1234");
}

}  // namespace
}  // namespace kv
