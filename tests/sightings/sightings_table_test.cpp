/*
 * Tests the reading of sightings tables from text: picking the delimiter from the header,
 * splitting text into rows of cells, and turning file bytes into UTF-8. Row tests mostly go
 * through readRows, which gathers what the row callback receives, while the test of an unclosed
 * quote calls the reader directly because it needs the failed Status.
 */
#include "sightings/sightings_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

struct Rows {
    std::vector<long> lines;
    std::vector<std::vector<std::string>> cells;
    long blanks = 0;
};

Rows readRows(std::string_view text, char delimiter) {
    Rows r;
    // The callback copies the cells into strings that Rows owns, and returns true so that reading
    // goes on to the next row.
    Status s = forEachTableRow(
        text, delimiter,
        [&](const CsvRow& row) {
            r.lines.push_back(row.line);
            r.cells.emplace_back(row.cells.begin(), row.cells.end());
            return true;
        },
        &r.blanks);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded and
    // the rows gathered so far are still returned.
    EXPECT_TRUE(s.ok()) << s.error().describe();
    return r;
}

TEST(DetectDelimiter, TakesTheCommonestOfTabSemicolonAndCommaInTheHeader) {
    struct Case {
        const char* text;
        char expected;
    } cases[] = {
        {"id,date,calf\n1;2;3\n", ','},
        {"id;date;calf\n1,2,3\n", ';'},
        {"id\tdate\tcalf\n", '\t'},
        {"\"id,x\";date;calf\n", ';'},  // a comma inside quotes does not count
        {"id;date,calf\n", ';'},        // a tie goes to the semicolon
        {"id\n", ','},
    };
    // Counting past the header would break the first case: its two commas would tie with the two
    // semicolons below, and a tie goes to the semicolon.
    for (const Case& c : cases) EXPECT_EQ(detectDelimiter(c.text), c.expected) << c.text;
}

TEST(ForEachTableRow, ReadsQuotedCellsAndCountsLinesAsTheFileHasThem) {
    const Rows r = readRows(
        "id,note,calf\r\n"
        "\"F,1\",\"said \"\"hi\"\"\",yes\r\n"
        "\r\n"
        "F2,\"two\nlines\",no\r\n"
        "F3,,\n"
        "F4,\"x\" tail,yes",
        ',');
    ASSERT_EQ(r.cells.size(), 5u);
    EXPECT_EQ(r.cells[1], (std::vector<std::string>{"F,1", "said \"hi\"", "yes"}));
    EXPECT_EQ(r.cells[2], (std::vector<std::string>{"F2", "two\nlines", "no"}));
    EXPECT_EQ(r.cells[3], (std::vector<std::string>{"F3", "", ""}));
    EXPECT_EQ(r.cells[4], (std::vector<std::string>{"F4", "x tail", "yes"}));
    EXPECT_EQ(r.lines, (std::vector<long>{1, 2, 4, 6, 7}));
    EXPECT_EQ(r.blanks, 1);
}

TEST(ForEachTableRow, AQuoteNeverClosedNamesTheRowsLine) {
    Status s = forEachTableRow("id,calf\nF1,yes\nF2,\"yes\nF3,no\n", ',', [](const CsvRow&) { return true; });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().line, 3);
    EXPECT_NE(s.error().message.find("never closed"), std::string::npos);
}

TEST(DecodeTable, Latin1IsFoundWhenTheBytesAreNotUtf8AndAByteOrderMarkIsDropped) {
    struct Case {
        std::string bytes;
        TableFormatChoice choice;
        TableEncoding encoding;
        std::string text;
    } cases[] = {
        {"id\nF\xE9lix\n", {}, TableEncoding::Latin1, "id\nF\xC3\xA9lix\n"},
        {"id\nF\xC3\xA9lix\n", {}, TableEncoding::Utf8, "id\nF\xC3\xA9lix\n"},
        {"\xEF\xBB\xBFid\nF1\n", {}, TableEncoding::Utf8, "id\nF1\n"},
        // Told Latin-1, bytes that happen to be valid UTF-8 are read as Latin-1.
        {"id\n\xC3\xA9\n", {std::nullopt, TableEncoding::Latin1}, TableEncoding::Latin1, "id\n\xC3\x83\xC2\xA9\n"},
        // A truncated sequence and an overlong encoding are not UTF-8.
        {"id\nF\xC3", {}, TableEncoding::Latin1, "id\nF\xC3\x83"},
        {"id\n\xC0\xAF", {}, TableEncoding::Latin1, "id\n\xC3\x80\xC2\xAF"},
    };
    for (const Case& c : cases) {
        const TableText t = decodeTable(c.bytes, c.choice);
        EXPECT_EQ(t.format.encoding, c.encoding) << c.bytes;
        EXPECT_EQ(t.text, c.text) << c.bytes;
    }
}

}  // namespace
}  // namespace kv
