/*
 * Checks the state a session keeps about the open project: its folder, project file, model counter
 * and the names of the current model files. Entering a project sets folder and counter together,
 * and later calls build on them: paths are resolved in that folder, new numbers skip the listings
 * there and a save writes there. Each test starts with a fresh session.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/command_line.h"
#include "project/session.h"
#include "project/project_file.h"
#include "temp_folder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class SessionTest : public kv::test::TempFolderTest {
protected:
    // The unnamed stream is closed at the end of the statement, so the file is on disk before the
    // next line runs.
    void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
};

TEST_F(SessionTest, PlainNamesAreTakenInTheProjectFolderAndFullPathsStay) {
    Session s;
    EXPECT_EQ(s.pathInProject("data.txt"), fs::path("data.txt")) << "no folder yet: the name as given";
    s.enterProject(dir_.string(), 0);
    EXPECT_EQ(s.pathInProject("data.txt"), dir_ / "data.txt");
    // A full path must not be joined to the project folder.
    EXPECT_EQ(s.pathInProject("/elsewhere/data.txt"), fs::path("/elsewhere/data.txt"));
    EXPECT_EQ(s.projectFile(), (dir_ / "varnholt.prj").string());
    EXPECT_TRUE(s.isProjectOpen());
}

TEST_F(SessionTest, AFolderRememberedFromTheLastRunOpensNoProject) {
    Session s;
    // Setting the folder alone leaves the project file name empty, and it is that name which tells
    // whether a project is open.
    s.setProjectFolder(dir_.string());
    EXPECT_TRUE(s.hasProjectFolder());
    EXPECT_FALSE(s.isProjectOpen());
    EXPECT_TRUE(s.projectFile().empty());
}

// The next number skips listings already in the project folder, whatever the process's current
// directory is, and names the model's files after it.
TEST_F(SessionTest, NextModelNumberSkipsListingsInTheProjectFolder) {
    touch("modelout.003");
    touch("modelout.004");
    Session s;
    s.enterProject(dir_.string(), 2);
    // The counter is 2, the listings 3 and 4 exist, so 5 is the first free number.
    EXPECT_EQ(s.takeNextModelNumber(), 5);
    EXPECT_EQ(s.modelCounter(), 5);
    EXPECT_EQ(s.modelInputFile, "modelinp.005");
    EXPECT_EQ(s.modelListingFile, "modelout.005");
    // No modelout.005 was written in between. The number 6 shows that taking a number uses it up
    // even if no listing follows.
    EXPECT_EQ(s.takeNextModelNumber(), 6);
}

TEST_F(SessionTest, SaveWritesTheProjectFileInTheProjectFolder) {
    Session s;
    s.enterProject(dir_.string(), 0);
    ASSERT_TRUE(s.saveProject({{"m", "-1.0000", "4.0000", "1", "0.5000", "1", "0.2500", "1"}}));
    auto read = readProjectFile(dir_ / "varnholt.prj");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->rows.size(), 1u);
    EXPECT_EQ(read->rows[0][0], "m");
}

TEST_F(SessionTest, BatchPresetSetsTheConversionFilesAndBatchMode) {
    Session s;
    EXPECT_FALSE(s.batchMode());
    // The three values are the data file to read, the model input file to write and the number of
    // years.
    s.applyBatchPreset(BatchPreset{"in.txt", "out.inp", 7});
    EXPECT_TRUE(s.batchMode());
    EXPECT_EQ(s.dataFile, "in.txt");
    EXPECT_EQ(s.modelInputFile, "out.inp");
    EXPECT_EQ(s.yearCount, 7);
}

TEST_F(SessionTest, ProgramDirectoryIsQuotedWhenItHoldsABlank) {
    Session s;
    s.setProgramDirectory("/opt/kv");
    EXPECT_EQ(s.quotedProgramDirectory(), "/opt/kv");
    s.setProgramDirectory("/opt/k v");
    // The quotes become part of the returned text, so that a command line takes the path as one
    // argument. Without a blank the path stays bare.
    EXPECT_EQ(s.quotedProgramDirectory(), "\"/opt/k v\"");
}

}  // namespace
}  // namespace kv
