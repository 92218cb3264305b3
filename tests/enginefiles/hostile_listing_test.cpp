// Listings that are not files (a named pipe, a device, a link loop) and model sets too large to
// start without a word.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "common/textfile.h"
#include "cli/collect_command.h"
#include "enginefiles/listing.h"
#include "runs/model_set_run.h"
#include "cli/run_cli.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder, named after the process id so that test processes running side
// by side do not share one. The removal before creation clears what an earlier process with the
// same id may have left.
class HostileListings : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kv_hostile_listing_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Removal does not follow symbolic links, so the link to /dev/zero goes and the device is not
    // touched.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// The kind of file has to be settled before reading: opening a pipe that has no writer would
// normally block, and /dev/zero never comes to an end.
TEST_F(HostileListings, OnlyARegularFileIsReadAsAListing) {
    const fs::path pipe = dir_ / "modelout.001", zero = dir_ / "modelout.002", loop = dir_ / "modelout.003";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    // The target is a bare file name, resolved from the link's own folder, so the link leads to
    // itself.
    fs::create_symlink(loop.filename(), loop);
    struct Case { fs::path file; const char* what; };
    const Case cases[] = {{pipe, "is a named pipe, not a file"},
                          {zero, "is a device, not a file"},
                          {loop, "is a symbolic link that leads round in a loop, not a file"},
                          {dir_, "is a folder, not a file"}};
    for (const auto& c : cases) {
        auto r = readListingFile(c.file, false);
        ASSERT_FALSE(r) << c.file;
        EXPECT_EQ(r.error().describe(), c.file.string() + ": " + c.what);
    }

    // collect goes past them, names each, and adds the real listing.
    ASSERT_TRUE(writeFileAtomic(dir_ / "modelout.004", "PROC ESTIMATE NAME=real;\r\n"));
    // Unreadable entries do not make the whole collection fail; they come back in name order, with
    // the file name in place of the full path.
    auto collected = collectListings(dir_);
    ASSERT_TRUE(collected) << collected.error().describe();
    EXPECT_EQ(collected->failures, (std::vector<std::string>{"modelout.001: is a named pipe, not a file",
                                                             "modelout.002: is a device, not a file",
                                                             "modelout.003: is a symbolic link that leads round in a "
                                                             "loop, not a file"}));
}

TEST_F(HostileListings, AListingWithALineBeyondTheLimitIsRefused) {
    const fs::path file = dir_ / "modelout.001";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(kMaxListingLineBytes) + 2), 0);  // one line of NULs
        std::fclose(f);
    }
    auto r = readListingFile(file, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().line, 1);
    EXPECT_NE(r.error().message.find("the line is longer than"), std::string::npos) << r.error().message;
}

// A set of exactly kLargeModelSet models gets no notice. The times count rounds of parallel fits:
// 2048 models, 2 at a time, are 1024 rounds, so 5120 s or 1:25:20 at 5 s each and 1024 minutes or
// 17:04:00 at a minute each. Zero jobs count as one, so 257 models take 1285 s, or 21:25.
TEST(LargeModelSets, SayHowManyAndRoughlyHowLong) {
    EXPECT_EQ(largeModelSetNotice(kLargeModelSet, 2), "");
    EXPECT_EQ(largeModelSetNotice(2048, 2),
              "2048 models to fit, 2 at a time: about 1:25:20 at 5 s a model, 17:04:00 at a minute a model; the "
              "progress shows the time left once the first models are fitted");
    EXPECT_EQ(largeModelSetNotice(257, 0),
              "257 models to fit, 1 at a time: about 21:25 at 5 s a model, 4:17:00 at a minute a model; the "
              "progress shows the time left once the first models are fitted");
}

// The number asked for is a long long because 99999999999 does not fit a 32-bit int; it must be
// compared with the processors before it is narrowed. Asking for exactly as many as there are
// brings no note.
TEST(LargeModelSets, JobsAreCappedAtTheProcessorsWithANote) {
    struct Case { long long asked; int processors; int jobs; const char* note; };
    const Case cases[] = {
        {2, 4, 2, ""},
        {4, 4, 4, ""},
        {99999999999, 4, 4, "--jobs 99999999999 is more than the 4 processors: 4 at a time"},
        {3, 1, 1, "--jobs 3 is more than the 1 processor: 1 at a time"},
    };
    for (const auto& c : cases) {
        std::string note;
        EXPECT_EQ(jobsForProcessors(c.asked, c.processors, &note), c.jobs) << c.asked;
        EXPECT_EQ(note, c.note);
    }
    // The command says so on standard error and goes on.
    const fs::path dir = fs::temp_directory_path() / ("kv_jobs_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The rows use indices 1 to 8 without a gap, matching the 8 by 8 design, with 0 for the fixed
    // rows. PI, the row to vary, has two indices of its own.
    ASSERT_TRUE(writeFileAtomic(dir / "in.inp",
                                "PROC ESTIMATE NAME=m;\r\nPIM;\r\nPSI-CC; 0 0;\r\nSRV-C; 1 2;\r\nPSI-NC; 0 0;\r\n"
                                "SRV-N; 3 3;\r\nPI; 4 5;\r\nP1-C; 6 6 6;\r\nP2-C; 6 6 6;\r\nP1-N; 6 6 6;\r\n"
                                "P2-N; 6 6 6;\r\nDLT1-C; 7 7 7;\r\nDLT2-C; 8 8 8;\r\n"
                                "design matrix rows=8 cols=8 identity;\r\nPROC STOP;\r\n"));
    std::ostringstream out, err;
    EXPECT_EQ(runCli({"model-set", (dir / "in.inp").string(), "--vary", "PI", "--project", (dir / "p").string(),
                      "--jobs", "99999999999", "--print-commands", "--engine", "/bin/sh"},
                     out, err, 1),
              kCliOk)
        << err.str();
    // The text is matched only up to the processor count, which depends on the machine running the
    // test. Capping is a note and not an error, hence kCliOk above.
    EXPECT_NE(err.str().find("model-set: --jobs 99999999999 is more than the "), std::string::npos) << err.str();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kv
