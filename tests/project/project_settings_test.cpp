/*
 * Checks the per-project settings file, lines of key=value that hold the first year and the c-hat.
 * Writers change only the line of their own key, so the two settings and lines added by hand live
 * side by side. The tests write through one function, compare the file's bytes and read the value
 * back. A bad year is an error with file and line, whereas a bad c-hat simply counts as not set.
 */
#include "project/project_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "common/textfile.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class ProjectSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() / ("kv_settings_" + std::to_string(::getpid()));
        // A folder left by an earlier run with the same id would break the tests that expect no
        // file.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file() const { return dir_ / kProjectSettingsFileName; }
    fs::path dir_;
};

TEST_F(ProjectSettingsFile, NoFileNoFirstYearThenWrittenAndReadBackKeepingOtherLines) {
    auto none = readProjectSettings(dir_);
    // A missing file is not an error: it reads as settings without a first year.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->firstYear);

    ASSERT_TRUE(writeFileAtomic(file(), "# mine\r\nother=x\r\nfirst_year=1980\r\n"));
    ASSERT_TRUE(writeProjectSettings(dir_, {1991}));
    EXPECT_EQ(*readFile(file()), "# mine\r\nother=x\r\nfirst_year=1991\r\n");
    EXPECT_EQ(readProjectSettings(dir_)->firstYear, 1991);
    // Settings without a year remove the line. The file stays, because other lines remain in it.
    ASSERT_TRUE(writeProjectSettings(dir_, {}));
    EXPECT_EQ(*readFile(file()), "# mine\r\nother=x\r\n");
}

TEST_F(ProjectSettingsFile, ABadYearIsAnErrorNamingFileAndLine) {
    // One value holds a letter, one is below 1000, one is empty and one is above 9999.
    const char* bad[] = {"first_year=19x0", "first_year=99", "first_year=", "first_year=12345"};
    for (const char* line : bad) {
        ASSERT_TRUE(writeFileAtomic(file(), std::string("other=1\n") + line + "\n"));
        auto r = readProjectSettings(dir_);
        ASSERT_FALSE(r) << line;
        EXPECT_EQ(r.error().line, 2);
        EXPECT_NE(r.error().describe().find(file().string()), std::string::npos);
        EXPECT_NE(r.error().message.find("is not a calendar year from 1000 to 9999"), std::string::npos);
    }
    fs::remove(file());
    fs::create_directory(file());
    // A folder in the file's place is an error, unlike a missing file.
    EXPECT_FALSE(readProjectSettings(dir_));
    EXPECT_EQ(parseFirstYear(" 2001 ").value(), 2001);
}

TEST_F(ProjectSettingsFile, ChatIsKeptBesideTheFirstYearAndTheEmptyFileGoes) {
    EXPECT_FALSE(projectChat(dir_).has_value());
    ASSERT_TRUE(writeProjectSetting(dir_, kChatSetting, std::string("1.25")));
    ASSERT_TRUE(writeProjectSettings(dir_, {1991}));
    // A key not yet in the file is added at the end, so c_hat, written first, stays first.
    EXPECT_EQ(*readFile(file()), "c_hat=1.25\r\nfirst_year=1991\r\n");
    EXPECT_EQ(projectChat(dir_), 1.25);
    ASSERT_TRUE(writeProjectSetting(dir_, kChatSetting, std::nullopt));
    EXPECT_FALSE(projectChat(dir_).has_value());
    EXPECT_EQ(readProjectSettings(dir_)->firstYear, 1991);
    ASSERT_TRUE(writeProjectSettings(dir_, {}));
    // Removing the last setting leaves no lines, and then the file itself is deleted.
    EXPECT_FALSE(fs::exists(file()));
    // A value that is not a number above 0 ("," as decimal point, hand-edited) is no c-hat.
    for (const char* bad : {"1,5", "0", "-2", "x", ""}) {
        // "1,5" has to be refused as a whole; a parser that stopped at the comma would take it for
        // 1.
        ASSERT_TRUE(writeFileAtomic(file(), std::string("c_hat=") + bad + "\nno line\n"));
        EXPECT_FALSE(projectChat(dir_).has_value()) << bad;
    }
}

}  // namespace
}  // namespace kv
