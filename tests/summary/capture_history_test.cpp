/*
 * Checks how one line of a capture file is taken apart and how a file is previewed before
 * conversion. A line is cut into year fields, at a stride of two or three columns, and each field
 * becomes a pair code and a raw state. What follows the history may be a weight, whose column is
 * found on one line and then applied to the others. The preview tests check the year count and
 * weight flag guessed from the first 19 lines. The tests share no state; only the file preview
 * test touches the disk.
 */
#include "summary/capture_history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "temp_folder.h"

namespace kv {
namespace {

// In the cases below rawState is 1 when the field holds a C, 2 when it holds an N but no C, and 0
// otherwise.
struct FieldCase {
    std::string field;
    int pairCode;
    int rawState;
};

// A lone letter or a letter beside a blank still decodes, because it matches inside the code list.
// "C" first occurs in entry 1 (0C), while " C" first occurs at the blank before entry 3 (C0). A
// field found nowhere gives the same 0, 0 as "00".
TEST(DecodeYearField, CodeListEntriesAndOddFields) {
    const FieldCase cases[] = {
        // The nine fields and their lower-case "n" twins.
        {"00", 0, 0}, {"0C", 1, 1}, {"0N", 2, 2}, {"C0", 3, 1}, {"CC", 4, 1}, {"CN", 5, 1},
        {"N0", 6, 2}, {"NC", 7, 1}, {"NN", 8, 2}, {"0n", 2, 2}, {"Cn", 5, 1}, {"n0", 6, 2},
        {"nC", 7, 1}, {"nn", 8, 2},
        // Fields that occur nowhere, or only across an entry boundary.
        {"", 0, 0}, {"0", 0, 0}, {"0 ", 0, 0}, {"  ", 0, 0}, {"c0", 0, 0}, {"Nn", 0, 0},
        {"nN", 0, 0}, {"xy", 0, 0}, {"C\t", 0, 0},
        // Single letters and letters next to a blank.
        {"C", 1, 1}, {"C ", 1, 1}, {" C", 3, 1}, {" 0", 1, 1}, {"N", 2, 2}, {"N ", 2, 2},
        {" N", 6, 2}, {"n", 2, 2},
    };
    for (const auto& c : cases) {
        YearField f = decodeYearField(c.field);
        EXPECT_EQ(f.pairCode, c.pairCode) << '"' << c.field << '"';
        EXPECT_EQ(f.rawState, c.rawState) << '"' << c.field << '"';
    }
}

// The decoding is defined as a search in the code list; the table lookup must agree with that
// search for every pair of characters that matters and for any other byte.
TEST(DecodeYearField, AgreesWithTheCodeListSearchForAllBytes) {
    // Indexed by list entry: 0 to 8 are the nine fields, and 9 to 17 repeat the same states for
    // the lower-case twins.
    const int rawStates[18] = {0, 1, 2, 1, 1, 1, 2, 1, 2, 0, 1, 2, 1, 1, 1, 2, 1, 2};
    auto search = [&](std::string_view field) {
        std::size_t found = kYearCodeList.find(field);
        int place = found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
        // Entries are three characters apart, so the 1-based place divided by 3 is the entry: "C0"
        // at place 10 gives 3, and so does the blank before it at place 9. Place 0, not found,
        // falls into entry 0.
        int entry = place / 3;
        return YearField{entry <= 8 ? entry : entry - 9, rawStates[entry]};
    };
    // Values above 127 turn negative where char is signed, so this also covers a lookup indexed by
    // the raw byte. ASSERT stops at the first mismatch instead of reporting thousands.
    for (int a = 0; a < 256; ++a) {
        char one[1] = {static_cast<char>(a)};
        YearField expected = search(std::string_view(one, 1));
        YearField got = decodeYearField(std::string_view(one, 1));
        ASSERT_EQ(got.pairCode, expected.pairCode) << a;
        ASSERT_EQ(got.rawState, expected.rawState) << a;
        for (int b = 0; b < 256; ++b) {
            char two[2] = {static_cast<char>(a), static_cast<char>(b)};
            expected = search(std::string_view(two, 2));
            got = decodeYearField(std::string_view(two, 2));
            ASSERT_EQ(got.pairCode, expected.pairCode) << a << ' ' << b;
            ASSERT_EQ(got.rawState, expected.rawState) << a << ' ' << b;
        }
    }
}

// Only a blank in third place gives 3; a tab does not, and a line shorter than three characters
// gives 2.
TEST(YearStride, ThirdCharacterDecides) {
    EXPECT_EQ(yearStride("CN 00 C0 0N"), 3);
    EXPECT_EQ(yearStride("CN000CN0 1.5"), 2);
    EXPECT_EQ(yearStride("CN"), 2);
    EXPECT_EQ(yearStride(""), 2);
    EXPECT_EQ(yearStride("CN\t00"), 2);
}

// Arguments are the line, the stride and the year counted from 1. Year 3 at stride 2 starts after
// 4 characters, so "CN0N0" leaves "0" and "CN0N" leaves nothing.
TEST(YearFieldText, CutsTwoColumnsPerYearAndShortensAtTheLineEnd) {
    EXPECT_EQ(yearFieldText("CN 0N 00", 3, 2), "0N");
    EXPECT_EQ(yearFieldText("CN0N00", 2, 3), "00");
    EXPECT_EQ(yearFieldText("CN0N0", 2, 3), "0");
    EXPECT_EQ(yearFieldText("CN0N", 2, 3), "");
    EXPECT_EQ(yearFieldText("CN 0N", 3, 3), "");
}

// The result is the 1-based column of the last history character, and 0 means no weights. In "CN
// 00 C0  1.5" the search goes back from the "." to the blanks, then past them to the 0 in column
// 8.
TEST(WeightColumn, FoundFromTheFirstLine) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"CN00N0 2.5", 6},      // the last column of the history
        {"CN 00 C0  1.5", 8},   // blanks in front of the weight are passed over
        {"CN00N0 3", 0},        // no decimal point: no weights
        {"2.5 CN00", 0},        // no blank before the "."
        {"   2.5", 0},          // only blanks before the number
        {"CN00N0 12.5 7.5", 6}, // the first "." counts
        {"CN.0", 0},
        {"", 0},
    };
    for (const auto& [line, w0] : cases) EXPECT_EQ(weightColumn(line), w0) << line;
}

// Reading starts right after the first w0 characters. Text that is no number counts as 0, not as
// an error.
TEST(RecordWeight, ReadsTheLeadingNumberAfterTheWeightColumn) {
    EXPECT_DOUBLE_EQ(recordWeight("CN00N0 2.5", 6), 2.5);
    EXPECT_DOUBLE_EQ(recordWeight("CN00N0   3", 6), 3.0);
    EXPECT_DOUBLE_EQ(recordWeight("CN00N0 x", 6), 0.0);
    EXPECT_DOUBLE_EQ(recordWeight("CN00N0", 6), 0.0);   // shorter than w0 + 1
    EXPECT_DOUBLE_EQ(recordWeight("CN00", 6), 0.0);
    EXPECT_DOUBLE_EQ(recordWeight("CN00N01.5", 6), 1.5);  // the weight column is fixed by line 1
}

// The weight is read on the hot path without kv::leadingNumber; it must read every text the
// same way.
TEST(RecordWeight, ReadsLikeTheLeadingNumberRule) {
    const std::string texts[] = {
        "2.5", " 1 2", "12x", "x12", "-3.25", "+4", "+-4", ".5", "5.", ".", "-", "1e3",
        "1e", "1e+", "2.5e-1x", "1E2", "1.2.3", "\t7\r", "1e999", "1e-400", "4.9e-324",
        "0.1000000000000000055511151231257827", "123456789012345678901234567890",
        std::string(200, '9') + ".5", "1 e 2", "--1", "e5", "",
    };
    for (const auto& t : texts) {
        std::string line = "CN " + t;
        // Compared exactly, not within a tolerance, so rounding, overflow and underflow must agree
        // to the last bit. With column 2 the text read is the blank followed by t.
        EXPECT_EQ(recordWeight(line, 2), leadingNumber(t)) << '"' << t << '"';
    }
}

struct PreviewCase {
    std::string name;
    std::vector<std::string> lines;
    std::string yearsText;
    double yearCount;
    bool checkWeights;
};

// The year count is (column of the first blank - 1) / 2, and the text is that rounded down. A
// blank in column 10 gives 4.5 and "4"; with no blank the column counts as 0, giving -0.5 and
// "-1".
TEST(PreviewCaptureLines, EstimatesYearsAndWeights) {
    std::vector<std::string> dotOnLine12(19, "CN000CN0");
    dotOnLine12[11] = "CN000CN0 x.";
    std::vector<std::string> dotOnLine20(25, "CN000CN0");
    dotOnLine20[19] = "CN000CN0 1.5";
    const PreviewCase cases[] = {
        {"back to back with weight", {"CN000CN0 1.5"}, "4", 4.0, true},
        {"blanks between years", {"CN 00 C0 0N"}, "1", 1.0, false},
        {"no blank anywhere", {"CN000CN0", "CCCCCCCC"}, "-1", -0.5, false},
        {"empty file", {}, "-1", -0.5, false},
        {"first blank on a later line", {"CN000CN0", "CN0 0"}, "1", 1.5, false},
        {"odd column gives a fraction", {"CN000CN0C 1"}, "4", 4.5, false},
        {"dot on line 12", dotOnLine12, "4", 4.0, true},
        {"dot only after line 19", dotOnLine20, "-1", -0.5, false},
    };
    for (const auto& c : cases) {
        CaptureFilePreview p = previewCaptureLines(c.lines);
        EXPECT_EQ(p.yearsText, c.yearsText) << c.name;
        EXPECT_DOUBLE_EQ(p.yearCount, c.yearCount) << c.name;
        EXPECT_EQ(p.checkWeights, c.checkWeights) << c.name;
    }
}

TEST(PreviewCaptureLines, ShowsTheRulerAndAtMostNineteenLines) {
    EXPECT_EQ(kColumnRuler.size(), 60u);
    EXPECT_EQ(previewCaptureLines({}).text, std::string(kColumnRuler) + "\r\n");
    EXPECT_EQ(previewCaptureLines({"CN000CN0 1.5"}).text,
              std::string(kColumnRuler) + "\r\nCN000CN0 1.5\r\n");

    std::vector<std::string> lines;
    std::string expected = std::string(kColumnRuler) + "\r\n";
    for (int i = 1; i <= 25; ++i) {
        lines.push_back("line" + std::to_string(i));
        if (i <= 19) expected += lines.back() + "\r\n";
    }
    EXPECT_EQ(previewCaptureLines(lines).text, expected);
}

TEST(PreviewCaptureFile, ReadsOnlyTheFirstLinesOfTheFile) {
    kv::test::TempFolder folder;
    const std::filesystem::path& dir = folder.path();
    auto path = dir / "data.txt";
    {
        // The inner block closes the stream, so everything is on disk before the preview opens the
        // file.
        std::ofstream f(path, std::ios::binary);
        for (int i = 1; i <= 25; ++i) f << "CN000CN0 " << i << (i == 22 ? ".5" : "") << "\r\n";
    }
    auto p = previewCaptureFile(path);
    ASSERT_TRUE(p.ok()) << p.error().describe();
    EXPECT_EQ(p->yearsText, "4");
    EXPECT_FALSE(p->checkWeights);  // the only "." is on line 22
    EXPECT_NE(p->text.find("CN000CN0 19\r\n"), std::string::npos);
    EXPECT_EQ(p->text.find("CN000CN0 20"), std::string::npos);

    auto missing = previewCaptureFile(dir / "missing.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().describe().find("missing.txt"), std::string::npos);

    // A first line that never ends is refused, not held and shown whole.
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        // One byte over the limit and no line end: the smallest line that must be refused.
        f << std::string(kMaxRecordBytes + 1, 'C');
    }
    auto endless = previewCaptureFile(path);
    ASSERT_FALSE(endless.ok());
    EXPECT_EQ(endless.error().line, 1);
}

}  // namespace
}  // namespace kv
