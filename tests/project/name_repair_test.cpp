/*
 * Checks how the name marker is put on the PROC STOP statement of model files, first on single
 * lines, then on one file and on the files of whole project rows. The line tests need no disk. The
 * file tests write small files into dir_, run the repair and compare the bytes left behind. The
 * project repair goes on past missing and unreadable files, so its report is checked as closely as
 * the files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/textfile.h"
#include "enginefiles/listing.h"
#include "project/name_repair.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The line is cut at the first "PROC STOP;" and the marker goes before the semicolon. What stands
// before the statement stays, what follows it is dropped. A line that already holds "MODELNAME="
// is returned as it is, even when the text is no proper marker.
TEST(RepairNameMarkerLine, PutsTheMarkerWhereItIsMissing) {
    struct Case { const char* what; const char* line; const char* expected; };
    const Case cases[] = {
        {"plain", "PROC STOP;", "PROC STOP /* MODELNAME='m1' */;"},
        {"indentation kept", "   PROC STOP;", "   PROC STOP /* MODELNAME='m1' */;"},
        {"rest of the line dropped", "x PROC STOP; /* end */ PROC STOP;", "x PROC STOP /* MODELNAME='m1' */;"},
        {"marker already there", "PROC STOP /* MODELNAME='old' */;", "PROC STOP /* MODELNAME='old' */;"},
        {"MODELNAME= anywhere keeps the line", "MODELNAME=x PROC STOP;", "MODELNAME=x PROC STOP;"},
        {"lower case is not the statement", "proc stop;", "proc stop;"},
        {"other lines", "COHORT=1:2 3;", "COHORT=1:2 3;"},
        {"empty line", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(repairNameMarkerLine(c.line, "m1"), c.expected) << c.what;
    // The second pass uses another name on purpose: the marker from the first pass wins, so "x"
    // stays and "other" is never written.
    auto once = repairNameMarkerLines({"A NAME=x;", "PROC STOP;"}, "x");
    EXPECT_EQ(repairNameMarkerLines(once, "other"), once);  // twice changes nothing
    EXPECT_EQ(ReadModelName(once), "x");
}

class NameRepairFiles : public kv::test::TempFolderTest {
protected:
    std::string read(const char* name) { return readFile(dir_ / name).value(); }
};

TEST_F(NameRepairFiles, RepairsEveryRowsFilesAndReportsMissingOnes) {
    ASSERT_TRUE(writeFileAtomic(dir_ / "modelinp.003", "A NAME=m1;\r\nPROC STOP;"));  // no last line end
    ASSERT_TRUE(writeFileAtomic(dir_ / "modelout.003", "echo\n    9      PROC STOP;\nstats\n"));
    ASSERT_TRUE(writeFileAtomic(dir_ / "modelinp.012", "B NAME=b;\r\n  PROC STOP /* MODELNAME='b' */;\r\n"));
    // Rows in sorted order: the row order only decides the order of work.
    std::vector<TableRow> rows = {
        {"second", "", "", "", "", "", "", "12"},
        {"m1", "", "", "", "", "", "", "3"},
    };
    std::vector<std::string> visited;
    // The number cells "12" and "3" are padded to three digits for the file names, giving
    // modelinp.012 and modelinp.003.
    NameRepairReport report = repairProjectNames(dir_, rows, [&](const std::string& f) { visited.push_back(f); });

    // The callback gets the input file before the listing of each row, and it is called for
    // modelout.012 too, although that file does not exist.
    EXPECT_EQ(visited, (std::vector<std::string>{"modelinp.012", "modelout.012", "modelinp.003", "modelout.003"}));
    // Rewritten means written back, not altered: modelinp.012 had its marker already and is still
    // listed.
    EXPECT_EQ(report.rewritten, (std::vector<std::string>{"modelinp.012", "modelinp.003", "modelout.003"}));
    EXPECT_EQ(report.missing, (std::vector<std::string>{"modelout.012"}));
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(read("modelinp.003"), "A NAME=m1;\r\nPROC STOP /* MODELNAME='m1' */;\r\n");
    // The file went in with bare LF ends and comes out with CR LF on each line, the lines without
    // the statement included.
    EXPECT_EQ(read("modelout.003"), "echo\r\n    9      PROC STOP /* MODELNAME='m1' */;\r\nstats\r\n");
    EXPECT_EQ(read("modelinp.012"), "B NAME=b;\r\n  PROC STOP /* MODELNAME='b' */;\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "modelout.012"));
    EXPECT_FALSE(fs::exists(dir_ / "modeliox.tmp"));
    // Three entries are the two .003 files and modelinp.012. One more would be a leftover or a
    // missing listing that the repair had created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);  // no temporary left

    // A second repair changes nothing.
    std::string before = read("modelout.003");
    repairProjectNames(dir_, rows);
    EXPECT_EQ(read("modelout.003"), before);
}

TEST_F(NameRepairFiles, AFileThatCannotBeReadIsReportedAndTheRestGoesOn) {
    // A folder under the file's name makes the read fail whatever rights the user running the test
    // has.
    fs::create_directories(dir_ / "modelinp.001");
    ASSERT_TRUE(writeFileAtomic(dir_ / "modelout.001", "PROC STOP;\r\n"));
    NameRepairReport report = repairProjectNames(dir_, {{"a", "", "", "", "", "", "", "1"}});
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_NE(report.failures[0].describe().find("modelinp.001"), std::string::npos);
    EXPECT_EQ(report.rewritten, (std::vector<std::string>{"modelout.001"}));
    EXPECT_EQ(read("modelout.001"), "PROC STOP /* MODELNAME='a' */;\r\n");
}

TEST_F(NameRepairFiles, OneFile) {
    auto missing = repairNameMarkerFile(dir_ / "modelinp.077", "x");
    ASSERT_TRUE(missing);
    // A missing file is a successful result with its own value, not an error, and the repair must
    // not create it.
    EXPECT_EQ(*missing, FileRewrite::Missing);
    EXPECT_FALSE(fs::exists(dir_ / "modelinp.077"));
    ASSERT_TRUE(writeFileAtomic(dir_ / "modelinp.077", ""));
    auto empty = repairNameMarkerFile(dir_ / "modelinp.077", "x");
    ASSERT_TRUE(empty);
    // An empty file counts as rewritten but gains neither a marker nor a line end.
    EXPECT_EQ(*empty, FileRewrite::Rewritten);
    EXPECT_EQ(read("modelinp.077"), "");
}

}  // namespace
}  // namespace kv
