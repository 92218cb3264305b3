#include "project/project_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/textfile.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(ProjectSettings, KeysAreKeptRemovedAndTheEmptyFileGoes) {
    const fs::path dir = fs::temp_directory_path() / ("kv_psettings_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_FALSE(projectChat(dir).has_value());
    ASSERT_TRUE(writeProjectSetting(dir, kChatSetting, std::string("1.25")));
    ASSERT_TRUE(writeProjectSetting(dir, "other", std::string("a=b")));
    EXPECT_EQ(*readFile(dir / kProjectSettingsFileName), "c_hat=1.25\r\nother=a=b\r\n");
    EXPECT_EQ(projectChat(dir), 1.25);
    ASSERT_TRUE(writeProjectSetting(dir, kChatSetting, std::nullopt));
    EXPECT_FALSE(projectChat(dir).has_value());
    EXPECT_EQ(readProjectSettings(dir)->at("other"), "a=b");
    ASSERT_TRUE(writeProjectSetting(dir, "other", std::nullopt));
    EXPECT_FALSE(fs::exists(dir / kProjectSettingsFileName));
    // A value that is not a number above 0 ("," as decimal point, hand-edited) is no c-hat.
    for (const char* bad : {"1,5", "0", "-2", "x", ""}) {
        ASSERT_TRUE(writeFileAtomic(dir / kProjectSettingsFileName, std::string("c_hat=") + bad + "\nno line\n"));
        EXPECT_FALSE(projectChat(dir).has_value()) << bad;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kv
