/*
 * Checks how renaming a model changes its name in one line, in a list of lines and in a file on
 * disk. The table for one line fixes which stretch is replaced, and the later tests rest on those
 * rules. The file tests work in the folder dir_ of their fixture and check the returned
 * FileRewrite as well as the bytes left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/textfile.h"
#include "enginefiles/listing.h"
#include "results/rename.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(RenameInLine, ChangesOnlyTheNameAfterNameEquals) {
    struct Case { const char* what; const char* line; const char* oldName; const char* newName; const char* expected; };
    // The old name is looked for after NAME=, and the stretch replaced runs from it to the next
    // blank, or to the ; when no blank follows. In "NAME=m1;x y" the blank at offset 9 wins over
    // the ; at offset 7, so ";x" goes too. The end is looked for behind the old name, which is why
    // "my model" and "a;b" are replaced whole.
    const Case cases[] = {
        {"statement", "PROC ESTIMATE NOVAR NAME=m1;", "m1", "m2", "PROC ESTIMATE NOVAR NAME=m2;"},
        {"name marker loses its closing quote", "PROC STOP /* MODELNAME='m1' */;", "m1", "m2",
         "PROC STOP /* MODELNAME='m2 */;"},
        {"; first, blank later: the stretch reaches the blank", "NAME=m1;x y", "m1", "m2", "NAME=m2 y"},
        {"neither blank nor ;: to the end", "NAME=m1", "m1", "m2", "NAME=m2"},
        {"only the first occurrence", "NAME=m1 m1;", "m1", "m2", "NAME=m2 m1;"},
        {"an occurrence before NAME= is not the name", "m1 PROC ESTIMATE NAME=m1;", "m1", "x", "m1 PROC ESTIMATE NAME=x;"},
        {"no occurrence after NAME=", "m1 NAME=other;", "m1", "x", "m1 NAME=other;"},
        {"a line without NAME= is kept", "COHORT=12:3 4 C;", "C", "x", "COHORT=12:3 4 C;"},
        {"a model called C leaves cohort lines alone", "COHORT=10:1 2 3;", "C", "x", "COHORT=10:1 2 3;"},
        {"a name holding a blank is replaced whole", "NAME=my model;", "my model", "x", "NAME=x;"},
        {"a marker with such a name", "PROC STOP /* MODELNAME='my model' */;", "my model", "x",
         "PROC STOP /* MODELNAME='x */;"},
        {"a name holding ;", "NAME=a;b;", "a;b", "c", "NAME=c;"},
        {"rename to the empty name", "NAME=m1;", "m1", "", "NAME=;"},
        {"an empty old name changes nothing", "NAME=;", "", "x", "NAME=;"},
        {"case matters", "NAME=M1;", "m1", "x", "NAME=M1;"},
    };
    for (const auto& c : cases) EXPECT_EQ(renameInLine(c.line, c.oldName, c.newName), c.expected) << c.what;
}

TEST(RenameInLines, AModelCalledCKeepsTheInputIntact) {
    // As written, the rewrite changed every line holding the old name: renaming a model called C
    // cut every COHORT line and the PIM rows at their first "C".
    std::vector<std::string> input = {
        "proc title 'C test';", "COHORT=10:1 2 3;", "COHORT=8:C 1;", "PROC ESTIMATE NOVAR NAME=C;",
        "PIM;", "PSI-CC; 1 2;", "SRV-C; 3 4;", "PROC STOP /* MODELNAME='C' */;",
    };
    // Starting from a copy means the six other lines are compared too and must come back
    // unchanged.
    std::vector<std::string> expected = input;
    expected[3] = "PROC ESTIMATE NOVAR NAME=D;";
    expected[7] = "PROC STOP /* MODELNAME='D */;";
    auto renamed = renameInLines(input, "C", "D");
    EXPECT_EQ(renamed, expected);
    // The name must read back although the rewrite drops the closing quote in the marker.
    EXPECT_EQ(ReadModelName(renamed), "D");
}

class RenameInFile : public kv::test::TempFolderTest {
protected:
};

TEST_F(RenameInFile, RewritesWholeWithCrLf) {
    fs::path file = dir_ / "modelinp.003";
    // The input mixes a bare LF, a CRLF and a last line without an end; the rewrite ends all three
    // with CRLF.
    ASSERT_TRUE(writeFileAtomic(file, "COHORT=1:m1;\nA NAME=m1;\r\nPROC STOP /* MODELNAME='m1' */;"));
    auto done = renameInFile(file, "m1", "m2");
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, FileRewrite::Rewritten);
    EXPECT_EQ(*readFile(file), "COHORT=1:m1;\r\nA NAME=m2;\r\nPROC STOP /* MODELNAME='m2 */;\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(RenameInFile, MissingFileAndEmptyOldName) {
    // A file that is not there is an outcome, not an error, and the call must not create it.
    auto missing = renameInFile(dir_ / "modelout.009", "a", "b");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, FileRewrite::Missing);
    EXPECT_FALSE(fs::exists(dir_ / "modelout.009"));

    fs::path file = dir_ / "modelinp.001";
    ASSERT_TRUE(writeFileAtomic(file, "A NAME=;"));  // no line end: a rewrite would add one
    auto unchanged = renameInFile(file, "", "x");
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, FileRewrite::Unchanged);
    EXPECT_EQ(*readFile(file), "A NAME=;");
}

TEST_F(RenameInFile, AFileThatCannotBeReadIsAnErrorAndStaysAsItWas) {
    // A directory under the file's name makes the read fail, and the folder inside it shows
    // afterwards that nothing was replaced.
    fs::create_directories(dir_ / "modelout.001" / "inside");
    auto done = renameInFile(dir_ / "modelout.001", "m1", "m2");
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().describe().find("modelout.001"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir_ / "modelout.001" / "inside"));
}

}  // namespace
}  // namespace kv
