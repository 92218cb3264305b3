/*
 * Checks reading and writing of the project file, a plain text of eight lines per table row, and
 * of the settings file that holds a folder on its first line. The text functions are tested on
 * their own first: values are normalised, lines become rows plus a model counter, and rows become
 * text again. The file tests then run the same path through dir_, where a save followed by a read
 * must give back the same rows. The rest covers size limits, failing reads and writes, and what a
 * save must leave untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "common/textfile.h"
#include "project/project_file.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class ProjectFile : public kv::test::TempFolderTest {
protected:
};

// Digits are cut, not rounded: "1.99999" gives "1.9999". Short values are filled with zeros, and
// text without a point is left alone. The count starts at the first point, so "a.b.c" has the
// three characters "b.c" after it and gains one zero.
TEST(NormaliseProjectValue, EndsFourCharactersAfterThePoint) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"-98.5", "-98.5000"}, {"0.123456", "0.1234"}, {"12", "12"}, {"  3", "  3"}, {"", ""},
        {"7.", "7.0000"}, {"1.99999", "1.9999"}, {"a.b.c", "a.b.c0"}, {"x.", "x.0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(normaliseProjectValue(c.in), c.out) << c.in;
}

TEST(ParseProjectLines, RecordsOfEightLines) {
    std::vector<std::string> lines = {
        "model.one", "-98.5", "0.123456", "   12", "12", "    3", "7", "3",
        "b", "-1.0000", "2.0000", "1", "0.5", "1", "0.25", "7",
        "c", "", "", "", "", "", "", "5",
    };
    ProjectContents p = parseProjectLines(lines);
    ASSERT_EQ(p.rows.size(), 3u);
    // The model name is not normalised, or "model.one" would become "model.one0". The blanks that
    // lead "   12" and "    3" are kept as well.
    EXPECT_EQ(p.rows[0], (TableRow{"model.one", "-98.5000", "0.1234", "   12", "12", "    3", "7", "3"}));
    EXPECT_EQ(p.rows[1][kColGtotal], "0.5000");
    EXPECT_EQ(p.modelCounter, 7);  // "#" lines 3, 7 and 5
    EXPECT_EQ(p.leftoverLines, 0u);

    ProjectContents empty = parseProjectLines({});
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.modelCounter, 0);
}

TEST(ParseProjectLines, AShortLastRecordIsReportedNotLoaded) {
    // Eleven lines make one record of eight and three left over. The counter comes from the
    // complete record alone.
    std::vector<std::string> lines = {"a", "1", "2", "3", "4", "5", "6", "4", "b", "1", "2"};
    ProjectContents p = parseProjectLines(lines);
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][kColModel], "a");
    EXPECT_EQ(p.leftoverLines, 3u);
    EXPECT_EQ(p.modelCounter, 4);
}

TEST(ParseProjectLines, ModelCounterTakesTheWholePartOfNumbers) {
    struct Case { const char* number; long long counter; };
    // Text that is no number and negative numbers leave the counter at 0. 1e300 does not fit a
    // long long, so the value is capped at 10 to the power 15 instead of overflowing.
    const Case cases[] = {{"12", 12}, {" 9", 9}, {"x", 0}, {"-4", 0}, {"7.9", 7}, {"1e300", 1000000000000000}};
    for (const auto& c : cases) {
        ProjectContents p = parseProjectLines({"m", "", "", "", "", "", "", c.number});
        EXPECT_EQ(p.modelCounter, c.counter) << c.number;
    }
}

TEST(ProjectFileText, EachCellALineWithCrLf) {
    EXPECT_EQ(projectFileText({}), "");
    EXPECT_EQ(projectFileText({{"m", "-1.0000", "2.0000", " 3", "4.0000", " 5", "6.0000", "7"}}),
              "m\r\n-1.0000\r\n2.0000\r\n 3\r\n4.0000\r\n 5\r\n6.0000\r\n7\r\n");
    // Short rows are padded, longer ones cut, and a line break inside a cell cannot split a record.
    EXPECT_EQ(projectFileText({{"a\r\nb"}, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}}),
              "a  b\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n");
}

// The "#" cell's number ends at a line end inside it ("5\r4" reads 5); a save that made the CR a
// blank would turn it into 54 on the next open. The cell is cut there, so the counter stays.
TEST(ProjectFileText, ALineEndInTheNumberCellKeepsTheNumber) {
    // The lines go straight to the parser here, so the CR reaches the number cell.
    const ProjectContents read = parseProjectLines({"m", "", "", "", "", "", "", "5\r4"});
    ASSERT_EQ(read.modelCounter, 5);
    const ProjectContents again = parseProjectLines(splitLines(projectFileText(read.rows)));
    EXPECT_EQ(again.modelCounter, 5);
}

TEST_F(ProjectFile, SecondOpenSaveCycleChangesNothing) {
    fs::path prj = dir_ / "varnholt.prj";
    // The second record starts with an empty line, its empty name. A reader that skipped blank
    // lines would shift every later cell by one.
    const std::string original =
        "first.model\r\n-98.5\r\n201.123456\r\n   12\r\n12\r\n    3\r\n7\n3\n"   // LF ends read too
        "\r\n-1\r\n.5\r\n1\r\n0.5\r\n1\r\n0.25\r\n10";                        // empty name, no last line end
    ASSERT_TRUE(writeFileAtomic(prj, original));

    auto first = readProjectFile(prj);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->modelCounter, 10);
    ASSERT_TRUE(saveProjectFile(prj, first->rows));
    auto once = readFile(prj);
    ASSERT_TRUE(once);
    // The first save may change the text: 201.123456 is cut to 201.1234, .5 is filled to .5000 and
    // all line ends become CR LF. From then on another read and save must give the same bytes.
    EXPECT_EQ(*once,
              "first.model\r\n-98.5000\r\n201.1234\r\n   12\r\n12\r\n    3\r\n7\r\n3\r\n"
              "\r\n-1\r\n.5000\r\n1\r\n0.5000\r\n1\r\n0.2500\r\n10\r\n");

    auto second = readProjectFile(prj);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->rows, first->rows);
    ASSERT_TRUE(saveProjectFile(prj, second->rows));
    EXPECT_EQ(*readFile(prj), *once);
}

TEST_F(ProjectFile, EmptyAndUnreadableFiles) {
    fs::path prj = dir_ / "varnholt.prj";
    ASSERT_TRUE(writeFileAtomic(prj, ""));
    auto empty = readProjectFile(prj);
    // A file of zero bytes is a valid project without rows, while a missing file is an error that
    // names the path.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rows.empty());
    EXPECT_EQ(empty->modelCounter, 0);

    auto missing = readProjectFile(dir_ / "none" / "varnholt.prj");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().describe().find("varnholt.prj"), std::string::npos);
    EXPECT_FALSE(readProjectFile(dir_));  // a folder

    // A save that cannot replace the file leaves it as it was.
    fs::create_directories(dir_ / "sub" / "varnholt.prj" / "x");
    // The target is a folder with something in it, which a file cannot replace, so the save has to
    // fail.
    EXPECT_FALSE(saveProjectFile(dir_ / "sub" / "varnholt.prj", {{"m"}}));
    EXPECT_TRUE(fs::is_directory(dir_ / "sub" / "varnholt.prj" / "x"));
}

// A line that never ends or a file far beyond any project is refused with a clear error instead
// of being held in memory.
TEST_F(ProjectFile, OversizedFilesAreRefused) {
    fs::path prj = dir_ / "varnholt.prj";
    ASSERT_TRUE(writeFileAtomic(prj, "m1\r\n" + std::string(kMaxProjectLineBytes + 1, 'x')));
    auto endless = readProjectFile(prj);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().describe(),
              prj.string() + ":2: the line is longer than 1048576 bytes: this is not a file the program reads");
    // The settings reader has no error to return: an overlong line gives no folder, just as a
    // missing file does.
    ASSERT_TRUE(writeFileAtomic(dir_ / "varnholt.ini", std::string(kMaxProjectLineBytes + 1, 'x')));
    EXPECT_EQ(readSettingsFile(dir_ / "varnholt.ini"), std::nullopt);

    {
        // The inner block closes the stream, so the whole size is on disk before the read. Writing
        // one byte at the offset of the limit makes the file limit + 1 bytes long.
        std::ofstream big(prj, std::ios::binary | std::ios::trunc);
        big.seekp(static_cast<std::streamoff>(kMaxProjectFileBytes));
        big.put('\n');  // a sparse file one byte over the limit
    }
    auto huge = readProjectFile(prj);
    ASSERT_FALSE(huge);
    // The content before the last byte is also a line far beyond the line limit, yet the message
    // is about the file size, so the size has to be checked first.
    EXPECT_EQ(huge.error().describe(),
              prj.string() + ": the file is larger than 67108864 bytes (64 MiB): this is not a project file the program reads");
}

TEST_F(ProjectFile, SavingKeepsPermissionsAndTheLink) {
    fs::path real = dir_ / "shared" / "varnholt.prj";
    fs::create_directories(real.parent_path());
    ASSERT_TRUE(saveProjectFile(real, {{"m1", "1", "2", "3", "4", "5", "6", "1"}}));
    // Rights for the owner alone are set after the first save, so the second save has something to
    // preserve.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, dir_ / "varnholt.prj");
    // Saving through the link must write to the file it points to. Replacing the link by a new
    // file would leave the shared project with its old row.
    ASSERT_TRUE(saveProjectFile(dir_ / "varnholt.prj", {}));
    EXPECT_TRUE(fs::is_symlink(dir_ / "varnholt.prj"));
    EXPECT_EQ(*readFile(real), "");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The name "varnholt.prj" is twelve characters long and is compared with its case. A bare name
// without a folder passes, and a further ending such as ".bak" fails because it moves the last
// twelve characters.
TEST(IsProjectOpen, LastTwelveCharacters) {
    EXPECT_TRUE(isProjectOpen("/home/u/p/varnholt.prj"));
    EXPECT_TRUE(isProjectOpen("varnholt.prj"));
    EXPECT_FALSE(isProjectOpen(""));
    EXPECT_FALSE(isProjectOpen("/p/Varnholt.prj"));
    EXPECT_FALSE(isProjectOpen("/p/varnholt.prj.bak"));
    EXPECT_EQ(cantSaveMessage(""), "Can't save project ()");
    EXPECT_EQ(cantSaveMessage("/x/y.prj"), "Can't save project (/x/y.prj)");
}

TEST_F(ProjectFile, SettingsFileFirstLine) {
    fs::path ini = dir_ / "varnholt.ini";
    EXPECT_EQ(readSettingsFile(ini), std::nullopt);  // no file
    ASSERT_TRUE(writeSettingsFile(ini, "/home/u/My Project"));
    EXPECT_EQ(*readFile(ini), "/home/u/My Project\r\n");
    EXPECT_EQ(readSettingsFile(ini), "/home/u/My Project");
    // A bare LF ends the line as well as CR LF does, and nothing after the first line is used.
    ASSERT_TRUE(writeFileAtomic(ini, "C:\\data\\p\nsecond line\n"));
    EXPECT_EQ(readSettingsFile(ini), "C:\\data\\p");
    ASSERT_TRUE(writeFileAtomic(ini, ""));
    EXPECT_EQ(readSettingsFile(ini), std::nullopt);  // a file with no line
    ASSERT_TRUE(writeFileAtomic(ini, "\r\nx"));
    EXPECT_EQ(readSettingsFile(ini), std::nullopt);  // an empty first line names no folder
    EXPECT_EQ(readSettingsFile(dir_), std::nullopt);  // a folder
    // Writing does not create the missing folder "no"; it reports failure.
    EXPECT_FALSE(writeSettingsFile(dir_ / "no" / "varnholt.ini", "x"));
}

}  // namespace
}  // namespace kv
